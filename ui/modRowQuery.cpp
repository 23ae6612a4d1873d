#include "modRowQuery.h"

#include "CTextNeedle.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <thread>

namespace modRowQuery {

namespace {

// Threads for work over n rows: one for small tables, otherwise up to eight.
size_t ThreadsFor(size_t n) {
    if (n < 65536) return 1;
    return std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8);
}

// Runs work(part, from, to) over [0, n) split into parts, on as many threads.
template <class Work>
void InParts(size_t n, size_t parts, const Work& work) {
    std::vector<std::thread> workers;
    for (size_t t = 1; t < parts; ++t) workers.emplace_back([&work, t, n, parts] { work(t, n * t / parts, n * (t + 1) / parts); });
    work(0, 0, n / parts);
    for (std::thread& w : workers) w.join();
}

struct Keyed {
    uint64_t key;
    uint32_t row;
};

// The first eight bytes as a big-endian number, so that comparing two of them orders
// the texts by their first bytes; shorter texts are filled with zeros.
uint64_t Prefix(std::string_view text) {
    unsigned char bytes[8] = {};
    std::memcpy(bytes, text.data(), std::min<size_t>(8, text.size()));
    uint64_t v = 0;
    for (unsigned char b : bytes) v = v << 8 | b;
    return v;
}

// Sorts keyed rows with a comparator of (key, then the tie-break, then row), ascending
// or descending in the key and tie-break and always ascending in row, on several threads.
template <class Tie>
void SortKeyed(std::vector<Keyed>& keyed, bool descending, const Tie& tie) {
    auto less = [descending, &tie](const Keyed& a, const Keyed& b) {
        if (a.key != b.key) return descending ? a.key > b.key : a.key < b.key;
        const int c = tie(a.row, b.row);
        if (c != 0) return descending ? c > 0 : c < 0;
        return a.row < b.row;
    };
    const size_t n = keyed.size(), parts = ThreadsFor(n);
    InParts(n, parts, [&](size_t, size_t from, size_t to) {
        std::sort(keyed.begin() + static_cast<std::ptrdiff_t>(from), keyed.begin() + static_cast<std::ptrdiff_t>(to), less);
    });
    // Merge the sorted parts pairwise.
    for (size_t width = 1; width < parts; width *= 2) {
        for (size_t p = 0; p + width < parts; p += 2 * width) {
            const auto at = [&](size_t q) { return keyed.begin() + static_cast<std::ptrdiff_t>(n * std::min(q, parts) / parts); };
            std::inplace_merge(at(p), at(p + width), at(p + 2 * width), less);
        }
    }
}

}  // namespace

Rows SortRows(const CViewTable& table, int column, bool descending) {
    const size_t n = table.RowCount();
    std::vector<Keyed> keyed(n);
    Rows out(n);
    if (table.Kind(column) == modViewText::ColumnKind::Number) {
        for (const CViewTable::Span& s : table.Spans())
            for (size_t i = 0, count = s.block->Count(); i < count; ++i)
                keyed[s.first + i] = Keyed{s.block->NumberKey(i, column), static_cast<uint32_t>(s.first + i)};
        SortKeyed(keyed, descending, [](uint32_t, uint32_t) { return 0; });
    } else {
        // Every row's bytes, viewed where its block holds them, kept here where it does not.
        std::vector<std::string_view> texts(n);
        std::deque<std::string> made;
        for (const CViewTable::Span& s : table.Spans()) {
            for (size_t i = 0, count = s.block->Count(); i < count; ++i) {
                std::string_view& text = texts[s.first + i];
                if (!s.block->TextView(i, column, text)) text = made.emplace_back(s.block->Cell(i, column));
                keyed[s.first + i] = Keyed{Prefix(text), static_cast<uint32_t>(s.first + i)};
            }
        }
        SortKeyed(keyed, descending, [&texts](uint32_t a, uint32_t b) { return texts[a].compare(texts[b]); });
    }
    for (size_t i = 0; i < n; ++i) out[i] = keyed[i].row;
    return out;
}

Rows FilterRows(const CViewTable& table, const CTextNeedle& needle, const Rows* candidates) {
    const std::vector<CViewTable::Span>& spans = table.Spans();
    if (spans.empty()) return {};
    std::vector<CRowBlock::RowTest> tests;
    for (const CViewTable::Span& s : spans) tests.push_back(s.block->Matcher(needle, table.ColumnCount()));
    const auto matches = [&](size_t row) {
        size_t b = spans.size() - 1;
        while (b > 0 && spans[b].first > row) --b;  // tables hold a few blocks at most
        return tests[b](row - spans[b].first);
    };

    const size_t n = candidates ? candidates->size() : table.RowCount(), parts = ThreadsFor(n);
    std::vector<Rows> found(parts);
    InParts(n, parts, [&](size_t part, size_t from, size_t to) {
        Rows& mine = found[part];
        for (size_t i = from; i < to; ++i) {
            const uint32_t row = candidates ? (*candidates)[i] : static_cast<uint32_t>(i);
            if (matches(row)) mine.push_back(row);
        }
    });
    Rows out;
    size_t total = 0;
    for (const Rows& r : found) total += r.size();
    out.reserve(total);
    for (const Rows& r : found) out.insert(out.end(), r.begin(), r.end());
    return out;
}

}  // namespace modRowQuery
