#ifndef TESTFRAMES_H
#define TESTFRAMES_H

#include <QByteArray>

// Request frames for the tests, built here on their own: STX, body, ETX and
// the modulo-256 sum of body and ETX as two upper-case hex digits.
inline QByteArray vhFrame(const QByteArray &body)
{
    unsigned sum = 0x03;
    for (char c : body)
        sum += static_cast<unsigned char>(c);
    return '\x02' + body + '\x03' + QByteArray::number(sum & 0xFF, 16).toUpper().rightJustified(2, '0');
}

// The worked example: reading D 100 and D 101 (bytes 0x1CC8 to 0x1CCB) of
// station 1, and the reply that carries the bytes 34 12 78 56.
const QByteArray kExample1("\x02" "01511CC804" "\x03" "1D");
const QByteArray kExample2("\x02" "0151" "00" "34127856" "\x03" "CE");
// The reply to kExample1 from memory that was never written.
const QByteArray kZeroReply("\x02" "0151" "00" "00000000" "\x03" "AA");

#endif // TESTFRAMES_H
