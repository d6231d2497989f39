#ifndef BENCH_CPUPROBE_H
#define BENCH_CPUPROBE_H

#include "VigorVH.h"

class DrvEthernet;

// The driver object for what the codec does not cover: the unit filter of
// its read slot. A request that the filter admits ends at once, so that the
// filter is all a request slot does besides its lock and its response.
class CpuProbe : public VigorVH
{
public:
    explicit CpuProbe(DrvEthernet *link) : VigorVH(QStringLiteral("probe"), nullptr, link) {}

    using DriverBasic::SlotGetValuesByteArray;

    void ExecuteRequest(int, const QString &, int, int, QByteArray &, int, int, int) override
    {
        last_status_ = 0;
    }
    int lastStatus() const { return last_status_; }
};

#endif // BENCH_CPUPROBE_H
