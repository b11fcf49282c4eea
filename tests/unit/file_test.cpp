#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "capture.h"
#include "file/file.h"

namespace fs = std::filesystem;
using namespace std::string_literals;

TEST(Path, FilenameIsTheTextAfterTheLastSlash) {
    struct Case {
        const char* path;
        uint32_t offset;  // where the base name begins inside the path
    };
    const Case cases[] = {
        {"makefile", 0}, {"src/makefile", 4}, {"/a/b/makefile", 5},
        {"/makefile", 1}, {"dir/", 4},        {"/", 1},
        {"", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(path::filename(c.path), c.path + c.offset) << '"' << c.path << '"';
    }
}

class FileObject : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/file_test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        ASSERT_EQ(chdir(dir_.c_str()), 0);
    }
    void TearDown() override {
        EXPECT_EQ(chdir("/"), 0);
        fs::remove_all(dir_);
    }

    static void write_file(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }

    // Checks every field of the object that file::open built for path, at
    // the positions of the record layout, against the file's content.
    static void expect_layout(char* object, const std::string& path, const std::string& content) {
        expect_front(object, path);
        const uint32_t B = base_of(path).size(), P = path.size(), N = content.size();
        EXPECT_EQ(little_endian(object + 18 + B + P), N + B + P + 24);
        EXPECT_EQ(object[22 + B + P], 0);
        EXPECT_EQ(std::string(object + 23 + B + P, N), content);
        EXPECT_EQ(object[23 + B + P + N], 0);
        EXPECT_EQ(file::content(object), object + 23 + B + P);
    }

    // The fields before the record size: the heading, the path and the
    // descriptor, open on the file that path names.
    static void expect_front(char* object, const std::string& path) {
        ASSERT_NE(object, nullptr);
        const std::string base = base_of(path);
        const uint32_t B = base.size(), P = path.size();
        EXPECT_EQ(std::string(object, 12), "File object ");
        EXPECT_EQ(std::string(object + 12, B), base);
        EXPECT_EQ(object[12 + B], 0);
        EXPECT_EQ(std::string(object + 13 + B, P), path);
        EXPECT_EQ(object[13 + B + P], 0);
        const int32_t descriptor = int32_t(little_endian(object + 14 + B + P));
        struct stat by_descriptor, by_path;
        ASSERT_EQ(fstat(descriptor, &by_descriptor), 0);
        ASSERT_EQ(stat(path.c_str(), &by_path), 0);
        EXPECT_EQ(by_descriptor.st_ino, by_path.st_ino);
    }

    static std::string base_of(const std::string& path) {
        return path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    }

    // Makes path a sparse file, its first and last bytes written, whose
    // object's record is record bytes long; gives back its content.
    static std::string sparse_file(const std::string& path, uint32_t record) {
        const uint32_t size = record - 24 - 2 * uint32_t(path.size());
        std::string content(size, '\0');
        content.front() = 'a';
        content.back() = 'z';
        int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
        EXPECT_EQ(pwrite(fd, "a", 1, 0), 1);
        EXPECT_EQ(pwrite(fd, "z", 1, size - 1), 1);
        ::close(fd);
        return content;
    }

    // Whether a mapping of the process holds any of the bytes from at on,
    // as /proc/self/maps lists them; qemu-user lists the emulated
    // program's own, where the host's memory calls would still find the
    // room that it keeps for that program.
    static bool mapped(const char* at, uint32_t length) {
        std::ifstream maps("/proc/self/maps");
        uintptr_t start, end;
        char dash;
        std::string rest;
        while (maps >> std::hex >> start >> dash >> end && std::getline(maps, rest)) {
            if (start < uintptr_t(at) + length && uintptr_t(at) < end) return true;
        }
        return false;
    }

    // file::close gave the descriptor and the block back.
    static void expect_closed(char* object, int32_t descriptor, uint32_t record_size) {
        EXPECT_EQ(fcntl(descriptor, F_GETFD), -1);
        EXPECT_FALSE(mapped(object, record_size));
    }

    // Closes the object of a record of record_size bytes with pages mapped
    // right after its block, as many as it has (the test's own, where they
    // were free, so that unmapping up to twice the block takes none of the
    // test's memory), and checks that file::close gave back the whole
    // block and left whatever was mapped after it. Where the kernel offers
    // other pages (qemu-user may keep that room for itself without listing
    // it), the block is still checked gone, and its neighbour is whatever
    // is there.
    static void close_beside_a_neighbour(char* object, uint32_t record_size) {
        const uintptr_t page = sysconf(_SC_PAGESIZE);
        const uintptr_t length = (uintptr_t(record_size) + page - 1) / page * page;
        char* after = object + length;
        void* own = nullptr;
        if (!mapped(after, length)) {
            own = mmap(after, length, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
            ASSERT_NE(own, MAP_FAILED);
            if (own != after) {
                munmap(own, length);
                own = nullptr;
            }
        }
        const bool neighbour = mapped(after, 1);
        ASSERT_EQ(record_size_of(object), record_size) << "file::close would unmap another length";
        int32_t descriptor = descriptor_of(object);
        file::close(object);
        expect_closed(object, descriptor, record_size);
        EXPECT_EQ(mapped(after, 1), neighbour) << "the page after the block was unmapped too";
        if (own) munmap(own, length);
    }

    // The object's 4-byte fields are little-endian on every machine.
    static uint32_t little_endian(const char* at) {
        const auto* byte = reinterpret_cast<const uint8_t*>(at);
        return byte[0] | byte[1] << 8 | byte[2] << 16 | uint32_t(byte[3]) << 24;
    }
    static char* fields_of(char* object) {
        char* path = object + std::strlen(object) + 1;
        return path + std::strlen(path) + 1;
    }
    static int32_t descriptor_of(char* object) { return int32_t(little_endian(fields_of(object))); }
    static uint32_t record_size_of(char* object) { return little_endian(fields_of(object) + 4); }

    std::string dir_;
};

