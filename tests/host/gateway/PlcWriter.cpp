/*
 * Sends write commands to an emulated PLC over TCP, as hex text in a frame, and checks the error
 * field of each answer.
 */
#include "PlcWriter.h"

#include <QElapsedTimer>

#include "TestFrames.h"

namespace {
constexpr int kDataRegisterBase = 0x1CC8 - 2 * 100;   // D100 is at byte 0x1CC8
}

bool PlcWriter::connect(quint16 port, int timeout_ms)
{
    socket_.connectToHost(QStringLiteral("127.0.0.1"), port);
    return socket_.waitForConnected(timeout_ms);
}

bool PlcWriter::write(int station, int address, const QByteArray &bytes, int timeout_ms)
{
    // Station and byte count have two hex digits each, so neither may exceed 255. writeWord(100,
    // 8) gives 01611CC8020800.
    const QByteArray body = QByteArray::number(station, 16).rightJustified(2, '0').toUpper() + "61"
                            + QByteArray::number(address, 16).rightJustified(4, '0').toUpper()
                            + QByteArray::number(bytes.size(), 16).rightJustified(2, '0').toUpper() + bytes.toHex().toUpper();
    socket_.write(vhFrame(body));
    // The answer: STX, station, command, error field "00", ETX, checksum.
    QByteArray answer;
    QElapsedTimer timer;
    timer.start();
    // 1 + 2 + 2 + 2 + 1 + 2 = 10 bytes, which may come in pieces; the error field starts at index
    // 5.
    while (answer.size() < 10 && timer.elapsed() < timeout_ms && socket_.waitForReadyRead(timeout_ms))
        answer += socket_.readAll();
    return answer.size() >= 10 && answer.mid(5, 2) == "00";
}

bool PlcWriter::writeWord(int number, quint16 value)
{
    QByteArray bytes;
    bytes.append(char(value & 0xFF));
    bytes.append(char(value >> 8));
    return write(1, kDataRegisterBase + 2 * number, bytes);
}
