#ifndef FAULTCASES_H
#define FAULTCASES_H

#include <QByteArray>
#include <QList>
#include <QStringList>

#include "EmulatedLink.h"

// The host operations the fault tests put through a faulty PLC, each with the
// PLC memory it works on before and after it has been carried out.
struct Operation
{
    const char *label;
    HostRequest request;
    const char *commands;        // the commands of its frames, e.g. "51 61"
    int faulted_frame;           // which of its frames meets the fault (0 or 1)
    int area;                    // first PLC byte address it touches
    QByteArray before;           // the bytes there as preloaded
    QByteArray after;            // the bytes there once it succeeded
    QByteArray read_values;      // what a read hands back
};

namespace FaultCases {

// Read bits, read words, write words, single-bit write, and a widened bit
// write met by the fault in its read half and in its write half.
const QList<Operation> &operations();
// The emulator's --set options for the preloaded bytes of every operation.
QStringList preload();
// A read of the operation's area, and the values it gives for the area's bytes.
HostRequest checkRead(const Operation &operation);
QByteArray checkValues(const Operation &operation, const QByteArray &area_bytes);
// The reply the PLC sends to frame n of the operation (station 1, error field 00).
QByteArray reply(const Operation &operation, int frame);
// Whether a checksum written in lower case differs from the right one.
bool checksumHasLetter(const QByteArray &frame);

} // namespace FaultCases

#endif // FAULTCASES_H
