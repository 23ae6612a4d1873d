#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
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

// Makes pieces [0, count) on up to `threads` threads, make(piece, buffer) filling a buffer of
// a small ring, and hands each buffer to take(buffer) on the calling thread in piece order,
// so that a long output is made in parallel but held only a ring's worth at a time. A
// worker waits while the ring is full. The first exception make or take raises stops the
// work and is raised again here once every worker has ended; with no thread started, the
// pieces are made on the calling thread.
template <class Buffer, class Make, class Take>
void ParallelOrdered(size_t count, size_t threads, const Make& make, const Take& take) {
    struct Slot {
        Buffer buffer;
        size_t piece = SIZE_MAX;  // the piece the buffer holds once made
    };
    const size_t slots = 2 * threads;
    std::vector<Slot> ring;
    std::vector<std::thread> workers;
    std::mutex lock;
    std::condition_variable made, freed;
    size_t next = 0, taken = 0;
    bool stop = false;
    std::exception_ptr first;
    const auto fail = [&](std::exception_ptr e) {
        const std::lock_guard<std::mutex> hold(lock);
        if (!first) first = e;
        stop = true;
        made.notify_all();
        freed.notify_all();
    };
    const auto work = [&] {
        try {
            for (;;) {
                std::unique_lock<std::mutex> hold(lock);
                const size_t piece = next++;
                if (piece >= count) return;
                freed.wait(hold, [&] { return stop || piece < taken + slots; });
                if (stop) return;
                Slot& slot = ring[piece % slots];
                hold.unlock();
                make(piece, slot.buffer);
                hold.lock();
                slot.piece = piece;
                made.notify_one();  // only the calling thread waits for pieces
            }
        } catch (...) {
            fail(std::current_exception());
        }
    };
    if (threads > 1 && count > 1) {
        try {
            ring.resize(slots);
            workers.reserve(threads);
            for (size_t t = 0; t < threads; ++t) workers.emplace_back(work);
        } catch (const std::exception&) {
            // The workers that started do the work; with none, it is done here.
        }
    }
    if (workers.empty()) {
        Buffer buffer;
        for (size_t piece = 0; piece < count; ++piece) {
            make(piece, buffer);
            take(buffer);
        }
        return;
    }
    try {
        for (size_t piece = 0; piece < count; ++piece) {
            Slot& slot = ring[piece % slots];
            {
                std::unique_lock<std::mutex> hold(lock);
                made.wait(hold, [&] { return stop || slot.piece == piece; });
                if (stop) break;
            }
            take(slot.buffer);
            const std::lock_guard<std::mutex> hold(lock);
            taken = piece + 1;
            freed.notify_all();
        }
    } catch (...) {
        fail(std::current_exception());
    }
    {
        // Workers still waiting for room end once they see stop.
        const std::lock_guard<std::mutex> hold(lock);
        stop = true;
        freed.notify_all();
    }
    for (std::thread& w : workers) w.join();
    if (first) std::rethrow_exception(first);
}

}  // namespace kestrix
