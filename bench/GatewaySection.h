#ifndef BENCH_GATEWAYSECTION_H
#define BENCH_GATEWAYSECTION_H

#include <QList>
#include <QString>

#include "Figure.h"
#include "SectionContext.h"

// vigorvh-gateway as a process (the one built beside the bench, with the
// plug-in built beside it): 8 links of 16 tags each against 8
// emulators over TCP, publishing every poll to a mosquitto broker. Tags
// published per second, and the latency from a change of PLC memory to the
// MQTT message that carries it, with the tags spread out (a read a tag) and
// adjacent (one read a link). reply_wait is "prescribed" or "length".
QList<Figure> gatewayFigures(const SectionContext &context, const QString &reply_wait, QString *error);

#endif // BENCH_GATEWAYSECTION_H
