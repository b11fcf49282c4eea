// What the fuzz targets share: reading an input field by field, and a
// finding that stops the run with its reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// The bytes of an input taken from the front; past its end every byte is 0.
class Input {
public:
    Input(const uint8_t* data, size_t size) : at_(data), left_(size) {}

    uint8_t byte() {
        if (left_ == 0) return 0;
        --left_;
        return *at_++;
    }

    // The bytes before the next zero byte (which is taken too), at most limit.
    std::string text(size_t limit) {
        std::string text;
        while (left_ > 0 && text.size() < limit) {
            uint8_t c = byte();
            if (c == 0) break;
            text += char(c);
        }
        return text;
    }

    const uint8_t* rest() const { return at_; }
    size_t left() const { return left_; }

private:
    const uint8_t* at_;
    size_t left_;
};

// A property of the code does not hold: libFuzzer keeps the input as a crash.
[[noreturn]] inline void finding(const char* what) {
    std::fprintf(stderr, "finding: %s\n", what);
    std::abort();
}

inline void expect(bool holds, const char* what) {
    if (!holds) finding(what);
}
