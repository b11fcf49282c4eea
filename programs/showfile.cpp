// showfile: prints the file object of the input path: its heading, an
// empty line, the file's content and a newline.
#include "file/file.h"
#include "runtime/std.h"
#include "settings.h"

extern "C" [[noreturn]] void _start() {
    char* object = file::open(settings::showfile_path);
    if (object == nullptr) {
        print::str("An error occurred while opening the file");
        print::nl();
        exit();
    }
    print::str(object);
    print::nl();
    print::nl();
    print::str(file::content(object));
    print::nl();
    file::close(object);
    exit();
}
