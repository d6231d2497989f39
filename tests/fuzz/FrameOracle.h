#ifndef FRAMEORACLE_H
#define FRAMEORACLE_H

#include <QByteArray>
#include <QString>

// The frame rules written out a second time, plainly and apart from the
// driver, so that the fuzz targets can judge what the driver sent and accepted.
namespace FrameOracle {

// The longest request of the protocol (a write of 255 bytes) and the longest
// reply (to a read of 255 bytes): no field holds more.
constexpr int kLongestRequest = 14 + 2 * 255;
constexpr int kLongestReply = 10 + 2 * 255;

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

// One request frame as the protocol lays it out, or why there can be none.
struct Frame
{
    int refusal = 0;      // 0, or the status of a request no frame can carry
    QByteArray head;      // station, command, address and count fields after STX
    QByteArray data;      // the data field of a write: two hex digits a byte
    int length = 0;       // bytes of the whole frame
    int reply_length = 0; // bytes of its reply
};
// The frame of one transaction: station 0-255 in two hex digits, address
// 0-0xFFFF in four, byte count 0-255 in two; SM and SD numbered from 9000; a
// write's data bits packed eight a byte (any non-zero value sets one), or its
// words' bytes, zeros where the host's data ends.
Frame frame(int direction, const QString &device, int address, int count, int station,
            const QByteArray &data);
// Whether a write of count bits from address goes out as a read of the bytes
// that hold them and a write of those bytes; start and bits then cover them.
bool widened(int direction, const QString &device, int address, int count, qint64 &start, qint64 &bits);
// The reply length a request frame calls for (10 + 2 x count for a read, else 10).
int replyLength(const QByteArray &request);
// Whether a reply names the station (two hex digits, either case) and the command given.
bool answers(const QByteArray &reply, int station, const QByteArray &command);

} // namespace FrameOracle

#endif // FRAMEORACLE_H
