#ifndef EMULATOR_PLCENGINE_H
#define EMULATOR_PLCENGINE_H

#include <QByteArray>
#include <QtGlobal>

#include "ReplyPlan.h"

class FaultInjector;
class MemoryImage;
struct PlcRequest;

// The PLC itself, whatever the link: carries out one request frame on the
// memory image and plans its reply, faults included. Requests are numbered
// over the whole run, whichever connection they come from.
class PlcEngine
{
public:
    PlcEngine(MemoryImage &memory, const FaultInjector &faults);

    // False when the frame cannot be parsed at all; it is then skipped
    // without a reply and not counted.
    bool answer(const QByteArray &frame, ReplyPlan *plan);
    qint64 requestCount() const { return requests_; }

private:
    ReplyContent carryOut(const PlcRequest &request);

    MemoryImage &memory_;
    const FaultInjector &faults_;
    qint64 requests_ = 0;
};

#endif // EMULATOR_PLCENGINE_H
