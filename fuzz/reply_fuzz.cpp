// Fuzzes the walk through a stored reply: dns::get_field for several
// record numbers, the answer that network::get_ip picks and the text that
// ipmirror::myip picks, each against a slow model of the reply. The
// reply's bytes are copied into blocks of exactly their size, so that a
// read past them is caught, and into a buffer like the programs' (a whole
// reply over TCP, and one byte more for the text's zero) over an earlier
// reply, which must change nothing.
#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dns/dns.h"
#include "fuzz_input.h"
#include "ipmirror/ipmirror.h"
#include "network/network.h"

namespace {

constexpr size_t stored_size = dns::largest_reply;  // what network and ipmirror store of a reply

// A reply read with explicit offsets, each checked against its size.
class Reply {
public:
    explicit Reply(std::vector<uint8_t> bytes)
        : bytes_(std::move(bytes)), starts_(record_starts()) {}

    struct Record {
        uint16_t type, class_, length;
        size_t data;
        size_t end;
    };

    size_t size() const { return bytes_.size(); }
    uint8_t at(size_t i) const { return bytes_.at(i); }
    uint16_t count(size_t i) const { return uint16_t(at(i) << 8 | at(i + 1)); }

    // The offset after the name at offset i: labels up to a zero byte, or a
    // two-byte pointer that ends it; none when it leaves the bytes.
    std::optional<size_t> after_name(size_t i) const {
        for (;;) {
            if (i >= size()) return std::nullopt;
            uint8_t label = at(i);
            if (label == 0) return i + 1;
            if (label >= 0xc0) {
                if (i + 2 > size()) return std::nullopt;
                return i + 2;
            }
            if (label >= 0x40) return std::nullopt;
            i += 1 + label;
        }
    }

    std::optional<Record> record(size_t i) const {
        std::optional<size_t> fields = after_name(i);
        if (!fields || *fields + 10 > size()) return std::nullopt;
        Record r = {count(*fields), count(*fields + 2), count(*fields + 8), *fields + 10, 0};
        r.end = r.data + r.length;
        if (r.end > size()) return std::nullopt;
        return r;
    }

    // Where the records after the questions start, for as long as each one
    // before lies whole inside the bytes.
    std::vector<size_t> record_starts() const {
        std::vector<size_t> starts;
        if (size() < 12) return starts;
        size_t i = 12;
        for (uint32_t q = 0; q < count(4); ++q) {
            std::optional<size_t> after = after_name(i);
            if (!after || *after + 4 > size()) return starts;
            i = *after + 4;
        }
        starts.push_back(i);
        while (std::optional<Record> r = record(i)) {
            i = r->end;
            starts.push_back(i);
        }
        return starts;
    }

    std::optional<size_t> field(uint32_t index) const {
        if (size() < 12 || index >= uint32_t(count(6)) + count(8) + count(10)) return std::nullopt;
        if (index >= starts_.size() || starts_[index] >= size()) return std::nullopt;
        return starts_[index];
    }

    template <typename Wanted>
    std::optional<Record> first_answer(Wanted wanted) const {
        if (starts_.empty()) return std::nullopt;
        size_t i = starts_[0];
        for (uint32_t n = 0; n < count(6); ++n) {
            std::optional<Record> r = record(i);
            if (!r) return std::nullopt;
            if (wanted(*r)) return r;
            i = r->end;
        }
        return std::nullopt;
    }

    // The offset of the address's four bytes.
    std::optional<size_t> address() const {
        auto r = first_answer([](const Record& r) { return r.type == 1 && r.class_ == 1 && r.length == 4; });
        if (!r) return std::nullopt;
        return r->data;
    }

    // The first character-string of the first text answer: where it
    // starts and where its zero goes.
    std::optional<std::pair<size_t, size_t>> text_span() const {
        auto r = first_answer([](const Record& r) { return r.type == 16; });
        if (!r || r->length == 0) return std::nullopt;
        return std::pair(r->data + 1, r->data + 1 + std::min<size_t>(at(r->data), r->length - 1));
    }

    // The text as printed: each byte outside printable ASCII as '?'.
    std::string text() const {
        auto span = text_span();
        if (!span) return "";
        std::string text;
        for (size_t i = span->first; i < span->second; ++i) {
            text += bytes_[i] >= 0x20 && bytes_[i] <= 0x7e ? char(bytes_[i]) : '?';
        }
        return text;
    }

private:
    std::vector<uint8_t> bytes_;
    std::vector<size_t> starts_;  // record_starts(), worked out once
};

// Offsets of what the module found in a block, to compare among blocks.
struct Found {
    std::vector<std::optional<size_t>> fields;
    std::optional<size_t> address;
    std::optional<size_t> text;  // where the text starts
    std::string text_bytes;
    std::vector<size_t> changed;  // the offsets of the bytes that the walk wrote

