// The engine alone on one file: the library tree found and every import bound, RUNS times
// in one process; prints the median in milliseconds, the objects loaded and the bindings.
// The tables are read through memory maps, as kestrix -deps reads them; --pread reads them
// through the descriptors instead, as the libraries do for a host that does not opt in.
//   kestrix_bench_deps FILE [RUNS] [--pread]
#include <kestrix/CElfDependencies.h>
#include <kestrix/CElfFileMap.h>

#include <cstring>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: kestrix_bench_deps FILE [RUNS] [--pread]\n");
        return 2;
    }
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
    if (!(argc > 3 && std::strcmp(argv[3], "--pread") == 0)) kestrix::EnableMappedReads();
    std::vector<double> ms;
    size_t objects = 0, bindings = 0;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        kestrix::CElfDependencies deps;
        if (!deps.Resolve(argv[1])) {
            std::fprintf(stderr, "%s\n", deps.Error.c_str());
            return 2;
        }
        objects = deps.Objects.size();
        bindings = deps.Bindings.size();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%.3f ms median, %zu objects, %zu imports bound\n", ms[ms.size() / 2], objects, bindings);
    return 0;
}
