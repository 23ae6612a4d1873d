#include "CDemangledNames.h"

#include <kestrix/CElfSymbols.h>
#include <kestrix/ParallelFor.h>

// The C library declares basename already (and differently).
#define HAVE_DECL_BASENAME 1
#include <libiberty/demangle.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>

namespace kestrix::view {

namespace {

// A demangler through the runtime demangler's callback interface, which hands the output over
// in pieces as it is printed. The printed form of a name can grow exponentially with its
// length (each back reference can repeat everything before it), so the output is cut off at
// kMaxNameBytes: the demangler is left through longjmp from the callback, which is safe
// because that interface keeps all its state on the stack and allocates nothing.
class CDemangler {
public:
    // Demangles name into out; spent grows by the bytes printed, kept or not.
    bool Run(std::string_view name, std::string& out, size_t& spent) {
        if (name.size() < 3 || name[0] != '_' || name[1] != 'Z') return false;
        // The demangler refuses names deeper than its recursion limit, which no name longer
        // than the limit in bytes stays within; such names are neither searched nor copied,
        // so a table of millions of entries naming one huge string costs little.
        const size_t at = name.substr(0, DEMANGLE_RECURSION_LIMIT + 1).find('@');
        const std::string_view mangled = name.substr(0, at);
        if (mangled.size() > DEMANGLE_RECURSION_LIMIT) return false;
        input_.assign(mangled.data(), mangled.size());
        text_.clear();
        const bool ok = Demangle();
        spent += printed_;
        if (!ok || text_.empty()) return false;
        out.swap(text_);
        if (at != std::string_view::npos) out.append(name.substr(at));
        return true;
    }

private:
    static void Take(const char* piece, size_t n, void* self) {
        auto* d = static_cast<CDemangler*>(self);
        d->printed_ += n;
        if (d->text_.size() + n > CDemangledNames::kMaxNameBytes) std::longjmp(d->stop_, 1);
        d->text_.append(piece, n);
    }
    // Nothing with a destructor lives between here and the callback.
    bool Demangle() {
        printed_ = 0;
        if (setjmp(stop_) != 0) return false;
        return cplus_demangle_v3_callback(input_.c_str(), DMGL_PARAMS | DMGL_TYPES, &CDemangler::Take, this) != 0;
    }

    std::string input_, text_;
    size_t printed_ = 0;
    std::jmp_buf stop_;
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
    size_t spent = 0;  // bytes printed, also for names that turned out too long
    part.ends.reserve(to - from);
    for (size_t i = from; i < to; ++i) {
        if (spent < budget && demangler.Run(symbols.NameOf(all[i]), name, spent))
            part.text += name;
        part.ends.push_back(static_cast<uint32_t>(part.text.size()));
    }
}

}  // namespace

CDemangledNames::CDemangledNames(const CElfSymbols& symbols) {
    const CElfSymbols::SymbolList& all = symbols.All;
    const size_t n = all.size();
    const size_t threads = ThreadsFor(ThreadedWork::DemangledNames, n);
    std::vector<CPart> parts(threads);
    const size_t budget = kMaxTotalBytes / threads;
    ParallelRanges(n, threads, [&](size_t part, size_t from, size_t to) {
        DemanglePart(symbols, from, to, budget, parts[part]);
    });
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

std::string_view CDemangledNames::Name(size_t i, std::string_view raw) const {
    if (i >= ends_.size()) return raw;
    const uint32_t begin = i ? ends_[i - 1] : 0, end = ends_[i];
    if (end <= begin) return raw;
    return std::string_view(text_).substr(begin, end - begin);
}

bool CDemangledNames::Demangle(std::string_view name, std::string& out) {
    CDemangler demangler;
    size_t spent = 0;
    return demangler.Run(name, out, spent);
}

}  // namespace kestrix::view
