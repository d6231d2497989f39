/*
 * Checks a framing text such as "8N1" and works out how long one character occupies the line.
 */
#include "LineSettings.h"

bool LineSettings::setFraming(const QString &text, QString *error)
{
    const QString upper = text.toUpper();
    // The length test comes first because it guards the indexing.
    if (upper.size() != 3 || upper[0] < QLatin1Char('5') || upper[0] > QLatin1Char('8')
        || !QStringLiteral("NEOMS").contains(upper[1])
        || (upper[2] != QLatin1Char('1') && upper[2] != QLatin1Char('2'))) {
        *error = QStringLiteral("bad framing '%1' (data bits 5-8, parity N/E/O/M/S, stop bits 1-2, e.g. 8N1)")
                     .arg(text);
        return false;
    }
    data_bits_ = upper[0].digitValue();
    parity_ = upper[1];
    stop_bits_ = upper[2].digitValue();
    return true;
}

int LineSettings::bitsPerCharacter() const
{
    // The 1 is the start bit: 8N1 makes 10 bits, 7E2 makes 11.
    return 1 + data_bits_ + (parity_ == QLatin1Char('N') ? 0 : 1) + stop_bits_;
}

qint64 LineSettings::characterNs() const
{
    // No rate means no pacing, and avoids dividing by zero.
    if (baud_ <= 0)
        return 0;
    return qint64(bitsPerCharacter()) * 1000000000LL / baud_;
}
