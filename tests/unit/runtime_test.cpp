#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>

#include "capture.h"
#include "runtime/std.h"
#include "runtime/string.h"

using namespace std::string_literals;

TEST(Print, StrWritesTheBytesBeforeTheZero) {
    EXPECT_EQ(captured_output([] { print::str(""); }), "");
    EXPECT_EQ(captured_output([] { print::str("makefile"); }), "makefile");
    EXPECT_EQ(captured_output([] { print::str("a\xff\x01z\0hidden"); }), "a\xff\x01z");
}

TEST(Print, CharWritesAnyByteAndNlOneLineFeed) {
    EXPECT_EQ(captured_output([] { print::char_('\0'); }), "\0"s);
    EXPECT_EQ(captured_output([] { print::char_('\xff'); }), "\xff");
    EXPECT_EQ(captured_output([] { print::nl(); }), "\n");
}

TEST(Print, NumbersInDecimalAndBinary) {
    struct Case {
        void (*routine)(int32_t);
        int32_t value;
        std::string text;
    };
    const Case cases[] = {
        {print::int_, 0, "0"},
        {print::int_, 1, "1"},
        {print::int_, 9, "9"},
        {print::int_, 10, "10"},
        {print::int_, 2147483647, "2147483647"},
        {print::bin, 0, "0"},
        {print::bin, 1, "1"},
        {print::bin, 2, "10"},
        {print::bin, 5, "101"},
        {print::bin, 2147483647, std::string(31, '1')},
        // Out of range: written as the unsigned value, inside the buffer.
        {print::int_, -1, "4294967295"},
        {print::bin, -1, std::string(32, '1')},
        {print::bin, INT32_MIN, "1" + std::string(31, '0')},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(captured_output([&] { c.routine(c.value); }), c.text) << c.value;
    }
}

TEST(Print, NothingOfALongerNumberIsLeftOver) {
    EXPECT_EQ(captured_output([] {
                  print::int_(100);
                  print::bin(1);
              }),
              "1001");
    EXPECT_EQ(captured_output([] {
                  print::bin(-1);
                  print::int_(7);
                  print::char_('x');
                  print::bin(2);
              }),
              std::string(32, '1') + "7x10");
}

TEST(String, LenCountsTheBytesBeforeTheZero) {
    EXPECT_EQ(string::len(""), 0u);
    EXPECT_EQ(string::len("makefile"), 8u);
    EXPECT_EQ(string::len("ab\0cd"), 2u);
    std::string long_text(100000, 'x');
    EXPECT_EQ(string::len(long_text.c_str()), 100000u);
}

// len reads whole words once the text is word-aligned: each start
// alignment, each place of the zero within a word, and bytes whose bits
// look like a zero byte's to the word test.
TEST(String, LenAtEveryAlignmentAndEveryPlaceOfTheZero) {
    alignas(8) char text[48];
    for (char filler : {'x', '\x01', '\x80', '\xff', '\x81'}) {
        for (uint32_t start = 0; start < 8; ++start) {
            for (uint32_t length = 0; length < 24; ++length) {
                std::fill(std::begin(text), std::end(text), filler);
                text[start + length] = 0;
                EXPECT_EQ(string::len(text + start), length)
                    << "start " << start << ", length " << length << ", byte " << int(uint8_t(filler));
            }
        }
    }
}

TEST(String, LenStopsAtTheLastByteBeforeAPageThatCannotBeRead) {
    const long page = sysconf(_SC_PAGESIZE);
    void* pages = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(pages, MAP_FAILED);
    char* end = static_cast<char*>(pages) + page;
    ASSERT_EQ(mprotect(end, page, PROT_NONE), 0);
    for (uint32_t length = 0; length < 8; ++length) {
        std::fill(end - 8, end, 'x');
        end[-1] = 0;
        EXPECT_EQ(string::len(end - 1 - length), length);
    }
    munmap(pages, 2 * page);
}

TEST(String, CopyWritesNoTerminator) {
    char destination[] = "xyz";
    string::copy(destination, "");
    EXPECT_STREQ(destination, "xyz");
    string::copy(destination, "ab");
    EXPECT_STREQ(destination, "abz");
}

TEST(Exit, EndsTheProcessWithStatusZero) {
    EXPECT_EXIT(::exit(), testing::ExitedWithCode(0), "");
}
