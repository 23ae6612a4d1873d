/*
 * Demangles a symbol table's names once and keeps the results in one string with an end offset per
 * symbol, so a later lookup needs no demangling. The constructor splits the symbols into
 * consecutive ranges, one per thread, lets each thread fill its own part, and joins the parts in
 * order so that offsets stay aligned with symbol indexes. Name gives back the raw text where a
 * symbol's range is empty.
 */
#include "CDemangledNames.h"

#include <kestrix/CElfSymbols.h>

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>

using namespace kestrix;

namespace {

// A demangler with its own output buffer, reused from name to name.
class CDemangler {
public:
    CDemangler() = default;
    CDemangler(const CDemangler&) = delete;
    CDemangler& operator=(const CDemangler&) = delete;
    ~CDemangler() { std::free(buffer_); }

    // Demangles only what stands before the first '@' and puts the rest back: _Z3foov@@V1 becomes
    // foo()@@V1. On false, out is left as it was.
    bool Run(std::string_view name, std::string& out) {
        if (name.size() < 3 || name[0] != '_' || name[1] != 'Z') return false;
        const size_t at = name.find('@');
        const std::string_view mangled = name.substr(0, at);
        input_.assign(mangled.data(), mangled.size());
        int status = 0;
        size_t capacity = capacity_;
        // The call needs a terminated string, hence input_, and a malloc buffer that it may
        // reallocate, so pointer and capacity are taken over after each success. A null buffer
        // makes it allocate one.
        char* result = abi::__cxa_demangle(input_.c_str(), buffer_, &capacity, &status);
        if (result) {
            buffer_ = result;
            capacity_ = capacity;
        }
        if (status != 0 || !result) return false;
        const size_t length = std::strlen(result);
        if (length == 0 || length > CDemangledNames::kMaxNameBytes) return false;
        out.assign(result, length);
        if (at != std::string_view::npos) out.append(name.substr(at));
        return true;
    }

private:
    std::string input_;
    char* buffer_ = nullptr;
    size_t capacity_ = 0;
};

// The demangled names of entries [from, to) of all, one block and its end offsets.
struct CPart {
    std::string text;
    std::vector<uint32_t> ends;  // relative to the part's text
};

void DemanglePart(const CElfSymbols& symbols, size_t from, size_t to, size_t budget, CPart& part) {
    const CElfSymbols::SymbolList& all = symbols.All;
    CDemangler demangler;
    std::string name;
    part.ends.reserve(to - from);
    for (size_t i = from; i < to; ++i) {
        if (part.text.size() < budget && demangler.Run(symbols.NameOf(all[i]), name))
            part.text += name;
        // Pushed for a skipped name too, so that entry i stays at index i - from.
        part.ends.push_back(static_cast<uint32_t>(part.text.size()));
    }
}

}  // namespace

CDemangledNames::CDemangledNames(const CElfSymbols& symbols) {
    const CElfSymbols::SymbolList& all = symbols.All;
    const size_t n = all.size();
    // hardware_concurrency may return 0, which the clamp turns into 1.
    const size_t threads = n < 4096 ? 1 : std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8);
    std::vector<CPart> parts(threads);
    const size_t budget = kMaxTotalBytes / threads;
    {
        std::vector<std::thread> workers;
        // The ranges meet without gaps: 10000 symbols on 4 threads split at 2500, 5000 and 7500.
        // This thread does the first range itself.
        for (size_t t = 1; t < threads; ++t)
            workers.emplace_back(DemanglePart, std::cref(symbols), n * t / threads, n * (t + 1) / threads, budget,
                                 std::ref(parts[t]));
        DemanglePart(symbols, 0, n / threads, budget, parts[0]);
        for (std::thread& w : workers) w.join();
    }
    ends_.reserve(n);
    for (CPart& part : parts) {
        // Each part took at most its share and one name more; what passes the total is dropped.
        const size_t room = text_.size() < kMaxTotalBytes ? kMaxTotalBytes - text_.size() : 0;
        const auto base = static_cast<uint32_t>(text_.size());
        const uint32_t keep = static_cast<uint32_t>(std::min(room, part.text.size()));
        uint32_t previous = 0;
        for (uint32_t end : part.ends) {
            // A name past what fits shows as it is: its range becomes empty.
            ends_.push_back(end <= keep ? base + end : base + std::min(previous, keep));
            if (end <= keep) previous = end;
        }
        text_.append(part.text, 0, keep);
        part = CPart{};
    }
}

// With ends_ of 5, 5, 12, name 1 is empty and comes back as raw, and name 2 is bytes 5 to 11. A
// demangled result points into text_ and lives no longer than this object.
std::string_view CDemangledNames::Name(size_t i, std::string_view raw) const {
    if (i >= ends_.size()) return raw;
    const uint32_t begin = i ? ends_[i - 1] : 0, end = ends_[i];
    if (end <= begin) return raw;
    return std::string_view(text_).substr(begin, end - begin);
}

bool CDemangledNames::Demangle(std::string_view name, std::string& out) {
    CDemangler demangler;
    return demangler.Run(name, out);
}
