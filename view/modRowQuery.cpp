#include "modRowQuery.h"

#include "CTextNeedle.h"
#include <kestrix/ParallelFor.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>

namespace kestrix::view::modRowQuery {

namespace {

// A row with its sort key: a number, or a text's first sixteen bytes as two big-endian
// numbers together with the text's length.
struct Keyed {
    uint64_t key;
    uint64_t key2;
    uint32_t row;
    uint32_t length;
};

// Eight bytes of text from position at as a big-endian number, so that comparing two of
// them orders the texts by those bytes; bytes past the end count as zeros.
uint64_t Prefix(std::string_view text, size_t at) {
    unsigned char bytes[8] = {};
    if (at < text.size()) std::memcpy(bytes, text.data() + at, std::min<size_t>(8, text.size() - at));
    uint64_t v = 0;
    for (unsigned char b : bytes) v = v << 8 | b;
    return v;
}

constexpr size_t kKeyBytes = 16;

// Sorts keyed rows by key, then by what tie says (<0, 0, >0) of two rows with equal keys,
// then by row; ascending or descending in the first two, always ascending in row.
// Sample sort: the rows are first dealt into buckets of key ranges, so that the buckets
// then sort on several threads at once and need no merging.
// The comparator and tie hold what they read by value, and every thread works on copies of
// them and of the pointers it needs: the callers' locals share cache lines with what the
// calling thread writes, which would stall the others on every row.
template <class Tie>
void SortKeyed(std::vector<Keyed>& keyed, bool descending, Tie tie) {
    const auto less = [descending, tie](const Keyed& a, const Keyed& b) {
        if (a.key != b.key) return descending ? a.key > b.key : a.key < b.key;
        if (a.key2 != b.key2) return descending ? a.key2 > b.key2 : a.key2 < b.key2;
        const int c = tie(a, b);
        if (c != 0) return descending ? c > 0 : c < 0;
        return a.row < b.row;
    };
    const size_t n = keyed.size(), threads = ThreadsFor(ThreadedWork::TableRows, n);
    if (threads == 1) {
        std::sort(keyed.begin(), keyed.end(), less);
        return;
    }
    // Bucket limits from a sample of the keys; rows of one key always share a bucket.
    std::vector<uint64_t> sample;
    const size_t wanted = 64 * threads * 4;
    for (size_t i = 0; i < wanted; ++i) sample.push_back(keyed[i * (n - 1) / (wanted - 1)].key);
    std::sort(sample.begin(), sample.end());
    std::vector<uint64_t> limits;  // bucket b holds keys in (limits[b-1], limits[b]]
    for (size_t b = 1; b < 4 * threads; ++b) {
        // Each limit's key gets a bucket of its own: a key most rows share (a relocation
        // type) then fills a bucket already in order instead of one to sort with others.
        const uint64_t k = sample[b * sample.size() / (4 * threads)];
        if (k > 0 && (limits.empty() || k - 1 > limits.back())) limits.push_back(k - 1);
        if (limits.empty() || k > limits.back()) limits.push_back(k);
    }
    const size_t buckets = limits.size() + 1;
    const auto bucketOf = [lim = limits.data(), end = limits.data() + limits.size(), descending, buckets](uint64_t key) {
        const auto b = static_cast<size_t>(std::lower_bound(lim, end, key) - lim);
        return descending ? buckets - 1 - b : b;
    };
    // Count per part and bucket, then deal every part's rows into place; each thread counts
    // and deals with a list of its own, as shared lists' cache lines would pass from thread
    // to thread on every row.
    std::vector<std::vector<size_t>> counts(threads);
    ParallelRanges(n, threads, [&](size_t part, size_t from, size_t to) {
        const auto bucket = bucketOf;
        const Keyed* const from_ = keyed.data();
        std::vector<size_t> mine(buckets, 0);
        for (size_t i = from; i < to; ++i) ++mine[bucket(from_[i].key)];
        counts[part] = std::move(mine);
    });
    std::vector<size_t> starts(buckets + 1, 0);
    std::vector<std::vector<size_t>> at(threads, std::vector<size_t>(buckets, 0));
    size_t total = 0;
    for (size_t b = 0; b < buckets; ++b) {
        starts[b] = total;
        for (size_t part = 0; part < threads; ++part) {
            at[part][b] = total;
            total += counts[part][b];
        }
    }
    starts[buckets] = total;
    std::vector<Keyed> dealt(n);
    ParallelRanges(n, threads, [&](size_t part, size_t from, size_t to) {
        const auto bucket = bucketOf;
        const Keyed* const from_ = keyed.data();
        Keyed* const into = dealt.data();
        std::vector<size_t> mine = at[part];
        for (size_t i = from; i < to; ++i) into[mine[bucket(from_[i].key)]++] = from_[i];
    });
    keyed = std::move(dealt);
    // Each thread takes the next bucket not yet taken.
    ParallelRuns(buckets, 1, threads, [&](size_t, size_t b, size_t) {
        const auto cmp = less;
        Keyed* const all = keyed.data();
        // A bucket of one key holds its rows in row order already (dealing keeps the order).
        if (!std::is_sorted(all + starts[b], all + starts[b + 1], cmp)) std::sort(all + starts[b], all + starts[b + 1], cmp);
    });
}

}  // namespace

Rows SortRows(const CViewTable& table, int column, bool descending) {
    const size_t n = table.RowCount();
    std::vector<Keyed> keyed(n);
    Rows out(n);
    if (table.Kind(column) == ColumnKind::Number) {
        for (const CViewTable::Span& s : table.Spans())
            for (size_t i = 0, count = s.block->Count(); i < count; ++i)
                keyed[s.first + i] = Keyed{s.block->NumberKey(i, column), 0, static_cast<uint32_t>(s.first + i), 0};
        SortKeyed(keyed, descending, [](const Keyed&, const Keyed&) { return 0; });
    } else {
        // Every row's bytes, viewed where its block holds them, kept here where it does not.
        std::vector<std::string_view> texts(n);
        std::deque<std::string> made;
        for (const CViewTable::Span& s : table.Spans())
            for (size_t i = 0, count = s.block->Count(); i < count; ++i) {
                std::string_view& text = texts[s.first + i];
                if (!s.block->TextView(i, column, text)) text = made.emplace_back(s.block->Cell(i, column));
            }
        // The bytes every text starts with decide nothing, so the keys are taken after them:
        // texts such as relocation types, all starting "R_X86_64_", then differ in their keys
        // and spread over the buckets.
        size_t common = n > 0 ? texts[0].size() : 0;
        for (size_t i = 1; i < n && common > 0; ++i) {
            const std::string_view t = texts[i];
            if (t.data() == texts[0].data()) continue;
            const size_t most = std::min(common, t.size());
            size_t k = 0;
            while (k < most && t[k] == texts[0][k]) ++k;
            common = k;
        }
        for (size_t i = 0; i < n; ++i) {
            const std::string_view text = texts[i];
            const auto length = static_cast<uint32_t>(std::min<size_t>(text.size() - common, UINT32_MAX));
            keyed[i] = Keyed{Prefix(text, common), Prefix(text, common + 8), static_cast<uint32_t>(i), length};
        }
        // Equal sixteen bytes after the common start: where one text has no more it is the
        // start of the other (its zero filling matched), so the shorter comes first; otherwise
        // the bytes after them decide. Rows viewing the same bytes (a name the block holds
        // once, such as a relocation type's) are equal without reading them.
        SortKeyed(keyed, descending, [texts = texts.data(), skip = common + kKeyBytes](const Keyed& a, const Keyed& b) {
            if (a.length <= kKeyBytes || b.length <= kKeyBytes) return a.length < b.length ? -1 : a.length > b.length ? 1 : 0;
            const std::string_view ta = texts[a.row], tb = texts[b.row];
            if (ta.data() == tb.data() && ta.size() == tb.size()) return 0;
            return ta.substr(skip).compare(tb.substr(skip));
        });
    }
    for (size_t i = 0; i < n; ++i) out[i] = keyed[i].row;
    return out;
}

Rows FilterRows(const CViewTable& table, const CTextNeedle& needle, const Rows* candidates) {
    const std::vector<CViewTable::Span>& spans = table.Spans();
    if (spans.empty()) return {};
    std::vector<CRowBlock::RowTest> tests;
    for (const CViewTable::Span& s : spans) tests.push_back(s.block->Matcher(needle, table.ColumnCount()));

    const size_t n = candidates ? candidates->size() : table.RowCount(), parts = ThreadsFor(ThreadedWork::TableRows, n);
    std::vector<Rows> found(parts);
    ParallelRanges(n, parts, [&](size_t part, size_t from, size_t to) {
        // Everything the loop reads is copied here first and its results are collected apart,
        // as this function's locals share cache lines with what the calling thread writes.
        const uint32_t* const rows = candidates ? candidates->data() : nullptr;
        const CViewTable::Span* const spanAt = spans.data();
        const CRowBlock::RowTest* const testAt = tests.data();
        const size_t blocks = spans.size();
        Rows mine;
        mine.reserve(to - from);
        for (size_t i = from; i < to; ++i) {
            const uint32_t row = rows ? rows[i] : static_cast<uint32_t>(i);
            size_t b = blocks - 1;
            while (b > 0 && spanAt[b].first > row) --b;  // tables hold a few blocks at most
            if (testAt[b](row - spanAt[b].first)) mine.push_back(row);
        }
        found[part] = std::move(mine);
    });
    Rows out;
    size_t total = 0;
    for (const Rows& r : found) total += r.size();
    out.reserve(total);
    for (const Rows& r : found) out.insert(out.end(), r.begin(), r.end());
    return out;
}

}  // namespace kestrix::view::modRowQuery
