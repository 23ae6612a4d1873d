#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kestrix {

// Text for people is collected line by line into a list that starts absent, then joined
// with CR LF between the lines and none after the last. An absent list joins to "".
using LineList = std::optional<std::vector<std::string>>;

inline void PushLine(LineList& lines, std::string text) {
    if (!lines) lines.emplace();
    lines->push_back(std::move(text));
}

inline std::string JoinLines(const LineList& lines, const std::string& sep = "\r\n") {
    std::string out;
    if (!lines) return out;
    size_t total = 0;
    for (const std::string& l : *lines) total += l.size() + sep.size();
    out.reserve(total);
    for (size_t i = 0; i < lines->size(); ++i) {
        if (i) out += sep;
        out += (*lines)[i];
    }
    return out;
}

}  // namespace kestrix
