/*
 * Converts between numbers and their text, independent of the locale. Integers are read as a sign
 * and an unsigned 64-bit magnitude; decimals stay a digit string with a power of ten, so that no
 * binary rounding comes in. parseDecimal() strips the zeros at both ends, and both the comparison
 * and decimalToInteger() count on that form. A parser that returns false leaves its output as it
 * was.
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
    // The sign is cut before the prefix, so "-0x10" reads as -16, while "0x-10" fails at the digit
    // check.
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
    // Checked by hand because toULongLong() would also take surrounding spaces or a plus sign.
    for (const QChar c : digits) {
        const bool ok = base == 16 ? c.isDigit() || QStringLiteral("abcdefABCDEF").contains(c)
                                   : c >= QLatin1Char('0') && c < QLatin1Char(char('0' + qMin(base, 10)));
        // isDigit() is true for the digits of other scripts too; the bound of 127 keeps to ASCII.
        if (!ok || c.unicode() > 127)
            return false;
    }
    bool ok = false;
    const quint64 magnitude = digits.toULongLong(&ok, base);
    // The negative range reaches one further than the positive: a magnitude of 2^63 passes only
    // with a minus sign. The negation is done unsigned, where it wraps, as negating the signed
    // value would overflow.
    if (!ok || magnitude > quint64(1) << 63 || (!negative && magnitude == quint64(1) << 63))
        return false;
    *value = negative ? qint64(0 - magnitude) : qint64(magnitude);
    return true;
}

namespace {
constexpr qint64 kLargestExponent = 1000000000;

// The digits and sign of an exponent ("-12"), held within the bound.
bool parseExponent(const QString &text, qint64 *exponent)
{
    int at = 0;
    const bool negative = text.startsWith(QLatin1Char('-'));
    if (negative || text.startsWith(QLatin1Char('+')))
        at = 1;
    // Refuses an exponent without digits, as in "1e" or "1e+".
    if (at >= text.size())
        return false;
    qint64 value = 0;
    for (; at < text.size(); ++at) {
        const QChar c = text.at(at);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        // Holding the value at each step keeps a long run of digits from overflowing: it never
        // goes beyond ten billion before it is cut back.
        value = qMin(kLargestExponent, value * 10 + (c.unicode() - '0'));
    }
    *exponent = negative ? -value : value;
    return true;
}
} // namespace

bool NumberText::Decimal::operator==(const Decimal &other) const
{
    // Zero has empty digits, so its sign and exponent do not count: "-0" equals "0.00". Other
    // numbers compare by their stripped form, which makes "10" equal "1e1".
    return digits == other.digits && (digits.isEmpty() || (negative == other.negative && exponent == other.exponent));
}

bool NumberText::parseDecimal(const QString &text, Decimal *decimal)
{
    int at = 0;
    Decimal result;
    result.negative = text.startsWith(QLatin1Char('-'));
    if (result.negative || text.startsWith(QLatin1Char('+')))
        at = 1;
    QByteArray digits;
    qint64 point_shift = 0;   // digits after the point
    bool seen_point = false;
    for (; at < text.size(); ++at) {
        const QChar c = text.at(at);
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            digits.append(char(c.unicode()));
            point_shift += seen_point ? 1 : 0;
        } else if (c == QLatin1Char('.') && !seen_point) {
            seen_point = true;
        } else {
            break;
        }
    }
    // One digit on either side of the point is enough: ".5" and "5." pass, "." and "-" do not.
    if (digits.isEmpty())
        return false;
    qint64 exponent = 0;
    if (at < text.size()) {
        if (text.at(at) != QLatin1Char('e') && text.at(at) != QLatin1Char('E'))
            return false;
        if (!parseExponent(text.mid(at + 1), &exponent))
            return false;
    }
    int first = 0;
    while (first < digits.size() && digits.at(first) == '0')
        ++first;
    int last = digits.size();
    while (last > first && digits.at(last - 1) == '0')
        --last;
    result.digits = digits.mid(first, last - first);
    // Each digit after the point lowers the exponent and each trailing zero cut raises it.
    // "-12.50" gives digits 1250 with a shift of 2; one zero is cut, leaving 125 and the exponent
    // 0 - 2 + 1 = -1.
    result.exponent = exponent - point_shift + (digits.size() - last);
    *decimal = result;
    return true;
}

bool NumberText::decimalToInteger(const Decimal &decimal, qint64 *value)
{
    if (decimal.digits.isEmpty()) {
        *value = 0;
        return true;
    }
    // With no trailing zeros in digits, a negative exponent means a fraction. The limit of 19
    // digits, the length of 2^63, also keeps the padding below short: 12e18 would need 20 and is
    // refused.
    if (decimal.exponent < 0 || decimal.digits.size() + decimal.exponent > 19)
        return false;
    const QByteArray digits = decimal.digits + QByteArray(int(decimal.exponent), '0');
    bool ok = false;
    const quint64 magnitude = digits.toULongLong(&ok);
    if (!ok || magnitude > quint64(1) << 63 || (!decimal.negative && magnitude == quint64(1) << 63))
        return false;
    *value = decimal.negative ? qint64(0 - magnitude) : qint64(magnitude);
    return true;
}

QString NumberText::hexDigits(quint32 value, int digits)
{
    // The width is a minimum: 0x12345 with digits 4 stays "12345".
    return QString::number(value, 16).toUpper().rightJustified(digits, QLatin1Char('0'));
}

QString NumberText::shortestFloat(float value)
{
    // Plain digits where they stay short (1000000 rather than 1e+06).
    const float magnitude = std::fabs(value);
    // nan and the infinities fail these comparisons and go to the general form.
    const bool plain = magnitude == 0.0f || (magnitude >= 1e-4f && magnitude < 1e9f);
    char buffer[128];
    const std::to_chars_result result =
        plain ? std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed)
              : std::to_chars(buffer, buffer + sizeof buffer, value);
    return QString::fromLatin1(buffer, int(result.ptr - buffer));
}
