// Fuzzes the file object with arbitrary paths and contents: the record
// holds "File object ", the base name and a zero, the path and a zero, the
// descriptor, the record size N + B + P + 24, a zero, the content and a
// zero; file::content and file::close find their fields, and nothing is
// written past the record.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "file/file.h"
#include "fuzz_input.h"

namespace {

// Every file is made in a fresh folder of its own, with a folder "d"
// inside it. It is the working directory while an input runs, and only
// then, so that the fuzzer's own paths keep their meaning.
std::string folder;
int started_in = -1;

struct InFolder {
    InFolder() { expect(chdir(folder.c_str()) == 0, "no working directory"); }
    ~InFolder() { fchdir(started_in); }
};

// Ways to name the working directory that may follow one another in a
// path; each ends in "/".
constexpr const char* steps[] = {"/", "./", "d/../", "d//./../"};

// A path that leads to the working directory, then base. The input picks
// how it starts (the base alone, "./" or the folder's absolute path) and
// the steps after that.
std::string make_path(Input& input, const std::string& base) {
    uint8_t start = input.byte();
    uint8_t count = input.byte();
    std::string path;
    switch (start % 3) {
    case 0:
        return base;
    case 1:
        path = "./";
        break;
    case 2:
        path = folder + "/";
        break;
    }
    for (uint8_t i = 0; i < count % 64; ++i) path += steps[input.byte() % 4];
    return path + base;
}

bool make_file(const std::string& base, const std::string& content) {
    int fd = open(base.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    expect(write(fd, content.data(), content.size()) == ssize_t(content.size()),
           "the content cannot be written");
    close(fd);
    return true;
}

int lowest_free_descriptor() {
    int probe = dup(0);
    close(probe);
    return probe;
}

uint32_t fetch32(const char* at) {
    uint32_t value;
    std::memcpy(&value, at, 4);
    return value;
}

// The object that file::open built for path, field by field.
void check_layout(char* object, const std::string& path, const std::string& content,
                  const struct stat& status) {
    const std::string base = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    const size_t B = base.size(), P = path.size(), N = content.size();
    const uint32_t record_size = uint32_t(N + B + P + 24);
    expect(std::memcmp(object, "File object ", 12) == 0, "the label");
    expect(std::memcmp(object + 12, base.data(), B) == 0 && object[12 + B] == 0, "the base name");
    expect(std::memcmp(object + 13 + B, path.data(), P) == 0 && object[13 + B + P] == 0, "the path");
    expect(fetch32(object + 18 + B + P) == record_size, "the record size");
    expect(object[22 + B + P] == 0, "the zero after the record size");
    expect(std::memcmp(object + 23 + B + P, content.data(), N) == 0, "the content");
    expect(object[23 + B + P + N] == 0, "the content's zero");
    expect(file::content(object) == object + 23 + B + P, "file::content");

    struct stat opened;
    int32_t descriptor = int32_t(fetch32(object + 14 + B + P));
    expect(fstat(descriptor, &opened) == 0 && opened.st_ino == status.st_ino &&
               opened.st_dev == status.st_dev,
           "the descriptor is not open on the file");

    // The block is whole pages, the rest of them untouched.
    static const std::string zeros(sysconf(_SC_PAGESIZE), '\0');
    const size_t rest = (zeros.size() - record_size % zeros.size()) % zeros.size();
    expect(std::memcmp(object + record_size, zeros.data(), rest) == 0, "a byte written past the record");

    file::close(object);
    expect(fcntl(descriptor, F_GETFD) == -1, "file::close leaves the descriptor open");
    expect(msync(object, record_size, MS_ASYNC) == -1 && errno == ENOMEM,
           "file::close leaves the block mapped");
}

}  // namespace

void remove_folder() {
    rmdir((folder + "/d").c_str());
    rmdir(folder.c_str());
}

// Not a finding: the run cannot start, and there is no input to keep.
[[noreturn]] static void cannot_make(const std::string& what) {
    std::fprintf(stderr, "file_fuzz: cannot make %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

// The folder goes where TMPDIR says, or in /tmp, as every temporary file.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* temporary = std::getenv("TMPDIR");
    const std::string in = temporary && *temporary ? temporary : "/tmp";
    std::string pattern = in + "/file_fuzz.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) cannot_make("a folder in " + in);
    folder = pattern;
    started_in = open(".", O_RDONLY | O_DIRECTORY);
    if (mkdir((folder + "/d").c_str(), 0755) != 0) cannot_make("the folder " + folder + "/d");
    std::atexit(remove_folder);
    return 0;
}

// The input: the base name up to a zero byte, how the path leads to it,
// then the content.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    InFolder in_folder;
    Input input(data, size);
    std::string base = input.text(300);
    for (char& c : base) {
        if (c == '/') c = '_';  // the base name is the text after the last "/"
    }
    const std::string path = make_path(input, base);
    const std::string content(reinterpret_cast<const char*>(input.rest()), input.left());

    // Folders ("", ".", "..", "d") cannot take the content; a directory
    // has a size but no content that read gives.
    bool made = make_file(base, content);
    struct stat status;
    bool exists = stat(path.c_str(), &status) == 0;
    int free_before = lowest_free_descriptor();
    char* object = file::open(path.c_str());
    if (!exists) {
        expect(object == nullptr, "an object for a path that names nothing");
    } else {
        expect(object != nullptr, "no object for a file that exists");
        if (S_ISDIR(status.st_mode)) {
            check_layout(object, path, std::string(status.st_size, '\0'), status);
        } else {
            check_layout(object, path, content, status);
        }
    }
    expect(lowest_free_descriptor() == free_before, "a descriptor is left open");
    if (made) unlink(base.c_str());
    return 0;
}
