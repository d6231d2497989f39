#ifndef BENCH_RESIDENTSIZE_H
#define BENCH_RESIDENTSIZE_H

#include <QtGlobal>

// Resident size of this process in bytes (0 where it cannot be read).
qint64 residentBytes();

#endif // BENCH_RESIDENTSIZE_H
