/*
 * Converts between raw integers and decimal values in 128-bit integer arithmetic. Parsing turns
 * scale and offset into two integers over one shared power of ten, and both directions work on
 * those integers: a raw value is multiplied and added, a written value has the offset subtracted
 * and must divide without remainder. With scale 0.1 and offset -40 the integers are 1 and -400
 * over 10^-1, so raw 615 gives 215 and the text "21.5". Doubles appear just at the edges, when
 * finished text is turned into a double and when a refusal names the neighbouring values.
 */
#include "LinearScale.h"

#include <charconv>
#include <cmath>

namespace {
using Wide = __int128;

// The largest published mantissa: a 32-bit raw value times an 18-digit
// scale plus an 18-digit offset stays below 10^28.
constexpr int kMaxValueDigits = 28;

// decimal x 10^-exponent as an integer; false unless it is one with at most
// most_digits digits.
bool mantissa(const NumberText::Decimal &decimal, qint64 exponent, int most_digits, Wide *out)
{
    *out = 0;
    // Zero is a decimal without digits. It fits over any exponent, so its own exponent must not be
    // tested below.
    if (decimal.digits.isEmpty())
        return true;
    // Refuses digits below 10^exponent, which an integer cannot hold. The length counts the zeros
    // still to be appended: 5 over 10^-2 becomes 500, three digits. Testing before the loops keeps
    // them short and the product within 128 bits.
    if (decimal.exponent < exponent || decimal.digits.size() + (decimal.exponent - exponent) > most_digits)
        return false;
    for (const char digit : decimal.digits)
        *out = *out * 10 + (digit - '0');
    for (qint64 i = exponent; i < decimal.exponent; ++i)
        *out *= 10;
    if (decimal.negative)
        *out = -*out;
    return true;
}

// number x 10^exponent as the shortest exact decimal text.
QString decimalText(Wide number, int exponent)
{
    const bool negative = number < 0;
    QByteArray digits;
    for (Wide rest = negative ? -number : number; rest != 0; rest /= 10)
        digits.prepend(char('0' + int(rest % 10)));
    if (digits.isEmpty())
        return QStringLiteral("0");
    if (exponent >= 0) {
        digits.append(QByteArray(exponent, '0'));
    } else {
        const int places = -exponent;
        // Pads so that one digit stands before the point: digits "5" with two places become "005"
        // and then "0.05".
        if (digits.size() <= places)
            digits.prepend(QByteArray(places - digits.size() + 1, '0'));
        digits.insert(digits.size() - places, '.');
        // The point ends this loop, so zeros of the whole part stay: "20.0" becomes "20." here,
        // and the point itself goes next.
        while (digits.endsWith('0'))
            digits.chop(1);
        if (digits.endsWith('.'))
            digits.chop(1);
    }
    return QLatin1String(negative ? "-" : "") + QString::fromLatin1(digits);
}

// Uses from_chars because it ignores the locale and gives the double nearest to the text.
double toDouble(const QString &text)
{
    const QByteArray bytes = text.toLatin1();
    double value = 0.0;
    std::from_chars(bytes.constData(), bytes.constData() + bytes.size(), value);
    return value;
}
} // namespace

bool LinearScale::parse(const QString &scale, const QString &offset, LinearScale *out, QString *error)
{
    NumberText::Decimal scale_decimal;
    NumberText::Decimal offset_decimal;
    if (!NumberText::parseDecimal(scale, &scale_decimal) || scale_decimal.digits.isEmpty()) {
        *error = QStringLiteral("scale '%1' is not a decimal number other than 0").arg(scale);
        return false;
    }
    if (!NumberText::parseDecimal(offset, &offset_decimal)) {
        *error = QStringLiteral("offset '%1' is not a decimal number").arg(offset);
        return false;
    }
    // The finer of the two exponents becomes the common one. An offset of zero has no say in it,
    // so it cannot cost the scale any of its digits.
    qint64 exponent = scale_decimal.exponent;
    if (!offset_decimal.digits.isEmpty())
        exponent = qMin(exponent, offset_decimal.exponent);
    Wide scale_mantissa = 0;
    Wide offset_mantissa = 0;
    // The bounds on the exponent come first, so that it fits the int it is stored in. Mantissas of
    // at most 18 digits also fit qint64.
    if (exponent < -1000 || exponent > 1000 || !mantissa(scale_decimal, exponent, kMaxDigits, &scale_mantissa)
        || !mantissa(offset_decimal, exponent, kMaxDigits, &offset_mantissa)) {
        *error = QStringLiteral("scale %1 and offset %2 need more than %3 digits over their common decimal places")
                     .arg(scale, offset).arg(kMaxDigits);
        return false;
    }
    LinearScale result;
    result.scale_ = qint64(scale_mantissa);
    result.offset_ = qint64(offset_mantissa);
    result.exponent_ = int(exponent);
    result.identity_ = offset_mantissa == 0 && scale_decimal.digits == "1" && scale_decimal.exponent == 0
                       && !scale_decimal.negative;
    result.scale_text_ = decimalText(scale_mantissa, result.exponent_);
    result.offset_text_ = decimalText(offset_mantissa, result.exponent_);
    *out = result;
    return true;
}

