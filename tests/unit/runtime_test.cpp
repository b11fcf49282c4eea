#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "capture.h"
#include "guarded_page.h"
#include "runtime/std.h"
#include "runtime/string.h"

using namespace std::string_literals;

TEST(Print, StrWritesTheBytesBeforeTheZero) {
    EXPECT_EQ(captured_output([] { print::str(""); }), "");
    EXPECT_EQ(captured_output([] { print::str("makefile"); }), "makefile");
    EXPECT_EQ(captured_output([] { print::str("a\xff\x01z\0hidden"); }), "a\xff\x01z");
}

// The count runs a machine word at a time once the text is aligned: the
// zero may lie anywhere in a word, the text start anywhere in one, and
// bytes with the top bit set must not pass for a zero.
TEST(Print, StrFindsTheZeroWhereverTextAndZeroLie) {
    GuardedPage page;
    const std::string fillers[] = {"x", "\x80", "\xff", "\x01\x80\xff\x7f"};
    for (const std::string& filler : fillers) {
        for (std::size_t start = 0; start < 8; ++start) {
            for (std::size_t length = 0; length <= 16; ++length) {
                std::string text;
                while (text.size() < length) text += filler[text.size() % filler.size()];
                // In the middle of the page, with more bytes after the zero;
                // then with the zero as the last byte that can be read.
                char* middle = reinterpret_cast<char*>(page.start()) + 64 + start;
                std::fill(middle, middle + 40, 'y');
                text.copy(middle, length);
                middle[length] = 0;
                char* last = reinterpret_cast<char*>(page.end()) - 1 - length;
                text.copy(last, length);
                last[length] = 0;
                for (const char* at : {middle, last}) {
                    EXPECT_EQ(captured_output([&] { print::str(at); }), text)
                        << "filler " << testing::PrintToString(filler) << ", start " << start
                        << ", length " << length << (at == last ? ", at the page's end" : "");
                }
            }
        }
    }
}

TEST(Print, CharWritesAnyByteAndNlOneLineFeed) {
    EXPECT_EQ(captured_output([] { print::char_('\0'); }), "\0"s);
    EXPECT_EQ(captured_output([] { print::char_('\xff'); }), "\xff");
    EXPECT_EQ(captured_output([] { print::nl(); }), "\n");
}

// The digits of each number, in range and out of it, are checked on every
// architecture by the freestanding program tests/programs/numbers.cpp;
// here, that the buffer keeps nothing from one call to the next.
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
