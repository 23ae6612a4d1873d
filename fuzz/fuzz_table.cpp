// Fuzzes the table mode: every view of the input, plain and --tsv, through -table as the
// program runs it, with the output going to /dev/null. Beyond the sanitizers it checks that
// each run ends with exit status 0 (the input loads) or 2 (it cannot be loaded).
#include "FuzzScratch.h"
#include "TableMode.h"
#include "modViews.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

using namespace kestrix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::FILE* const sink = std::fopen("/dev/null", "w");
    if (!sink) std::abort();
    const std::string path = fuzz::ScratchPath("table.elf");
    fuzz::WriteFile(path, data, size);
    const size_t views = view::modViews::All().size();
    for (size_t v = 1; v <= views; ++v)
        for (const bool tsv : {false, true}) {
            std::vector<std::string> args{"kestrix", "-table", std::to_string(v), path};
            if (tsv) args.push_back("--tsv");
            const std::optional<int> status = TableMode::Run(args, sink, sink);
            if (!status || (*status != 0 && *status != 2)) std::abort();
        }
    return 0;
}
