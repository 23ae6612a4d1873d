#include <kestrix/ParallelFor.h>

#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <thread>

namespace kestrix {

size_t HardwareThreads() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<size_t>(n);
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

namespace detail {

namespace {

// The threads that run the parts of ParallelFor calls, kept for the process's life so that
// a call does not pay for starting its threads. Made once and never destroyed: its threads
// wait on it until the process ends.
class CWorkPool {
public:
    static CWorkPool& Shared() {
        static CWorkPool* const pool = new CWorkPool;
        return *pool;
    }

    void Submit(ParallelJob& job) {
        const size_t helpers = job.parts - 1;
        std::unique_lock<std::mutex> hold(lock_);
        // Once retired, no thread takes new work, even one not yet ended: the caller runs
        // every part.
        if (retired_) return;
        Grow(std::min(helpers, most_));
        if (started_ == 0) return;  // no thread: the caller runs every part
        jobs_.push_back(&job);
        hold.unlock();
        for (size_t i = 0; i < std::min(helpers, started_); ++i) wake_.notify_one();
    }

    // The job's parts are all claimed: it leaves the queue (a thread may have taken it out).
    void Withdraw(ParallelJob& job) {
        const std::lock_guard<std::mutex> hold(lock_);
        const auto it = std::find(jobs_.begin(), jobs_.end(), &job);
        if (it != jobs_.end()) jobs_.erase(it);
    }

    void WaitFor(ParallelJob& job) {
        std::unique_lock<std::mutex> hold(lock_);
        ended_.wait(hold, [&] { return job.left.load() == 0; });
    }

    void Ended() {
        const std::lock_guard<std::mutex> hold(lock_);
        ended_.notify_all();
    }

    // Ends the threads once the work queued has been taken; none start after.
    void Retire() {
        {
            const std::lock_guard<std::mutex> hold(lock_);
            retired_ = true;
        }
        wake_.notify_all();
    }

private:
    CWorkPool() : most_(std::min<size_t>(HardwareThreads(), 32) - 1) {}

    // Starts threads up to want while they start; called with lock_ held.
    void Grow(size_t want) {
        while (started_ < want && !failed_) {
            try {
                std::thread([this] { Serve(); }).detach();
                ++started_;
            } catch (const std::exception&) {
                failed_ = true;  // the threads already started, and the callers, do the work
            }
        }
    }

    void Serve() {
        std::unique_lock<std::mutex> hold(lock_);
        for (;;) {
            wake_.wait(hold, [&] { return retired_ || !jobs_.empty(); });
            // Retired: the work left queued is the callers', which run the parts no thread
            // has claimed.
            if (retired_ || jobs_.empty()) {
                --started_;
                return;
            }
            ParallelJob& job = *jobs_.front();
            const size_t part = job.next.fetch_add(1);
            if (part >= job.parts) {
                jobs_.pop_front();
                continue;
            }
            hold.unlock();
            Run(job, part);
            hold.lock();
        }
    }

    std::mutex lock_;
    std::condition_variable wake_, ended_;
    std::deque<ParallelJob*> jobs_;
    size_t started_ = 0;
    const size_t most_;
    bool failed_ = false;
    bool retired_ = false;

public:
    static void Run(ParallelJob& job, size_t part) {
        try {
            job.run(job.work, part);
        } catch (...) {
            const std::lock_guard<std::mutex> hold(job.failure);
            if (!job.first) job.first = std::current_exception();
        }
        // The last part to end wakes the caller; the job is not touched after the count.
        if (job.left.fetch_sub(1) == 1) Shared().Ended();
    }
};

}  // namespace

void RunJob(ParallelJob& job) {
    CWorkPool& pool = CWorkPool::Shared();
    pool.Submit(job);
    CWorkPool::Run(job, 0);
    for (size_t part; (part = job.next.fetch_add(1)) < job.parts;) CWorkPool::Run(job, part);
    pool.Withdraw(job);
    pool.WaitFor(job);
    if (job.first) std::rethrow_exception(job.first);
}

}  // namespace detail

void EndWorkThreads() { detail::CWorkPool::Shared().Retire(); }

namespace {

size_t ThreadCountFor(size_t n, size_t minItems, size_t most) {
    if (n < minItems) return 1;
    return std::clamp<size_t>(HardwareThreads(), 1, most);
}

}  // namespace

size_t ThreadsFor(ThreadedWork work, size_t n) {
    switch (work) {
        case ThreadedWork::TableRows: return ThreadCountFor(n, 65536, 8);
        case ThreadedWork::DemangledNames: return ThreadCountFor(n, 4096, 8);
        case ThreadedWork::CopiedRows: return ThreadCountFor(n, 16384, 32);
        case ThreadedWork::SymbolStrings: return ThreadCountFor(n, 65536, 2);
        case ThreadedWork::LoadedObjects: return ThreadCountFor(n, 24, 4);
        case ThreadedWork::SearchedLibraries: return ThreadCountFor(n, 4, 2);
    }
    return 1;
}

}  // namespace kestrix
