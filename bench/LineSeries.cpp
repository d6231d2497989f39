/*
 * Times request cycles and keeps a time only if the request succeeded and its frames had the same
 * lengths as in the first cycle. The emulator's record of exchanges is taken after each cycle, so
 * that it can be held against that cycle alone.
 */
#include "LineSeries.h"

#include <QElapsedTimer>

#include "BenchLink.h"
#include "BenchClock.h"
#include "DrvStatus.h"

namespace {
bool sameFrames(const QVector<Exchange> &a, const QVector<Exchange> &b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (a.at(i).request != b.at(i).request || a.at(i).reply != b.at(i).reply)
            return false;
    }
    return true;
}

bool succeeded(const Cycle &cycle)
{
    return cycle.answered && cycle.status == Status_Ok;
}
} // namespace

QVector<LineSeries> measureLine(BenchLink &link, BenchEmulator &emulator,
                                const QList<BenchRequest> &requests, const RoundLimit &limit)
{
    QVector<LineSeries> all;
    // Drops exchanges from before, which would otherwise be counted to the first request.
    emulator.takeExchanges();
    for (const BenchRequest &request : requests) {
        LineSeries series;
        series.request = request;
        if (!succeeded(link.cycle(request)))
            ++series.errors;
        series.exchanges = emulator.takeExchanges();
        all.append(series);
    }
    QElapsedTimer timer;
    timer.start();
    // The budget is checked only between rounds, so a round once begun is finished and every
    // request gets equally many tries.
    for (int round = 0; round < limit.rounds && timer.elapsed() < limit.budget_ms; ++round) {
        for (LineSeries &series : all) {
            const Cycle cycle = link.cycle(series.request);
            const bool frames_match = sameFrames(emulator.takeExchanges(), series.exchanges);
            if (succeeded(cycle) && frames_match)
                series.cycle_ms.append(double(cycle.ns) / kNsPerMs);
            else
                ++series.errors;
        }
    }
    return all;
}
