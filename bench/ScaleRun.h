#ifndef BENCH_SCALERUN_H
#define BENCH_SCALERUN_H

#include <QString>

#include "ScaleLoad.h"
#include "ScaleMeasurement.h"
#include "ScaleParties.h"

// One load against one contestant: the far ends on processors of their own
// where the machine has enough (the bench, the broker and the contestant on
// the others), a mosquitto broker, the bench's subscriber; then changes of
// PLC memory and set messages at the load's rates while the contestant's
// counters, processor time and memory are read at the start and the end of
// the window.
class ScaleRun
{
public:
    ScaleRun(const ScaleLoad &load, ScaleFarEnds &plcs, ScaleContestant &contestant)
        : load_(load), plcs_(plcs), contestant_(contestant)
    {
    }

    bool run(ScaleMeasurement *measurement, QString *error);

private:
    ScaleLoad load_;
    ScaleFarEnds &plcs_;
    ScaleContestant &contestant_;
};

#endif // BENCH_SCALERUN_H
