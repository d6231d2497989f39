#ifndef PROCESSMEMORY_H
#define PROCESSMEMORY_H

#include <QtGlobal>

// This process's memory as the system counts it, in bytes; -1 when unknown.
namespace ProcessMemory {

// Resident now.
qint64 residentBytes();
// The most that was resident at any time so far.
qint64 peakResidentBytes();

} // namespace ProcessMemory

#endif // PROCESSMEMORY_H
