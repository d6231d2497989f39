#ifndef BENCH_SCALESECTION_H
#define BENCH_SCALESECTION_H

#include <QList>
#include <QString>

#include "Figure.h"
#include "SectionContext.h"

// The gateway at plant scale (and Node-RED beside it, where it is wanted):
// load "saturated" polls links x 1,024 tags as fast as the PLCs answer,
// "steady" about 100,000 tags a second with 1 % of the values changing each
// second, "changes" 10,000 changed values a second on one link polled every
// 10 ms. Every figure is computed from the contestant's own counters, /proc
// and the bench's timings of the same run; "smoke" is the saturated load on
// links links, short, for the test that the section runs.
QList<Figure> scaleFigures(const SectionContext &context, const QString &load, int links, const QString &contestant,
                           QString *error);

// The gateway's tag reads a second per core over Node-RED's, load by load,
// where both were measured in this run.
QList<Figure> scaleComparisonFigures(const QList<Figure> &figures);

#endif // BENCH_SCALESECTION_H
