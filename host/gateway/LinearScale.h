#ifndef LINEARSCALE_H
#define LINEARSCALE_H

#include <QJsonValue>
#include <QString>

#include "NumberText.h"

// A tag's engineering value: raw x scale + offset, computed exactly in
// decimal (scale and offset as written in the configuration, over their
// common decimal places) and published as the nearest double. A value
// written back is converted to the one raw value that gives exactly it, or
// refused: nothing is rounded.
class LinearScale
{
public:
    // Scale and offset over their common decimal places need at most this
    // many significant digits (so that raw x scale + offset is exact).
    static constexpr int kMaxDigits = 18;

    // The identity: raw values published as they are.
    LinearScale() = default;
    // False with the reason when scale (not 0) and offset are not decimals
    // that fit kMaxDigits together.
    static bool parse(const QString &scale, const QString &offset, LinearScale *out, QString *error);

    bool isIdentity() const { return identity_; }
    // raw x scale + offset, the nearest double.
    double value(qint64 raw) const;
    // raw x scale + offset exactly, as the shortest decimal text ("21.5").
    QString text(qint64 raw) const;
    // The raw value in [lowest, highest] that gives exactly value; false
    // with the reason when there is none.
    bool rawFor(const NumberText::Decimal &value, qint64 lowest, qint64 highest, qint64 *raw, QString *error) const;
    // The scale alone, the nearest double.
    double factor() const;
    // "raw x 0.1 + -40" as the rule is written in messages.
    QString rule() const;

private:
    bool identity_ = true;
    qint64 scale_ = 1;     // x 10^exponent_
    qint64 offset_ = 0;    // x 10^exponent_
    int exponent_ = 0;
    QString scale_text_ = QStringLiteral("1");
    QString offset_text_ = QStringLiteral("0");
};

#endif // LINEARSCALE_H
