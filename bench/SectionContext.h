#ifndef BENCH_SECTIONCONTEXT_H
#define BENCH_SECTIONCONTEXT_H

#include <QString>

class DriverPlugin;

// What every measuring section works with: the loaded plug-in, the emulator
// program, and whether the reduced set was asked for.
struct SectionContext
{
    const DriverPlugin *plugin = nullptr;
    QString emulator;
    bool quick = false;
};

#endif // BENCH_SECTIONCONTEXT_H
