#ifndef BENCH_SIMULATIONSECTION_H
#define BENCH_SIMULATIONSECTION_H

#include <QList>
#include <QString>

#include "Figure.h"
#include "SectionContext.h"

// A link-less driver answering reads from its simulated memory: through
// queued signals with the driver in a worker thread, and in one thread with
// direct connections; each against a bare signal round trip of the same
// argument types, measured in alternation with it.
QList<Figure> simulationFigures(const SectionContext &context, QString *error);

#endif // BENCH_SIMULATIONSECTION_H
