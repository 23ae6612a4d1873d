// Work run on several threads: every part runs once, the pieces of an ordered output arrive
// whole and in order whatever the threads, and a failure reaches the caller.
#include <kestrix/ParallelFor.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace kestrix {
namespace {

// Piece p is the text "p," repeated p % 7 + 1 times, so that pieces differ in size.
void MakePiece(size_t piece, std::string& out) {
    out.clear();
    for (size_t k = 0; k <= piece % 7; ++k) out += std::to_string(piece) + ",";
}

// The pool runs every part once, also for a part that itself runs parts (its calls nest), and
// a part's failure reaches the caller after all the others ended.
TEST(ParallelFor, EveryPartOnceNestedCallsAndFailures) {
    for (const size_t parts : {size_t{1}, size_t{2}, size_t{7}, size_t{64}}) {
        std::vector<std::atomic<int>> runs(parts * 8);
        ParallelFor(parts, [&](size_t p) { ParallelFor(8, [&](size_t q) { ++runs[p * 8 + q]; }); });
        for (size_t i = 0; i < runs.size(); ++i) EXPECT_EQ(runs[i].load(), 1) << parts << " parts, run " << i;
    }
    std::atomic<int> ended{0};
    try {
        ParallelFor(16, [&](size_t p) {
            if (p == 5) throw std::runtime_error("part 5 failed");
            ++ended;
        });
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "part 5 failed");
    }
    EXPECT_EQ(ended.load(), 15);
}

// Once the pool's threads are ended, work still runs, every part once, all on the calling
// thread. In a process of its own, since the pool is the process's.
TEST(ParallelFor, AfterTheThreadsEndWorkRunsOnTheCaller) {
    const auto run = [] {
        std::atomic<int> parts{0};
        ParallelFor(8, [&](size_t) { ++parts; });  // the threads start
        EndWorkThreads();
        const std::thread::id caller = std::this_thread::get_id();
        std::atomic<int> elsewhere{0};
        ParallelFor(8, [&](size_t) {
            ++parts;
            if (std::this_thread::get_id() != caller) ++elsewhere;
        });
        std::_Exit(parts == 16 && elsewhere == 0 ? 0 : 1);
    };
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}

TEST(ParallelOrdered, PiecesArriveInOrderWhateverTheThreads) {
    for (const size_t threads : {size_t{0}, size_t{1}, size_t{3}, size_t{16}}) {
        for (const size_t count : {size_t{0}, size_t{1}, size_t{2}, size_t{1000}}) {
            std::string expected, got;
            for (size_t p = 0; p < count; ++p) {
                std::string one;
                MakePiece(p, one);
                expected += one;
            }
            ParallelOrdered<std::string>(count, threads, MakePiece, [&](const std::string& piece) { got += piece; });
            EXPECT_EQ(got, expected) << threads << " threads, " << count << " pieces";
        }
    }
}

TEST(ParallelOrdered, AFailureStopsTheWorkAndReachesTheCaller) {
    struct Case {
        const char* what;
        bool inMake;
    };
    for (const Case c : {Case{"make", true}, Case{"take", false}}) {
        size_t taken = 0;
        const auto make = [&](size_t piece, std::string& out) {
            if (c.inMake && piece == 500) throw std::runtime_error("make failed");
            MakePiece(piece, out);
        };
        const auto take = [&](const std::string&) {
            if (!c.inMake && taken == 500) throw std::runtime_error("take failed");
            ++taken;
        };
        try {
            ParallelOrdered<std::string>(100000, 8, make, take);
            ADD_FAILURE() << c.what << ": no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), std::string(c.what) + " failed");
        }
        // Nothing past the failed piece is handed over.
        EXPECT_LE(taken, 500u) << c.what;
    }
}

}  // namespace
}  // namespace kestrix
