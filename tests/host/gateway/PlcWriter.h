#ifndef PLCWRITER_H
#define PLCWRITER_H

#include <QByteArray>
#include <QTcpSocket>

// A second client of an emulated PLC on TCP that changes its memory while
// the gateway polls it: the values a test makes, with no broker involved.
class PlcWriter
{
public:
    bool connect(quint16 port, int timeout_ms = 5000);
    // Writes bytes at address of station (at most 255) and waits for the answer.
    bool write(int station, int address, const QByteArray &bytes, int timeout_ms = 5000);
    // D number as a little-endian 16-bit word.
    bool writeWord(int number, quint16 value);

private:
    QTcpSocket socket_;
};

#endif // PLCWRITER_H
