#ifndef BENCH_LINKSSECTION_H
#define BENCH_LINKSSECTION_H

#include <QList>
#include <QString>

#include "Figure.h"
#include "SectionContext.h"

// links driver objects of the plug-in, each on its own TCP link and worker
// thread, all polling one emulator: the aggregate request rate, and the
// resident memory they added, per driver object.
QList<Figure> linksFigures(const SectionContext &context, int links, QString *error);

// The scaling figure: the aggregate rate of N links against N times the rate
// of one, from the rate figures of one run.
QList<Figure> linksScalingFigures(const QList<Figure> &figures);

#endif // BENCH_LINKSSECTION_H
