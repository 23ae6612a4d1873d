#pragma once

#include <algorithm>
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

// The hardware threads this process may run on (its CPU affinity, so a process bound to a
// few CPUs does not start more threads than it can run), at least one.
size_t HardwareThreads();

// How many threads work over n items: one below minItems, else HardwareThreads(),
// at most eight (more gain nothing on tables of this size and cost memory).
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

// Makes pieces [0, count) on up to `threads` threads (the calling one among them),
// make(piece, buffer) filling a buffer of a small ring, and hands each buffer to
// take(buffer) in piece order, one call at a time: the thread that makes the piece that is
// due hands it over, with those made before it that follow, so no thread waits to be woken
// for it. A long output is so made in parallel but held only a ring's worth at a time; a
// thread waits only while the ring is full. The first exception make or take raises stops
// the work and is raised again here once every thread has ended.
template <class Buffer, class Make, class Take>
void ParallelOrdered(size_t count, size_t threads, const Make& make, const Take& take) {
    constexpr size_t kOwn = 4;  // buffers a thread makes pieces in
    struct Own {
        Buffer buffer;
        bool pending = false;  // made and not yet handed over
    };
    struct Slot {
        Own* own = nullptr;
        size_t piece = SIZE_MAX;  // the piece own holds once made
    };
    threads = std::max<size_t>(1, std::min(threads, count));
    // At most kOwn pieces a thread are between claimed and handed over, so piece p has slot
    // p % slots to itself.
    const size_t slots = kOwn * threads;
    std::vector<Slot> ring(slots);
    std::mutex lock;
    std::condition_variable changed;
    size_t next = 0, taken = 0, waiting = 0;
    bool handing = false, stop = false;
    std::exception_ptr first;
    const auto wait = [&](std::unique_lock<std::mutex>& hold, const auto& ready) {
        ++waiting;
        changed.wait(hold, ready);
        --waiting;
    };
    const auto work = [&] {
        Own own[kOwn];
        const auto free = [&]() -> Own* {
            for (Own& o : own)
                if (!o.pending) return &o;
            return nullptr;
        };
        const auto allHanded = [&] { return std::none_of(std::begin(own), std::end(own), [](const Own& o) { return o.pending; }); };
        bool mineToHand = false;
        std::unique_lock<std::mutex> hold(lock);
        try {
            while (!stop && next < count) {
                Own* mine = free();
                if (!mine) {
                    wait(hold, [&] { return stop || free() != nullptr; });
                    continue;
                }
                const size_t piece = next++;
                mine->pending = true;
                hold.unlock();
                make(piece, mine->buffer);
                hold.lock();
                ring[piece % slots] = {mine, piece};
                if (handing) continue;  // the thread handing over takes this one too when due
                handing = mineToHand = true;
                while (!stop && taken < count && ring[taken % slots].piece == taken) {
                    Own* due = ring[taken % slots].own;
                    hold.unlock();
                    take(due->buffer);
                    hold.lock();
                    due->pending = false;
                    ++taken;
                    if (waiting > 0) changed.notify_all();
                }
                handing = mineToHand = false;
                if (waiting > 0) changed.notify_all();
            }
        } catch (...) {
            if (!hold.owns_lock()) hold.lock();
            if (!first) first = std::current_exception();
            stop = true;
            if (mineToHand) handing = false;
            changed.notify_all();
        }
        // The buffers live on this thread's stack: it ends once none is left to hand over, or,
        // after a failure, once no thread is handing one over.
        wait(hold, [&] { return allHanded() || (stop && !handing); });
    };
    std::vector<std::thread> workers;
    try {
        workers.reserve(threads - 1);
        for (size_t t = 1; t < threads; ++t) workers.emplace_back(work);
    } catch (const std::exception&) {
        // The threads that started, and this one, do the work.
    }
    work();
    for (std::thread& w : workers) w.join();
    if (first) std::rethrow_exception(first);
}

}  // namespace kestrix
