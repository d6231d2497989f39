#ifndef BENCH_LINESECTIONS_H
#define BENCH_LINESECTIONS_H

#include <QList>
#include <QString>

#include "Figure.h"
#include "SectionContext.h"

// Request cycles of the plug-in on a serial line paced by the emulator at
// baud bit/s 8N1, against the line time of the frames exchanged, with the
// driver's timing as constructed and after SigUpdateDrvSerial.
QList<Figure> serialFigures(const SectionContext &context, qint32 baud, QString *error);

// Request cycles of the plug-in over TCP on 127.0.0.1, less the waits the
// reply-wait rules prescribe for the frames; then the length-driven reply
// wait side by side with libmodbus.
QList<Figure> tcpFigures(const SectionContext &context, QString *error);

#endif // BENCH_LINESECTIONS_H
