#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrix {

// An option a mode takes after its switch: "--json", or "--jobs" with the argument after it.
struct CModeOption {
    const char* name;
    bool takesValue = false;
    bool anyCase = false;  // taken in any letter case (ASCII letters only)
};

// One argument after a mode's switch as the parser reads it: an operand, or one of the
// mode's options with its value. An option that takes a value but stands last has none.
struct CModeArg {
    std::string text;
    bool option = false;
    std::optional<std::string> value;
};

struct CMode;

// One run of a mode: the whole command line (element 0 the program), where the mode's
// switch stands, and where its output and messages go.
struct CModeCall {
    const CMode& mode;
    const std::vector<std::string>& args;
    size_t at;
    std::FILE* out;
    std::FILE* err;
    // Set by the program about to end: what the mode hands it is left to the end of the
    // process rather than torn down.
    std::shared_ptr<void>* keep = nullptr;

    // The arguments after the switch, read by the mode's rules: its first `leading` ones
    // are operands whatever they look like, then each of its options is one (taking the
    // argument after it when it takes a value), and anything else an operand.
    std::vector<CModeArg> Parse() const;
    // The operands alone, in order.
    std::vector<std::string> Operands() const;
    // Says on err, in one line, that the output could not be written (with errno's reason
    // when why is not 0) and returns the mode's status for it.
    int CannotWrite(int why) const;
};

// A row of the table of modes (modModes.cpp): a headless mode of the program.
struct CMode {
    // What the program sets up before the mode runs (its own signal handling).
    enum Needs : unsigned {
        kNothing = 0,
        kMappedReads = 1,  // files read through memory maps, with the SIGBUS handler for them
        kDumpOutput = 2,   // dumps written: SIGXFSZ ignored, temporary files removed on a signal
    };

    const char* name;      // the switch, lower-case: "-deps"
    bool anyCase;          // the switch is taken in any letter case (ASCII letters only)
    int precedence;        // with several switches given, the lowest runs
    const char* synopsis;  // what follows the switch: "FILE [--json]"
    const char* help;      // one paragraph, unwrapped
    int (*run)(const CModeCall& call);
    size_t leading = 0;                   // the operands taken whatever they look like
    std::span<const CModeOption> options = {};  // the options it takes
    unsigned needs = kNothing;
    // Appended to the paragraph by `kestrix -MODE --help`, or null.
    std::string (*more)() = nullptr;
    // The exit status of a run whose output could not be written whole.
    int cannot = 1;

    // True when arg is this mode's switch.
    bool Is(std::string_view arg) const;
    // Where the switch first stands in args, or args.size().
    size_t Find(const std::vector<std::string>& args) const;
    // nullopt when the switch is absent from args; otherwise the mode's exit status.
    std::optional<int> RunOn(const std::vector<std::string>& args, std::FILE* out, std::FILE* err,
                             std::shared_ptr<void>* keep = nullptr) const;
};

}  // namespace kestrix
