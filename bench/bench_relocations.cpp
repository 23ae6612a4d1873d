// Measures the engine's decode of every relocation table of a file: LoadFile, then
// Relocations (which decodes the dynamic entries and both symbol tables for the names) on a
// fresh document, repeated; prints the median wall time, and the resident memory the relocations take
// beyond a document that has decoded its symbol tables and dynamic section, per relocation.
//
// Usage: kestrix_bench_relocations FILE [RUNS]

#include <kestrix/CElfEditor.h>
#include <kestrix/CElfRelocations.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace kestrix;

namespace {
// The resident set in bytes.
size_t Resident() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<size_t>(resident) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s FILE [RUNS]\n", argc > 0 ? argv[0] : "kestrix_bench_relocations");
        return 2;
    }
    const int runs = argc == 3 ? std::max(1, std::atoi(argv[2])) : 5;
    std::vector<double> times;
    size_t count = 0, tables = 0;
    for (int i = 0; i < runs; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        auto doc = std::make_unique<CElfEditor>();
        if (!doc->LoadFile(argv[1])) {
            std::fprintf(stderr, "%s", doc->errMessage().c_str());
            return 1;
        }
        auto rel = doc->Relocations();
        auto t1 = std::chrono::steady_clock::now();
        count = rel->All().size();
        tables = rel->Tables.size();
        times.push_back(std::chrono::duration<double>(t1 - t0).count());
    }
    // Memory: today's document with its symbol tables and dynamic section, then the tables.
    CElfEditor doc;
    doc.LoadFile(argv[1]);
    doc.SymbolsAll();
    doc.Symbols();
    doc.Dynamic();
    const size_t before = Resident();
    auto rel = doc.Relocations();
    const size_t after = Resident();
    const double held = static_cast<double>(rel->HeldBytes());
    const double first = times.front();
    std::sort(times.begin(), times.end());
    std::printf("%zu relocations in %zu tables\n", count, tables);
    std::printf("median %.5f s over %d runs (min %.5f, max %.5f, first %.5f)\n", times[times.size() / 2], runs,
                times.front(), times.back(), first);
    std::printf("resident memory beyond the document: %.1f MiB, %.1f bytes per relocation\n",
                static_cast<double>(after - before) / 1048576.0,
                count ? static_cast<double>(after - before) / static_cast<double>(count) : 0.0);
    std::printf("the entries' list: %.1f MiB, %.1f bytes per relocation\n", held / 1048576.0,
                count ? held / static_cast<double>(count) : 0.0);
    return 0;
}