QString LinearScale::text(qint64 raw) const
{
    // The raw value is widened before the multiplication, since a 32-bit raw value times an
    // 18-digit scale exceeds 64 bits.
    return decimalText(Wide(raw) * scale_ + offset_, exponent_);
}

double LinearScale::value(qint64 raw) const
{
    // Through the exact decimal, so that 3 x 0.1 is 0.3 and not 0.30000000000000004.
    return toDouble(text(raw));
}

double LinearScale::factor() const
{
    return toDouble(scale_text_);
}

QString LinearScale::rule() const
{
    return QStringLiteral("raw x %1 + %2").arg(scale_text_, offset_text_);
}

bool LinearScale::rawFor(const NumberText::Decimal &value, qint64 lowest, qint64 highest, qint64 *raw,
                         QString *error) const
{
    // A negative scale turns the range round: with scale -1 and offset 0, raw 0 to 100 reads as
    // -100 to 0.
    const QString low_text = text(scale_ > 0 ? lowest : highest);
    const QString high_text = text(scale_ > 0 ? highest : lowest);
    const QString out_of_range = QStringLiteral("out of range (%1 to %2)").arg(low_text, high_text);
    Wide number = 0;
    // A value with finer places than the common exponent can never be met exactly, such as 21.55
    // when raw steps are in tenths.
    const bool on_grid = value.digits.isEmpty() || value.exponent >= exponent_;
    // The exponent has already passed, so a failure here means more digits than the largest
    // published value can have.
    if (on_grid && !mantissa(value, exponent_, kMaxValueDigits, &number)) {
        *error = out_of_range;
        return false;
    }
    const Wide difference = number - offset_;
    // With scale 0.5 (5 over 10^-1) and offset 0, 21.5 is 215 and gives raw 43, while 21.2 is 212,
    // leaves 2 and is refused. The divisor is never 0, because parse refuses such a scale.
    if (on_grid && difference % scale_ == 0) {
        const Wide found = difference / scale_;
        // Compared while still 128 bits wide, before the cast to qint64 could cut anything off.
        if (found < lowest || found > highest) {
            *error = out_of_range;
            return false;
        }
        *raw = qint64(found);
        return true;
    }
    // Not exactly one: the neighbours, found through doubles (only for the message).
    const double wanted = (toDouble(QString::fromLatin1(value.digits.isEmpty() ? QByteArray("0") : value.digits)
                                    + QStringLiteral("e%1").arg(value.exponent))
                               * (value.negative ? -1.0 : 1.0)
                           - toDouble(offset_text_))
                          / toDouble(scale_text_);
    if (!std::isfinite(wanted) || wanted < double(lowest) || wanted > double(highest)) {
        *error = out_of_range;
        return false;
    }
    const qint64 below = qint64(std::floor(wanted));
    // Held at the highest raw value when wanted falls on it. For 21.2 at scale 0.5, wanted is
    // 42.4, and the neighbours 42 and 43 read 21 and 21.5.
    const qint64 above = qMin(highest, below + 1);
    const QString first = text(scale_ > 0 ? below : above);
    const QString second = text(scale_ > 0 ? above : below);
    *error = QStringLiteral("no raw value gives exactly this (%1): the nearest are %2 and %3").arg(rule(), first, second);
    return false;
}
