#ifndef BENCH_SECTIONCONTEXT_H
#define BENCH_SECTIONCONTEXT_H

#include <QString>

class DriverPlugin;

// What every measuring section works with: the loaded plug-in, the emulator
// and libmodbus server programs, and whether the reduced set was asked for.
struct SectionContext
{
    const DriverPlugin *plugin = nullptr;
    QString emulator;
    QString modbus_server;   // the libmodbus server program (may not exist)
    bool quick = false;
    QString nodered;         // where Node-RED is installed (may be empty)
};

#endif // BENCH_SECTIONCONTEXT_H
