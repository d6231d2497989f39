#ifndef FRAMEORACLE_H
#define FRAMEORACLE_H

#include <QByteArray>
#include <QString>

// The frame rules written out a second time, plainly and apart from the
// driver, so that the fuzz targets can judge what the driver accepted.
namespace FrameOracle {

// Kind of a device name: 1 bit, 2 word, 3 double word, 0 none.
int kind(const QString &device);
// A name from a fixed list of the fourteen devices and some that are none.
QString deviceName(int pick);
// STX first, ETX three from the end, and the modulo-256 sum of the bytes
// between them (ETX included) in upper-case hex as the last two.
bool sealed(const QByteArray &frame);
// Puts STX, ETX and the right checksum into a frame of at least 3 bytes.
void seal(QByteArray &frame);
// The error field (offsets 5 and 6) stands for success.
bool errorFieldOk(const QByteArray &reply);
// The data bytes of a read reply: hex pairs from offset 7 up to ETX.
QByteArray dataBytes(const QByteArray &reply);

// The values a read reply that checked out hands back: one byte per bit from
// bit address % 8 on, at most count of them, or the data bytes of a word reply.
QByteArray readValues(const QString &device, int address, int count, const QByteArray &reply);
// A status the VigorVH driver may report (never Function_Not_Supported or -1).
bool driverStatus(int status);

} // namespace FrameOracle

#endif // FRAMEORACLE_H
