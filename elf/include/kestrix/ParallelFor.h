#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <vector>

namespace kestrix {

// The hardware threads this process may run on (its CPU affinity, so a process bound to a
// few CPUs does not start more threads than it can run), at least one.
size_t HardwareThreads();

// The kinds of work that run on several threads, for the one policy below.
enum class ThreadedWork {
    TableRows,          // sorting, filtering or checking the rows of a table
    DemangledNames,     // demangling a table's names
    CopiedRows,         // the text of a copied table
    SymbolStrings,      // a symbol table's strings read beside its entries (two threads)
    LoadedObjects,      // the binding's work over the loaded objects
    SearchedLibraries,  // the file's tables read beside the dependency search, by its needs
};

// How many threads a piece of work of n items runs on: one below the work's size, else
// HardwareThreads(), at most the work's most. Below that size a thread gains nothing over
// the calling one, and past that many more gain nothing on work of that kind and cost memory:
//   TableRows          from 65,536 rows, up to 8 threads
//   DemangledNames     from 4,096 names, up to 8
//   CopiedRows         from 16,384 rows, up to 32
//   SymbolStrings      from 65,536 entries, 2
//   LoadedObjects      from 24 objects, up to 4: the work is mostly first reads of mapped
//                      pages and of fresh memory, and more threads faulting pages at once
//                      wait on each other for the address space's lock
//   SearchedLibraries  from 4 needs, 2 (the search's and one reading the file's tables)
size_t ThreadsFor(ThreadedWork work, size_t n);

// Ends the threads of the pool: those waiting end at once, the others once the work they
// have taken is done, and no thread starts after, so later work runs on the calling thread.
// For a process about to end: its end then waits for no thread to be woken.
void EndWorkThreads();

namespace detail {

// One call of ParallelFor as the threads of the pool see it.
struct ParallelJob {
    void (*run)(const void* work, size_t part);
    const void* work;
    size_t parts;
    std::atomic<size_t> next{1};  // the next part to claim; part 0 is the caller's
    std::atomic<size_t> left{0};  // parts not yet ended
    std::mutex failure;
    std::exception_ptr first;
};

// Runs every part of job, part 0 and those no thread of the pool claims on the calling thread,
// and returns when all have ended, raising the first exception a part raised.
void RunJob(ParallelJob& job);

}  // namespace detail

// Runs work(part) for every part in [0, parts) and returns when all have ended. Part 0 runs
// on the calling thread, the others on the threads of a pool the process keeps (started as
// first needed, one fewer than HardwareThreads at most), and any part no thread of the pool
// has taken when the calling thread is done with its own runs there too: parts must not wait
// for each other. The first exception any part raises is raised again here once all have
// ended, so a bad_alloc in a worker reaches the caller instead of ending the program.
template <class Work>
void ParallelFor(size_t parts, const Work& work) {
    if (parts == 0) return;
    if (parts == 1) {
        work(size_t{0});
        return;
    }
    detail::ParallelJob job;
    job.run = [](const void* w, size_t part) { (*static_cast<const Work*>(w))(part); };
    job.work = &work;
    job.parts = parts;
    job.left = parts;
    detail::RunJob(job);
}

// ParallelFor over [0, n) cut into parts equal ranges: work(part, from, to).
template <class Work>
void ParallelRanges(size_t n, size_t parts, const Work& work) {
    ParallelFor(parts, [&](size_t part) { work(part, n * part / parts, n * (part + 1) / parts); });
}

// ParallelFor with the parts taking turns over [0, n) in runs of `run` items: work(part, from,
// to) for every run a part takes, so that a thread slowed by other work on its CPU holds the
// others up by one run at most.
template <class Work>
void ParallelRuns(size_t n, size_t run, size_t parts, const Work& work) {
    std::atomic<size_t> next{0};
    ParallelFor(parts, [&](size_t part) {
        for (size_t from; (from = next.fetch_add(run, std::memory_order_relaxed)) < n;)
            work(part, from, std::min(n, from + run));
    });
}

// Makes pieces [0, count) on up to `threads` threads (the calling one among them, the
// others ParallelFor's), make(piece, buffer) filling one of the few buffers the thread owns,
// and hands each buffer to take(buffer) in piece order, one call at a time: the thread that
// makes the piece that is due hands it over, with those made before it that follow, so no
// thread waits to be woken for it. A long output is so made in parallel, held a few pieces a
// thread at a time in buffers that stay in their thread's cache; a thread waits only while
// all its buffers wait to be handed over. The first exception make or take raises stops the
// work and is raised again here once every thread has ended.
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
    // A thread waits only for pieces other threads have claimed and are making, so the
    // parts may run on the pool; a part started after the pieces ran out ends at once.
    ParallelFor(threads, [&](size_t) { work(); });
    if (first) std::rethrow_exception(first);
}

}  // namespace kestrix
