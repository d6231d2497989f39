#ifndef BENCH_WAITINGSECTION_H
#define BENCH_WAITINGSECTION_H

#include <QList>
#include <QString>

#include "Figure.h"
#include "SectionContext.h"

// What a link costs while its driver waits for a reply that never comes: 64
// driver objects, each on its own TCP link and worker thread, each waiting
// out a 10 s budget against a PLC that answers nothing. The CPU time all of
// them use together, as a share of one core, and how long each wait takes
// to end once its stop flag is set. reply_wait is the link parameter.
QList<Figure> waitingFigures(const SectionContext &context, const QString &reply_wait, QString *error);

#endif // BENCH_WAITINGSECTION_H
