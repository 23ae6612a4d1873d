#include "modProgramSignals.h"

#include <kestrix/CElfFileMap.h>
#include "CMode.h"
#include <kestrix/mElfDump.h>

#include <csignal>
#include <iterator>

namespace kestrix::ProgramSignals {

namespace {

constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};
struct sigaction gBefore[std::size(kEndSignals)];

// Removes the temporaries, puts the signal's previous action back and raises it again.
void OnEnd(int sig) {
    RemoveDumpTemporaries();
    for (size_t n = 0; n < std::size(kEndSignals); ++n)
        if (kEndSignals[n] == sig) ::sigaction(sig, &gBefore[n], nullptr);
    ::raise(sig);
}

void PrepareDumpOutput() {
    std::signal(SIGXFSZ, SIG_IGN);
    for (size_t n = 0; n < std::size(kEndSignals); ++n) {
        ::sigaction(kEndSignals[n], nullptr, &gBefore[n]);
        // A signal the process ignores stays ignored.
        if (gBefore[n].sa_handler == SIG_IGN) continue;
        struct sigaction now {};
        now.sa_handler = &OnEnd;
        sigemptyset(&now.sa_mask);
        now.sa_flags = SA_RESETHAND;
        ::sigaction(kEndSignals[n], &now, nullptr);
    }
}

}  // namespace

void Prepare(unsigned needs) {
    if (needs & CMode::kMappedReads) EnableMappedReads();
    static bool dumps = false;
    if ((needs & CMode::kDumpOutput) && !dumps) {
        dumps = true;
        PrepareDumpOutput();
    }
}

}  // namespace kestrix::ProgramSignals
