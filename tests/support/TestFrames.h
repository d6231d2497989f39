#ifndef TESTFRAMES_H
#define TESTFRAMES_H

#include <QByteArray>

#include <initializer_list>

// What the tests say about frames, written from the wire format on their
// own (they share nothing with the driver's frame code): the request
// direction, byte lists, the checksum and whole frames, and the worked example.

// The direction argument of a request: 0 read, 1 write.
constexpr int kRead = 0;
constexpr int kWrite = 1;

// A byte array written as a list of byte values, for test tables.
inline QByteArray byteList(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

// The modulo-256 sum of bytes as two upper-case hex digits.
inline QByteArray checksumDigits(const QByteArray &bytes)
{
    unsigned sum = 0;
    for (char c : bytes)
        sum += static_cast<unsigned char>(c);
    const char digits[] = {"0123456789ABCDEF"[(sum >> 4) & 0xF], "0123456789ABCDEF"[sum & 0xF]};
    return QByteArray(digits, 2);
}

// A frame: STX, body, ETX and the checksum of body and ETX.
inline QByteArray vhFrame(const QByteArray &body)
{
    const QByteArray closed = body + '\x03';
    return '\x02' + closed + checksumDigits(closed);
}

// The worked example: reading D 100 and D 101 (bytes 0x1CC8 to 0x1CCB) of
// station 1, and the reply that carries the bytes 34 12 78 56.
const QByteArray kExample1("\x02" "01511CC804" "\x03" "1D");
const QByteArray kExample2("\x02" "0151" "00" "34127856" "\x03" "CE");
// The reply to kExample1 from memory that was never written.
const QByteArray kZeroReply("\x02" "0151" "00" "00000000" "\x03" "AA");

#endif // TESTFRAMES_H
