// Measures a view without a window on one file: the view ready (its records decoded on a
// freshly loaded document, then the fill), one pass over every cell, sorting by each column
// both ways and filtering for a few needles, the same for "Exports (.dynsym)" as the symbol
// view to compare with, and the memory the view adds. Prints the in-process median of the
// repeats.
//
// Usage: kestrix_bench_table FILE [VIEW] [REPEATS]   (VIEW defaults to "Relocations")

#include "CTextNeedle.h"
#include "CView.h"
#include "CViewTable.h"
#include "modRowQuery.h"
#include "modViews.h"

#include <kestrix/CElfEditor.h>

#include <QString>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace kestrix;
using namespace kestrix::view;

namespace {

// Runs the step exactly once and returns its wall time in seconds; the steady clock keeps a change
// of system time out of the figure.
double Seconds(const std::function<void()>& step) {
    const auto start = std::chrono::steady_clock::now();
    step();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Sorts the times and takes the one at index size / 2, so an even count gives the upper of the two
// middle values: 4 repeats give the third smallest. At least one repeat is required, since an
// empty list has no element to return; main clamps the count for this.
double Median(const std::function<void()>& step, int repeats) {
    std::vector<double> v;
    for (int i = 0; i < repeats; ++i) v.push_back(Seconds(step));
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Takes the second number of statm, the resident pages at this moment, and counts 4096 bytes a
// page: 25,600 pages give 100 MiB. Unlike a peak it can be read before and after a step and
// subtracted. An unopened or unparsed file gives 0.
double ResidentMiB() {
    FILE* f = std::fopen("/proc/self/statm", "r");
    long pages = 0, resident = 0;
    if (f) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * 4096.0 / (1024.0 * 1024.0);
}

void Measure(const std::string& path, const CView& view, int repeats, const std::vector<const char*>& needles) {
    double ready = 0;
    std::shared_ptr<CElfEditor> doc;
    CViewTable table;
    std::vector<double> readies;
    for (int i = 0; i < repeats; ++i) {
        // A new document for each repeat, so no records decoded by the previous one shorten the
        // next time. Loading and both symbol calls come before the clock starts, which keeps their
        // cost out of the figure.
        doc = std::make_shared<CElfEditor>();
        if (!doc->LoadFile(path)) {
            std::fprintf(stderr, "cannot load %s\n", path.c_str());
            std::exit(2);
        }
        (void)doc->SymbolsAll();
        (void)doc->Symbols();
        // Emptied outside the timed step. The rows of the last repeat stay for the cell, sort and
        // filter passes below.
        table.Clear();
        readies.push_back(Seconds([&] { (void)view.fill(table, doc, {}); }));
    }
    std::sort(readies.begin(), readies.end());
    ready = readies[readies.size() / 2];
    const double before = ResidentMiB();
    // Filled from the same document while the first table is still alive, so the difference leaves
    // out what the first fill already made the document hold.
    CViewTable again;
    (void)view.fill(again, doc, {});
    const double added = ResidentMiB() - before;
    std::printf("%s: %zu rows, ready %.4f s (records decoded, symbol tables already), fill again adds %.1f MiB\n",
                std::string(view.name).c_str(), table.RowCount(), ready, added);
    size_t bytes = 0;
    const double cells = Median(
        [&] {
            // Summing the sizes gives each cell's text a use, so the reads can't be optimised
            // away; the sum runs over all repeats.
            for (size_t r = 0; r < table.RowCount(); ++r)
                for (int k = 0; k < table.ColumnCount(); ++k) bytes += table.Cell(r, k).size();
        },
        repeats);
    std::printf("  every cell once (one thread): %.4f s, %.1f ns a cell\n", cells,
                cells * 1e9 / static_cast<double>(table.RowCount() * static_cast<size_t>(table.ColumnCount())));
    double worst = 0;
    for (int k = 0; k < table.ColumnCount(); ++k)
        for (bool descending : {false, true}) {
            const double t = Median([&] { (void)modRowQuery::SortRows(table, k, descending); }, repeats);
            worst = std::max(worst, t);
            std::printf("  sort by %-10s %-4s %.4f s\n", table.Caption(k).c_str(), descending ? "down" : "up", t);
        }
    std::printf("  slowest sort %.4f s\n", worst);
    for (const char* needle : needles) {
        // Built once, before the clock starts, so only the filtering is timed.
        const CTextNeedle n(QString::fromUtf8(needle));
        size_t found = 0;
        const double t = Median([&] { found = modRowQuery::FilterRows(table, n, nullptr).size(); }, repeats);
        std::printf("  filter \"%s\": %zu rows, %.4f s\n", needle, found, t);
    }
    if (bytes == 0) std::printf("  (no cell text)\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: %s FILE [VIEW] [REPEATS]\n", argc > 0 ? argv[0] : "kestrix_bench_table");
        return 2;
    }
    const CView* view = modViews::Find(argc > 2 ? argv[2] : "Relocations");
    // Text that is no number reads as 0 and is raised to 1, which keeps the medians defined.
    const int repeats = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    if (!view) {
        std::fprintf(stderr, "no such view\n");
        return 1;
    }
    const std::vector<const char*> needles = {"GLOB", "0x1", "_ZN4llvm", "ZZZ-none"};
    Measure(argv[1], *view, repeats, needles);
    Measure(argv[1], *modViews::Find("Exports (.dynsym)"), repeats, needles);
    return 0;
}