TEST_F(FileObject, LayoutByteByByte) {
    std::string no_newline(250, 'x');
    std::string all_bytes;
    for (int b = 1; b < 256; ++b) all_bytes += char(b);
    struct Case {
        std::string path, content;
    } cases[] = {
        {"makefile", ""},                       // record size 40
        {"makefile", no_newline},               // record size 290
        {"makefile", "all:\n\techo hi\n"},
        {"makefile", "before\0after"s},         // the block holds all N bytes
        {"sub/dir/makefile", all_bytes},
    };
    fs::create_directories("sub/dir");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " of " + std::to_string(c.content.size()) + " bytes");
        write_file(c.path, c.content);
        int before = lowest_free_descriptor();
        char* object = file::open(c.path.c_str());
        expect_layout(object, c.path, c.content);
        int32_t descriptor = descriptor_of(object);
        uint32_t record_size = record_size_of(object);
        file::close(object);
        expect_closed(object, descriptor, record_size);
        EXPECT_EQ(lowest_free_descriptor(), before);
    }
}

// The block is the record's size exactly, which mmap makes whole pages:
// a record of a page and one byte has its last zero byte on a page of its
// own. Every page size of Linux up to 64 KiB, and this machine's.
TEST_F(FileObject, RecordsOfAPageAndAroundIt) {
    std::vector<uint32_t> pages = {4096, 8192, 16384, 65536};
    pages.push_back(uint32_t(sysconf(_SC_PAGESIZE)));
    for (uint32_t page : pages) {
        for (uint32_t record : {page - 1, page, page + 1}) {
            SCOPED_TRACE("record of " + std::to_string(record) + " bytes");
            // record = N + B + P + 24 with B = P = 8.
            const std::string content(record - 24 - 16, 'p');
            write_file("makefile", content);
            char* object = file::open("makefile");
            ASSERT_NE(object, nullptr);
            ASSERT_TRUE(mapped(object + record - 1, 1)) << "the block ends before the record";
            expect_layout(object, "makefile", content);
            EXPECT_EQ(object[record - 1], 0);
            EXPECT_EQ(std::strlen(file::content(object)), content.size());
            close_beside_a_neighbour(object, record);
        }
    }
}

// The record size fills each byte of its field, and the top bit of each:
// records from 256 bytes, 32 KiB, 64 KiB, 8 MiB and 16 MiB up, read back
// through the object, and given back whole by file::close.
TEST_F(FileObject, RecordSizesThatFillEachByteOfTheField) {
    const uint32_t records[] = {0xff,     0x100,    0x7fff,    0x8000,    0xffff,   0x10000,
                                0x808080, 0x7fffff, 0x800000,  0xffffff,  0x1000000, 0x1808080};
    for (uint32_t record : records) {
        SCOPED_TRACE("record of " + std::to_string(record) + " bytes");
        const std::string content = sparse_file("makefile", record);
        char* object = file::open("makefile");
        expect_layout(object, "makefile", content);
        close_beside_a_neighbour(object, record);
    }
}

TEST_F(FileObject, LongPaths) {
    write_file("makefile", "content");
    // 255 bytes, and far past what one byte could count.
    for (std::size_t length : {255u, 256u, 300u, 4000u}) {
        std::string path(length - 8, '/');
        path.replace(0, 1, ".");
        path += "makefile";
        ASSERT_EQ(path.size(), length);
        SCOPED_TRACE(length);
        char* object = file::open(path.c_str());
        expect_layout(object, path, "content");
        file::close(object);
    }
}

