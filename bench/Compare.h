// Ours and a reference timed in turns inside one benchmark, so that both see
// the same machine: on a loaded machine the ratio holds where the times
// themselves wander. Times are the thread's CPU time. The benchmark's Time
// column is ours (manual time); the counters give the reference and the ratio.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace bench {

inline double ThreadSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

class Comparison {
public:
    // Register the benchmark with ->UseManualTime().
    explicit Comparison(benchmark::State& state) : m_state(state) {}
    ~Comparison() {
        if (m_dReference <= 0)
            return;
        m_state.counters["ref"] = benchmark::Counter(m_dReference, benchmark::Counter::kAvgIterations);
        m_state.counters["x_ref"] = m_dOurs / m_dReference;
    }

    template <class F>
    void Reference(F&& f) {
        const double start = ThreadSeconds();
        f();
        m_dReference += ThreadSeconds() - start;
    }

    template <class F>
    void Ours(F&& f) {
        const double start = ThreadSeconds();
        f();
        const double spent = ThreadSeconds() - start;
        m_dOurs += spent;
        m_state.SetIterationTime(spent);
    }

    // CPU seconds spent so far by ours and by the reference.
    double OursSeconds() const { return m_dOurs; }
    double ReferenceSeconds() const { return m_dReference; }

private:
    benchmark::State& m_state;
    double m_dOurs = 0;
    double m_dReference = 0;
};

// Checks that a program's references give what ours gives run before any
// timing: a reference that does less than ours proves nothing. The program's
// main (BENCH_MAIN_CHECKED) fails the run when a check fails; with
// --check_only it checks a few records and times nothing (the tests run it so).
inline bool g_bCheckOnly = false;

inline bool CheckFailed(const std::string& what) {
    std::fprintf(stderr, "reference check failed: %s\n", what.c_str());
    return false;
}

// How many of count records a check goes through.
inline int CheckedRecords(int count) {
    return g_bCheckOnly && count > 4 ? 4 : count;
}

inline bool TakeCheckOnlyFlag(int& argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--check_only") == 0) {
            for (int k = i; k + 1 <= argc; ++k)
                argv[k] = argv[k + 1];
            --argc;
            return true;
        }
    return false;
}

}  // namespace bench

#define BENCH_MAIN_CHECKED(check)                                  \
    int main(int argc, char** argv) {                              \
        bench::g_bCheckOnly = bench::TakeCheckOnlyFlag(argc, argv); \
        benchmark::Initialize(&argc, argv);                        \
        if (!(check)())                                            \
            return 1;                                              \
        if (bench::g_bCheckOnly)                                   \
            return 0;                                              \
        benchmark::RunSpecifiedBenchmarks();                       \
        benchmark::Shutdown();                                     \
        return 0;                                                  \
    }
