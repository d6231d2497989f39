#ifndef BENCH_SIDEBYSIDESECTION_H
#define BENCH_SIDEBYSIDESECTION_H

#include <QList>
#include <QString>

#include "Figure.h"
#include "SectionContext.h"

// The driver with the length-driven reply wait against libmodbus over TCP on
// 127.0.0.1, each against its own far end (the emulator for the driver, a
// libmodbus server for libmodbus), measured in turns: libmodbus's read of 2
// registers (call to return), and the driver's read of 2 words (emit to
// SigResponse) in the thread of its link and emitted from a host thread to
// the driver's worker thread. The driver's figures are ratios to libmodbus's median.
QList<Figure> sideBySideFigures(const SectionContext &context, QString *error);

#endif // BENCH_SIDEBYSIDESECTION_H
