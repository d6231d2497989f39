#ifndef BENCH_LINESERIES_H
#define BENCH_LINESERIES_H

#include <QList>
#include <QVector>

#include "BenchEmulator.h"
#include "BenchRequest.h"

class BenchLink;

// The request cycles of one kind of request on one link, with the exchanges
// the emulator saw for it.
struct LineSeries
{
    BenchRequest request;
    QVector<Exchange> exchanges;   // of the first cycle; every later one must match
    QVector<double> cycle_ms;
    int errors = 0;                // failed requests and cycles whose frames differed
};

// How many rounds to run and how long they may take in all.
struct RoundLimit
{
    int rounds = 0;
    qint64 budget_ms = 0;
};

// One warm-up cycle of each request, then rounds in which each request runs
// once, so that a slow spell of the machine hits all of them alike.
QVector<LineSeries> measureLine(BenchLink &link, BenchEmulator &emulator,
                                const QList<BenchRequest> &requests, const RoundLimit &limit);

#endif // BENCH_LINESERIES_H
