#ifndef NUMBERTEXT_H
#define NUMBERTEXT_H

#include <QString>
#include <QtGlobal>

namespace NumberText {

// An integer written in decimal, 0x hex or 0b binary, with an optional
// minus sign and '_' between digits ("-5", "0x1234", "0b0001_0010").
// False when the text is none of these or does not fit 64 bits.
bool parseInteger(const QString &text, qint64 *value);

// A decimal number exactly as written: digits x 10^exponent, with no
// leading or trailing zeros in digits (empty for zero).
struct Decimal
{
    bool negative = false;
    QByteArray digits;
    qint64 exponent = 0;

    bool operator==(const Decimal &other) const;
};

// A decimal number ("-12.50", "1e-5", "+3"); false for anything else (hex,
// nan, words). Exponents beyond a billion are held at a billion.
bool parseDecimal(const QString &text, Decimal *decimal);
// The integer a decimal is, false unless it is whole and fits 64 bits.
bool decimalToInteger(const Decimal &decimal, qint64 *value);

// value in upper-case hex digits, with leading zeros up to digits.
QString hexDigits(quint32 value, int digits);

// The shortest decimal text that reads back as the same float; plain digits
// from 0.0001 up to 1e9, exponent form outside.
QString shortestFloat(float value);

} // namespace NumberText

#endif // NUMBERTEXT_H
