/*
 * Builds one hexadecimal write request for consecutive D registers and compares the whole reply
 * with the expected confirmation.
 */
#include "PlcWrites.h"

#include "RawLink.h"
#include "TestFrames.h"

namespace {
constexpr int kD0 = 0x1C00;

QByteArray hex(int value, int digits)
{
    return QByteArray::number(value, 16).toUpper().rightJustified(digits, '0');
}
} // namespace

bool writeDWords(RawLink &plc, int number, const QVector<int> &values)
{
    // D10 = 258 gives address 1C14 (0x1C00 + 20), byte count 02 and data 0201.
    QByteArray body = QByteArray("0161") + hex(kD0 + 2 * number, 4) + hex(2 * int(values.size()), 2);
    for (int value : values)
        body += hex(value & 0xFF, 2) + hex((value >> 8) & 0xFF, 2);   // low byte first
    return plc.exchange(vhFrame(body), 10) == vhFrame("016100");
}
