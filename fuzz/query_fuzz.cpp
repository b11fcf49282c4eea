// Fuzzes the query encoder with arbitrary names: an accepted name gives
// exactly the question of the model and writes nothing past it, a refused
// one sends nothing.
#include <unistd.h>

#include <cstring>
#include <memory>

// The encoder is private to the module.
#include "dns/exchange.cpp"
#include "fuzz_input.h"
#include "question_model.h"

namespace {

int lowest_free_descriptor() {
    int probe = dup(0);
    close(probe);
    return probe;
}

void check_refused(const char* name) {
    const uint16_t length_before = query_length;
    int free_before = lowest_free_descriptor();
    // A refused name must stop dns::send before it comes near the server,
    // so there is none: UndefinedBehaviorSanitizer would stop a use of it.
    uint8_t reply[1];
    expect(dns::send(name, nullptr, reply, sizeof reply) == 0, "a refused name gives a reply");
    expect(query_length == length_before, "a refused name changes the query");
    expect(lowest_free_descriptor() == free_before, "a refused name opens a socket");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input input(data, size);
    const std::string text = input.text(size);
    // Exactly the name and its zero: a read past them is caught.
    std::unique_ptr<char[]> name(new char[text.size() + 1]);
    std::memcpy(name.get(), text.c_str(), text.size() + 1);

    // query points into framed_query, behind the two bytes that frame it
    // over TCP; the whole buffer is watched, filled with a byte that varies
    // with the input's size so that a stray write of any value shows.
    std::memset(framed_query, uint8_t(0x5a + size), sizeof framed_query);
    uint8_t before[sizeof framed_query];
    std::memcpy(before, framed_query, sizeof framed_query);
    const size_t question_at = 2 + header_size;
    uint32_t length = encode_question(name.get());
    const auto expected = model_question(text);
    if (!expected) {
        expect(length == 0, "a name outside the limits is accepted");
        check_refused(name.get());
        return 0;
    }
    expect(length == expected->size(), "the question's length");
    expect(std::memcmp(query + header_size, expected->data(), length) == 0, "the question's bytes");
    expect(std::memcmp(framed_query, before, question_at) == 0,
           "the encoder writes into the header or its frame");
    expect(std::memcmp(framed_query + question_at + length, before + question_at + length,
                       sizeof framed_query - question_at - length) == 0,
           "the encoder writes past the question");
    return 0;
}