    bool operator==(const Found&) const = default;
};

// Nothing was written but within the text's span: its bytes made
// printable and its zero (where they already were, nothing changed).
bool writes_within(const std::vector<size_t>& changed,
                   std::optional<std::pair<size_t, size_t>> span) {
    return std::all_of(changed.begin(), changed.end(), [&](size_t at) {
        return span && at >= span->first && at <= span->second;
    });
}

std::vector<uint32_t> indexes_to_try(const Reply& reply) {
    std::vector<uint32_t> indexes;
    for (uint32_t i = 0; i <= 20; ++i) indexes.push_back(i);
    if (reply.size() >= 12) {
        uint32_t records = uint32_t(reply.count(6)) + reply.count(8) + reply.count(10);
        for (uint32_t i : {records - 1, records}) {
            if (i <= 0xffff) indexes.push_back(i);
        }
    }
    indexes.push_back(0xffff);
    return indexes;
}

// Runs the module's walk over the length stored bytes at the start of
// block, which holds at least length + 1 bytes for the text's zero.
Found walk(uint8_t* block, uint32_t length, const std::vector<uint32_t>& indexes) {
    Found found;
    const uint8_t* end = block + length;
    for (uint32_t index : indexes) {
        const uint8_t* field = dns::get_field(uint16_t(index), block, length);
        if (field == nullptr) {
            found.fields.push_back(std::nullopt);
            continue;
        }
        expect(field >= block && field < end, "a record starts outside the reply");
        found.fields.push_back(size_t(field - block));
    }

    const uint8_t* address = network::address_in(block, length);
    uint8_t copied[4];
    if (address >= block && address <= end) {
        expect(end - address >= 4, "the address runs past the reply");
        std::memcpy(copied, address, 4);
        found.address = size_t(address - block);
    } else {
        std::memcpy(copied, address, 4);
        expect(std::memcmp(copied, "\0\0\0\0", 4) == 0, "no address is not 0.0.0.0");
    }

    // The bytes that may change, the text's and its zero, lie at most one
    // byte past the reply; nothing else may be written there.
    std::vector<uint8_t> before(block, block + length + 1);
    const char* text = ipmirror::text_in(block, length);
    for (size_t i = 0; i <= length; ++i) {
        if (block[i] != before[i]) found.changed.push_back(i);
    }
    const uint8_t* at = reinterpret_cast<const uint8_t*>(text);
    found.text_bytes = text;
    if (at >= block && at <= end) {
        found.text = size_t(at - block);
    } else {
        expect(found.text_bytes.empty(), "a text from outside the reply");
    }
    return found;
}

}  // namespace

// The input: two bytes, most significant first, that cut the reply (at
// most 65,535 bytes are stored of any reply), the reply, then the earlier
// reply's bytes that the programs' buffer still holds behind it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input input(data, size);
    size_t cut = size_t(input.byte()) << 8;
    cut |= input.byte();
    const uint32_t length = uint32_t(std::min<size_t>({cut, input.left(), stored_size}));
    const Reply model(std::vector<uint8_t>(input.rest(), input.rest() + length));
    const std::vector<uint32_t> indexes = indexes_to_try(model);

    // Exactly the stored bytes, and the one byte after them that the text's
    // zero may take, marked so that the model's text can never match it.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[length + 1]);
    std::memcpy(exact.get(), input.rest(), length);
    exact[length] = 0xee;
    const Found found = walk(exact.get(), length, indexes);

    for (size_t i = 0; i < indexes.size(); ++i) {
        expect(found.fields[i] == model.field(indexes[i]), "dns::get_field differs from the model");
    }
    expect(found.address == model.address(), "the address differs from the model");
    expect(found.text_bytes == model.text(), "the text differs from the model");
    const auto span = model.text_span();
    expect(span ? found.text == span->first : found.text_bytes.empty(),
           "the text starts elsewhere than the model's");
    expect(writes_within(found.changed, span), "the text's walk writes outside the text");

    // The programs' buffer: the stored bytes over an earlier reply.
    static uint8_t buffer[stored_size + 1];
    std::memset(buffer, 0, sizeof buffer);
    std::memcpy(buffer, input.rest(), length);
    std::memcpy(buffer + length, input.rest() + length,
                std::min<size_t>(input.left() - length, stored_size + 1 - length));
    Found over_earlier = walk(buffer, length, indexes);
    expect(writes_within(over_earlier.changed, span), "the text's walk writes outside the text");
    over_earlier.changed = found.changed;
    expect(over_earlier == found, "the earlier reply changes the walk");
    return 0;
}