TEST_F(FileObject, DirectoriesGiveAnEmptyContent) {
    fs::create_directory("dir");
    for (const char* path : {"dir", "dir/"}) {
        SCOPED_TRACE(path);
        char* object = file::open(path);
        expect_front(object, path);
        // The read fails: a reader finds an empty content, and zero bytes
        // alone from there to the end of the block that the record spans.
        char* content = file::content(object);
        char* end = object + record_size_of(object);
        ASSERT_GT(end, content);
        EXPECT_EQ(std::count(content, end, 0), end - content);
        close_beside_a_neighbour(object, uint32_t(end - object));
    }
    // A path ending in "/" has an empty base name: the heading is the label alone.
    char* object = file::open("dir/");
    EXPECT_STREQ(object, "File object ");
    file::close(object);
}

TEST_F(FileObject, TwoObjectsAtOnceCloseInEitherOrder) {
    write_file("one", "first");
    write_file("two", "second");
    for (bool first_opened_first_closed : {true, false}) {
        char* one = file::open("one");
        char* two = file::open("two");
        ASSERT_NE(one, nullptr);
        ASSERT_NE(two, nullptr);
        EXPECT_STREQ(file::content(one), "first");
        EXPECT_STREQ(file::content(two), "second");
        int32_t d1 = descriptor_of(one), d2 = descriptor_of(two);
        if (first_opened_first_closed) {
            file::close(one);
            EXPECT_NE(fcntl(d2, F_GETFD), -1);
            EXPECT_STREQ(file::content(two), "second");
            file::close(two);
        } else {
            file::close(two);
            EXPECT_NE(fcntl(d1, F_GETFD), -1);
            EXPECT_STREQ(file::content(one), "first");
            file::close(one);
        }
        EXPECT_EQ(fcntl(d1, F_GETFD), -1);
        EXPECT_EQ(fcntl(d2, F_GETFD), -1);
    }
}

TEST_F(FileObject, NullWhenTheFileCannotBeOpenedOrItsBlockCannotBeHad) {
    // Sparse files: record sizes past 32 bits, which no process may have
    // (the least of them, and the one that would wrap to a single byte),
    // and the largest record that fits 32 bits, which a 32-bit process
    // cannot map (a 64-bit one can, and would then read 4 GiB).
    const struct {
        const char* path;
        off_t size;
    } sparse[] = {{"beyond", off_t(5) << 30},
                  {"exactly", (off_t(1) << 32) - 24 - 7 - 7},
                  {"wrapped", (off_t(1) << 32) + 1 - 24 - 7 - 7},
                  {"largest", off_t(0xffffffffu) - 24 - 7 - 7}};
    for (const auto& s : sparse) {
        write_file(s.path, "");
        ASSERT_EQ(truncate(s.path, s.size), 0);
    }
    std::vector<const char*> refused = {"missing", "beyond", "exactly", "wrapped"};
    if (sizeof(void*) == 4) refused.push_back("largest");
    for (const char* path : refused) {
        SCOPED_TRACE(path);
        int before = lowest_free_descriptor();
        EXPECT_EQ(file::open(path), nullptr);
        EXPECT_EQ(lowest_free_descriptor(), before);
    }
}

TEST_F(FileObject, FileOverTwoGibibytesIsReadWhole) {
#if SHOWTOOLS_EMULATED
    // qemu-user takes a 32-bit program's count of 2 GiB or more as a
    // negative number and fails the read, where Linux reads what it can.
    if (sizeof(void*) == 4) GTEST_SKIP() << "qemu-user cannot read 2 GiB at once for a 32-bit program";
#endif
    // One read moves at most about 2 GiB; the last byte must still arrive.
    const off_t size = (off_t(2) << 30) + 8192;
    int fd = ::open("makefile", O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, "first", 5, 0), 5);
    ASSERT_EQ(pwrite(fd, "last", 4, size - 4), 4);
    close(fd);
    char* object = file::open("makefile");
    ASSERT_NE(object, nullptr);
    char* content = file::content(object);
    EXPECT_EQ(std::string(content, 5), "first");
    // The last bytes' address as a number: GCC takes a pointer offset over
    // 2 GiB on i386 for a negative one.
    const char* last = reinterpret_cast<const char*>(uintptr_t(content) + uint32_t(size - 4));
    EXPECT_EQ(std::string(last, 5), "last\0"s);
    file::close(object);
}
