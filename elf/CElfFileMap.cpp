#include "CElfFileMap.h"

#include <atomic>
#include <csignal>
#include <mutex>

#include <sys/mman.h>
#include <unistd.h>

namespace kestrix {

namespace {

// The mapped ranges, for the handler: a slot is free when its start is 0. Slots are taken
// under a lock and read by the handler without one.
constexpr int kSlots = 256;
std::atomic<uintptr_t> rangeStart[kSlots];
std::atomic<uintptr_t> rangeEnd[kSlots];
std::mutex slotLock;

struct sigaction previous;
std::once_flag installed;
std::atomic<bool> enabled{false};
uintptr_t pageMask = ~uintptr_t{4095};

// For a fault inside a mapped range, maps zero pages from the faulting page to the range's
// end and returns, so that the access is made again and reads zeros. Anything else is the
// previous handler's; a default action is taken by restoring it and returning, so that the
// fault happens again without this handler.
void OnBus(int sig, siginfo_t* info, void* context) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr);
    for (int i = 0; i < kSlots; ++i) {
        const uintptr_t start = rangeStart[i].load(std::memory_order_acquire);
        const uintptr_t end = rangeEnd[i].load(std::memory_order_acquire);
        if (start != 0 && at >= start && at < end) {
            const uintptr_t page = at & pageMask;
            if (::mmap(reinterpret_cast<void*>(page), end - page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1,
                       0) != MAP_FAILED)
                return;
            break;
        }
    }
    if (previous.sa_flags & SA_SIGINFO) {
        if (previous.sa_sigaction) return previous.sa_sigaction(sig, info, context);
    } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
        return previous.sa_handler(sig);
    }
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    ::sigaction(SIGBUS, &fallback, nullptr);
}

void Install() {
    pageMask = ~(static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE)) - 1);
    struct sigaction action {};
    action.sa_sigaction = &OnBus;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, &previous);
    enabled.store(true, std::memory_order_release);
}

}  // namespace

void EnableMappedReads() { std::call_once(installed, Install); }

bool MappedReadsEnabled() { return enabled.load(std::memory_order_acquire); }

CElfFileMap::~CElfFileMap() { Unmap(); }

bool CElfFileMap::Map(int fd, int64_t offset, size_t length) {
    Unmap();
    if (fd < 0 || offset < 0 || length == 0 || !enabled.load(std::memory_order_acquire)) return false;
    const int64_t page = ::sysconf(_SC_PAGESIZE);
    const int64_t start = offset / page * page;
    const size_t lead = static_cast<size_t>(offset - start);
    if (length > SIZE_MAX - lead) return false;
    void* base = ::mmap(nullptr, lead + length, PROT_READ, MAP_PRIVATE, fd, static_cast<off_t>(start));
    if (base == MAP_FAILED) return false;
    {
        std::lock_guard<std::mutex> hold(slotLock);
        for (int i = 0; i < kSlots && slot_ < 0; ++i)
            if (rangeStart[i].load(std::memory_order_relaxed) == 0) slot_ = i;
        if (slot_ >= 0) {
            rangeEnd[slot_].store(reinterpret_cast<uintptr_t>(base) + lead + length, std::memory_order_release);
            rangeStart[slot_].store(reinterpret_cast<uintptr_t>(base), std::memory_order_release);
        }
    }
    if (slot_ < 0) {
        ::munmap(base, lead + length);
        return false;
    }
    base_ = base;
    mapped_ = lead + length;
    data_ = static_cast<const uint8_t*>(base) + lead;
    size_ = length;
    return true;
}

void CElfFileMap::Unmap() {
    if (!base_) return;
    {
        std::lock_guard<std::mutex> hold(slotLock);
        rangeStart[slot_].store(0, std::memory_order_release);
        rangeEnd[slot_].store(0, std::memory_order_release);
    }
    ::munmap(base_, mapped_);
    base_ = nullptr;
    data_ = nullptr;
    size_ = mapped_ = 0;
    slot_ = -1;
}

}  // namespace kestrix
