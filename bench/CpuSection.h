#ifndef BENCH_CPUSECTION_H
#define BENCH_CPUSECTION_H

#include <QList>
#include <QString>

#include "Figure.h"

// Where the CPU figures come from: the Google Benchmark program, and
// valgrind for the instruction counts (either may be missing).
struct CpuTools
{
    QString program;    // vigorvh-bench-cpu
    QString valgrind;
    bool quick = false;
};

// Nanoseconds per operation (median of repetitions) from Google Benchmark,
// and instructions per operation counted by callgrind.
QList<Figure> cpuFigures(const CpuTools &tools);

#endif // BENCH_CPUSECTION_H
