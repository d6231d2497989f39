#ifndef BENCH_CPUOPERATIONS_H
#define BENCH_CPUOPERATIONS_H

#include <QByteArray>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

#include "DrvEthernet.h"
#include "HostRecords.h"

class CpuProbe;

// One operation of the driver, run once per call of body.
struct CpuOperation
{
    const char *name;
    std::function<bool()> body;   // false when the operation did not succeed
};

// The operations measured per frame, with the frames and records they work
// on prepared once, as a host and a PLC would supply them.
class CpuOperations
{
public:
    CpuOperations();
    ~CpuOperations();
    CpuOperations(const CpuOperations &) = delete;
    CpuOperations &operator=(const CpuOperations &) = delete;

    const std::vector<CpuOperation> &all() const { return operations_; }

private:
    bool composeAndParse(int words, const QByteArray &reply);
    bool checksum();
    bool unitFilter();

    DrvEthernet link_;   // never connected: the probe only needs a link to be bound
    std::unique_ptr<CpuProbe> probe_;
    QString device_;
    QByteArray reply2_;
    QByteArray reply64_;
    QByteArray frame270_;
    QStringList units_;
    QSharedPointer<AddrData> record_;
    std::vector<CpuOperation> operations_;
};

#endif // BENCH_CPUOPERATIONS_H
