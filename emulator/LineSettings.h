#ifndef EMULATOR_LINESETTINGS_H
#define EMULATOR_LINESETTINGS_H

#include <QString>
#include <QtGlobal>

// Speed and character framing of the emulated line. With a speed set, every
// character takes its real line time: start bit, data bits, parity bit and
// stop bits at the given rate.
class LineSettings
{
public:
    // Parses a framing such as "8N1", "7E1" or "8O2": data bits 5 to 8,
    // parity N, E, O, M or S, stop bits 1 or 2.
    bool setFraming(const QString &text, QString *error);
    void setBaud(qint64 baud) { baud_ = baud; }

    qint64 baud() const { return baud_; }
    int dataBits() const { return data_bits_; }
    QChar parity() const { return parity_; }
    int stopBits() const { return stop_bits_; }
    int bitsPerCharacter() const;
    // Line time of one character in nanoseconds; 0 without a speed (no pacing).
    qint64 characterNs() const;

private:
    qint64 baud_ = 0;
    int data_bits_ = 8;
    QChar parity_ = QLatin1Char('N');
    int stop_bits_ = 1;
};

#endif // EMULATOR_LINESETTINGS_H
