#ifndef PROCESSMEMORY_H
#define PROCESSMEMORY_H

#include <QtGlobal>

// This process's memory as the system counts it, in bytes; -1 when unknown.
namespace ProcessMemory {

// Whether resident memory shows a leak. Under a sanitizer freed memory waits
// in its quarantine, so resident memory grows by design; LeakSanitizer
// checks for leaks at the end instead.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kResidentTellsLeaks = false;
#else
constexpr bool kResidentTellsLeaks = true;
#endif

// Resident now.
qint64 residentBytes();
// The most that was resident at any time so far.
qint64 peakResidentBytes();

} // namespace ProcessMemory

#endif // PROCESSMEMORY_H
