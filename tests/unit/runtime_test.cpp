#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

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

// Where the count reads a whole word, the zero may stand at any place of
// it, with bytes of any kind before and after it in the word: each value
// filling the rest of the word, the 00 20 22 41, and random ones.
// The word before is counted byte by byte, the words after hold more text
// and then zeros, so that a zero missed shows as bytes written past it.
TEST(Print, StrFindsTheZeroWhereverItStandsInAWordAndWhateverSurroundsIt) {
    constexpr std::size_t W = sizeof(uintptr_t);
    GuardedPage page;
    char* text = reinterpret_cast<char*>(page.start()) + 64;
    std::mt19937 random(W);
    auto any = [&] { return char(1 + random() % 255); };
    for (std::size_t place = 0; place < W; ++place) {
        std::vector<std::string> tails;
        for (int value = 1; value < 256; ++value) tails.emplace_back(W - 1 - place, char(value));
        tails.push_back(std::string("\x20\x22\x41\x7f\x80\xff\x01", W - 1 - place));
        for (int i = 0; i < 1024; ++i) {
            std::string tail;
            while (tail.size() < W - 1 - place) tail += any();
            tails.push_back(tail);
        }
        std::vector<std::string> texts;
        for (const std::string& tail : tails) {
            std::string before;
            while (before.size() < W + place) before += any();
            std::string after;
            while (after.size() < W) after += any();
            texts.push_back(before + '\0' + tail + after + std::string(W, '\0'));
        }
        auto print = [&](const std::string& bytes) {
            bytes.copy(text, bytes.size());
            print::str(text);
        };
        std::string expected;
        for (const std::string& bytes : texts) expected += bytes.substr(0, W + place);
        if (captured_output([&] { for (const std::string& bytes : texts) print(bytes); }) == expected) continue;
        for (const std::string& bytes : texts) {
            ASSERT_EQ(captured_output([&] { print(bytes); }), bytes.substr(0, W + place))
                << "the zero at place " << place << " of the word "
                << testing::PrintToString(bytes.substr(W, W));
        }
    }
}

TEST(Print, CharWritesAnyByteAndNlOneLineFeed) {
    EXPECT_EQ(captured_output([] { print::char_('\0'); }), "\0"s);
    EXPECT_EQ(captured_output([] { print::char_('\xff'); }), "\xff");
    EXPECT_EQ(captured_output([] { print::nl(); }), "\n");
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
