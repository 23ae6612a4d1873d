#pragma once

#include <cstddef>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace kestrix {

// How many threads work over n items: one below minItems, else the machine's hardware
// threads, at most eight (more gain nothing on tables of this size and cost memory).
size_t ThreadCountFor(size_t n, size_t minItems = 65536);

// Runs work(part) for every part in [0, parts) and returns when all have ended. Part 0 runs
// on the calling thread, the others on threads of their own; a part whose thread cannot be
// started runs on the calling thread after part 0. The first exception any part raises is
// raised again here once all have ended, so a failed thread start or a bad_alloc in a worker
// reaches the caller instead of ending the program.
template <class Work>
void ParallelFor(size_t parts, const Work& work) {
    std::exception_ptr first;
    std::mutex lock;
    const auto run = [&](size_t part) {
        try {
            work(part);
        } catch (...) {
            const std::lock_guard<std::mutex> hold(lock);
            if (!first) first = std::current_exception();
        }
    };
    std::vector<std::thread> workers;
    std::vector<size_t> inline_;
    try {
        // Room for every part up front, so that noting a part to run inline cannot fail.
        workers.reserve(parts);
        inline_.reserve(parts);
    } catch (const std::bad_alloc&) {
        for (size_t part = 0; part < parts; ++part) run(part);
        if (first) std::rethrow_exception(first);
        return;
    }
    for (size_t part = 1; part < parts; ++part) {
        try {
            workers.emplace_back(run, part);
        } catch (const std::system_error&) {
            inline_.push_back(part);
        } catch (const std::bad_alloc&) {
            inline_.push_back(part);
        }
    }
    if (parts > 0) run(0);
    for (size_t part : inline_) run(part);
    for (std::thread& w : workers) w.join();
    if (first) std::rethrow_exception(first);
}

// ParallelFor over [0, n) cut into parts equal ranges: work(part, from, to).
template <class Work>
void ParallelRanges(size_t n, size_t parts, const Work& work) {
    ParallelFor(parts, [&](size_t part) { work(part, n * part / parts, n * (part + 1) / parts); });
}

}  // namespace kestrix
