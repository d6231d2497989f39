// CPU cost of the driver's per-frame work. Without options a Google Benchmark
// run (its own --benchmark_... options apply). With --instructions N each
// operation runs N times between two callgrind client requests, so that
// valgrind --tool=callgrind counts the instructions of exactly N operations
// in a dump named after the operation.
#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define BENCH_HAVE_CALLGRIND 1
#endif

#include "CpuOperations.h"

namespace {
constexpr int kWarmup = 1000;

int countInstructions(const CpuOperations &operations, long count)
{
#ifdef BENCH_HAVE_CALLGRIND
    for (const CpuOperation &operation : operations.all()) {
        for (int i = 0; i < kWarmup; ++i)
            operation.body();
        CALLGRIND_ZERO_STATS;
        bool ok = true;
        for (long i = 0; i < count; ++i)
            ok = operation.body() && ok;
        CALLGRIND_DUMP_STATS_AT(operation.name);
        if (!ok) {
            std::fprintf(stderr, "vigorvh-bench-cpu: %s failed\n", operation.name);
            return 1;
        }
    }
    return 0;
#else
    (void)operations;
    (void)count;
    std::fprintf(stderr, "vigorvh-bench-cpu: built without valgrind/callgrind.h\n");
    return 2;
#endif
}

void registerAll(const CpuOperations &operations)
{
    for (const CpuOperation &operation : operations.all()) {
        const CpuOperation *op = &operation;
        benchmark::RegisterBenchmark(operation.name, [op](benchmark::State &state) {
            if (!op->body()) {
                state.SkipWithError("the operation did not succeed");
                return;
            }
            for (auto _ : state)
                benchmark::DoNotOptimize(op->body());
        });
    }
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    CpuOperations operations;
    if (argc == 3 && std::strcmp(argv[1], "--instructions") == 0)
        return countInstructions(operations, std::strtol(argv[2], nullptr, 10));
    registerAll(operations);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
