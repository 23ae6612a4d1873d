// Measures the engine's decode of a file: LoadFile, then SymbolsAll, Symbols and
// Dynamic on a fresh document, repeated; prints the median wall time and peak RSS. Freeing
// the document afterwards (what a viewer's next load costs) is timed on its own.
//
// Usage: kestrix_bench_decode FILE [RUNS]

#include <kestrix/CElfEditor.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace kestrix;

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s FILE [RUNS]\n", argc > 0 ? argv[0] : "kestrix_bench_decode");
        return 2;
    }
    // atoi turns text that is not a number into 0; the floor of 1 keeps both vectors non-empty for
    // front() and the median index.
    const int runs = argc == 3 ? std::max(1, std::atoi(argv[2])) : 5;
    std::vector<double> times, teardowns;
    size_t symtab = 0, dynsym = 0, imports = 0, exports = 0, needed = 0;
    for (int i = 0; i < runs; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        auto doc = std::make_unique<CElfEditor>();
        if (!doc->LoadFile(argv[1])) {
            std::fprintf(stderr, "%s", doc->errMessage().c_str());
            return 1;
        }
        auto all = doc->SymbolsAll();
        auto dyn = doc->Symbols();
        auto dynamic = doc->Dynamic();
        // The clock stops before the counts are read, so reading them falls into the freeing time,
        // not the decode time.
        auto t1 = std::chrono::steady_clock::now();
        symtab = all->All.size();
        dynsym = dyn->All.size();
        imports = dyn->Imports.size();
        exports = dyn->Exports.size();
        needed = dynamic->NeededLibs.size();
        // The results are released before the document they came from. Left to the end of the loop
        // body they would be destroyed after t2 and be missing from the freeing time.
        all.reset();
        dyn.reset();
        dynamic.reset();
        doc.reset();
        auto t2 = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double>(t1 - t0).count());
        teardowns.push_back(std::chrono::duration<double>(t2 - t1).count());
    }
    // Saved before the sort, which moves the fastest run to the front. The first run may be slower
    // because the file need not be in the page cache yet.
    const double first = times.front();
    std::sort(times.begin(), times.end());
    std::sort(teardowns.begin(), teardowns.end());
    // An even number of runs gives the upper of the two middle values: 4 runs take index 2, the
    // third smallest.
    const double median = times[times.size() / 2];
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    // Linux reports ru_maxrss in KiB, hence the division here and the multiplication to bytes
    // below. It is the peak of the whole process, over all runs.
    const double peakMiB = static_cast<double>(ru.ru_maxrss) / 1024.0;
    std::printf("symtab %zu, dynsym %zu (%zu imports, %zu exports), %zu needed\n", symtab, dynsym, imports, exports,
                needed);
    std::printf("median %.5f s over %d runs (min %.5f, max %.5f, first %.5f)\n", median, runs, times.front(),
                times.back(), first);
    std::printf("freeing the document: median %.3f s\n", teardowns[teardowns.size() / 2]);
    std::printf("peak RSS %.1f MiB, %.1f bytes per symbol\n", peakMiB,
                static_cast<double>(ru.ru_maxrss) * 1024.0 / static_cast<double>(symtab + dynsym));
    return 0;
}
