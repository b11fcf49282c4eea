// The question that a query for a name carries, worked out the slow way.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// QNAME (each label led by its length, a zero byte last), then QTYPE A and
// QCLASS IN. None for a name that cannot be asked for: no text, over 250
// bytes, or a label that is empty or over 63 bytes.
inline std::optional<std::vector<uint8_t>> model_question(const std::string& name) {
    if (name.empty() || name.size() > 250) return std::nullopt;
    std::vector<uint8_t> question;
    std::string::size_type start = 0;
    for (;;) {
        std::string::size_type dot = name.find('.', start);
        std::string label = name.substr(start, dot == std::string::npos ? dot : dot - start);
        if (label.empty() || label.size() > 63) return std::nullopt;
        question.push_back(uint8_t(label.size()));
        question.insert(question.end(), label.begin(), label.end());
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    question.insert(question.end(), {0, 0, 1, 0, 1});
    return question;
}
