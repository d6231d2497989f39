/*
 * Converts numbers from and to text: signed 64-bit integers in decimal, hex or binary with
 * underscore separators, padded hex digits, and floats in the shortest form that reads back as the
 * same value.
 */
#include "NumberText.h"

#include <charconv>
#include <cmath>

bool NumberText::parseInteger(const QString &text, qint64 *value)
{
    QString digits = text;
    const bool negative = digits.startsWith(QLatin1Char('-'));
    if (negative)
        digits.remove(0, 1);
    int base = 10;
    if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        digits.remove(0, 2);
    } else if (digits.startsWith(QLatin1String("0b"), Qt::CaseInsensitive)) {
        base = 2;
        digits.remove(0, 2);
    }
    // Separators only between digits.
    if (digits.isEmpty() || digits.startsWith(QLatin1Char('_')) || digits.endsWith(QLatin1Char('_'))
        || digits.contains(QLatin1String("__")))
        return false;
    digits.remove(QLatin1Char('_'));
    for (const QChar c : digits) {
        // Base 2 allows 0 and 1, base 10 all ten digits. isDigit() also accepts digits of other
        // scripts, which the limit of 127 below turns away.
        const bool ok = base == 16 ? c.isDigit() || QStringLiteral("abcdefABCDEF").contains(c)
                                   : c >= QLatin1Char('0') && c < QLatin1Char(char('0' + qMin(base, 10)));
        if (!ok || c.unicode() > 127)
            return false;
    }
    bool ok = false;
    const quint64 magnitude = digits.toULongLong(&ok, base);
    // A magnitude of 2^63 is allowed only with a minus sign: -0x8000000000000000 is the lowest
    // qint64, while the same digits without the sign would overflow.
    if (!ok || magnitude > quint64(1) << 63 || (!negative && magnitude == quint64(1) << 63))
        return false;
    *value = negative ? qint64(0 - magnitude) : qint64(magnitude);
    return true;
}

QString NumberText::hexDigits(quint32 value, int digits)
{
    // Pads but never cuts: 0x1F with 4 digits gives 001F, 0x12345 keeps all five.
    return QString::number(value, 16).toUpper().rightJustified(digits, QLatin1Char('0'));
}

QString NumberText::shortestFloat(float value)
{
    // Plain digits where they stay short (1000000 rather than 1e+06).
    const float magnitude = std::fabs(value);
    const bool plain = magnitude == 0.0f || (magnitude >= 1e-4f && magnitude < 1e9f);
    char buffer[128];
    const std::to_chars_result result =
        plain ? std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed)
              : std::to_chars(buffer, buffer + sizeof buffer, value);
    return QString::fromLatin1(buffer, int(result.ptr - buffer));
}
