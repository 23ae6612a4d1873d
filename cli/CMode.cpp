#include "CMode.h"

#include "DumpMode.h"

#include <kestrix/support/CaseFold.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace kestrix {

namespace DumpMode {

std::vector<std::string> GetArgs(int argc, char** argv) {
    std::vector<std::string> args;
    if (argv)
        for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
    if (args.empty()) args.emplace_back();
    return args;
}

// ASCII-only lower-casing: the switches are plain ASCII, and a non-ASCII byte never
// folds onto one of their letters.
bool IsSwitch(const std::string& arg, std::string_view name) { return support::EqualsIgnoringCase(arg, name); }

}  // namespace DumpMode

namespace {

bool Matches(const std::string& arg, std::string_view name, bool anyCase) {
    return anyCase ? DumpMode::IsSwitch(arg, name) : arg == name;
}

}  // namespace

bool CMode::Is(std::string_view arg) const { return Matches(std::string(arg), name, anyCase); }

size_t CMode::Find(const std::vector<std::string>& args) const {
    size_t i = 0;
    while (i < args.size() && !Matches(args[i], name, anyCase)) ++i;
    return i;
}

std::optional<int> CMode::RunOn(const std::vector<std::string>& args, std::FILE* out, std::FILE* err,
                                std::shared_ptr<void>* keep) const {
    const size_t at = Find(args);
    if (at == args.size()) return std::nullopt;
    const CModeCall call{*this, args, at, out, err, keep};
    int status = 0;
    try {
        status = run(call);
    } catch (const std::bad_alloc&) {
        // Memory the input asked for and the system refused: a failure, never an abort.
        std::fflush(out);
        std::fprintf(err, "kestrix: %s: %s\n", name, std::strerror(ENOMEM));
        return 2;
    }
    // Whatever the mode found, an output not written whole is a failure.
    errno = 0;
    const bool flushed = std::fflush(out) == 0;
    const int why = errno;
    if (flushed && !std::ferror(out)) return status;
    return call.CannotWrite(flushed ? 0 : why);
}

int CModeCall::CannotWrite(int why) const {
    std::string line = std::string("kestrix: ") + mode.name + ": cannot write the output";
    if (why != 0) line += std::string(": ") + std::strerror(why);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), err);
    return mode.cannot;
}

std::vector<CModeArg> CModeCall::Parse() const {
    std::vector<CModeArg> parsed;
    for (size_t k = at + 1; k < args.size(); ++k) {
        const std::string& a = args[k];
        const CModeOption* option = nullptr;
        if (k > at + mode.leading)
            for (const CModeOption& o : mode.options)
                if (Matches(a, o.name, o.anyCase)) option = &o;
        if (!option) {
            parsed.push_back({a, false, std::nullopt});
            continue;
        }
        CModeArg arg{a, true, std::nullopt};
        if (option->takesValue && k + 1 < args.size()) arg.value = args[++k];
        parsed.push_back(std::move(arg));
    }
    return parsed;
}

std::vector<std::string> CModeCall::Operands() const {
    std::vector<std::string> operands;
    for (CModeArg& a : Parse())
        if (!a.option) operands.push_back(std::move(a.text));
    return operands;
}

}  // namespace kestrix
