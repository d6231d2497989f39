/*
 * Judges a measured value against its limit, words it for the result table and carries it to and
 * from JSON. The verdicts build on one another: Figure::metText asks Figure::met, which asks
 * Target::met, so the comparison itself is made in one place. toJson and fromJson must agree on
 * the keys and on the "<=" and ">=" that Target::text writes, since the kind of target is read
 * back from that text.
 */
#include "Figure.h"

#include <QtMath>

bool Target::met(double measured) const
{
    switch (kind) {
    case AtMost: return measured <= value;
    case AtLeast: return measured >= value;
    case None: break;
    }
    return true;
}

QString Target::text() const
{
    switch (kind) {
    case AtMost: return QStringLiteral("<= %1").arg(value);
    case AtLeast: return QStringLiteral(">= %1").arg(value);
    case None: break;
    }
    return QStringLiteral("-");
}

bool Figure::met() const
{
    return measured && errors == 0 && target.met(value);
}

QString Figure::valueText() const
{
    if (!measured)
        return QStringLiteral("not measured");
    int decimals = 3;
    if (unit == QLatin1String("req/s") || unit == QLatin1String("tags/s") || unit == QLatin1String("instr")
        || unit == QLatin1String("msg/s"))
        decimals = 0;
    else if (unit == QLatin1String("ns") || unit == QLatin1String("KiB") || unit == QLatin1String("MiB"))
        decimals = 1;
    // 1234.56 becomes "1234.560 ms", "1234.6 ns" or "1235 req/s" by unit; a ratio stays a bare
    // number.
    QString text = QString::number(value, 'f', decimals);
    if (unit != QLatin1String("ratio"))
        text += QLatin1Char(' ') + unit;
    if (errors > 0)
        text += QStringLiteral(" (%1 failed)").arg(errors);
    return text;
}

QString Figure::metText() const
{
    // Tested before the target, so a figure without one still shows "not met" rather than a dash
    // when it has errors or no value.
    if (!measured || errors > 0)
        return QStringLiteral("not met");
    if (target.kind == Target::None)
        return QStringLiteral("-");
    return met() ? QStringLiteral("met") : QStringLiteral("not met");
}

QJsonObject Figure::toJson() const
{
    QJsonObject object{{QStringLiteral("id"), id},
                       {QStringLiteral("title"), title},
                       {QStringLiteral("unit"), unit},
                       {QStringLiteral("measured"), measured},
                       {QStringLiteral("errors"), errors},
                       {QStringLiteral("target"), target.text()},
                       {QStringLiteral("details"), details}};
    // Leaving the key out tells "not measured" apart from a measured 0.
    if (measured)
        object.insert(QStringLiteral("value"), value);
    if (target.kind != Target::None) {
        // The limit also goes in as a number, because arg() rounds the text to six significant
        // digits.
        object.insert(QStringLiteral("target_value"), target.value);
        object.insert(QStringLiteral("met"), met());
    }
    return object;
}

Figure Figure::fromJson(const QJsonObject &object)
{
    Figure figure;
    figure.id = object.value(QStringLiteral("id")).toString();
    figure.title = object.value(QStringLiteral("title")).toString();
    figure.unit = object.value(QStringLiteral("unit")).toString();
    figure.measured = object.value(QStringLiteral("measured")).toBool() && object.contains(QStringLiteral("value"));
    figure.value = object.value(QStringLiteral("value")).toDouble();
    figure.errors = object.value(QStringLiteral("errors")).toInt();
    figure.details = object.value(QStringLiteral("details")).toObject();
    // A "-" or a missing text leaves the kind at None. The stored "met" is not read, as it follows
    // from the other fields.
    const QString target = object.value(QStringLiteral("target")).toString();
    const double limit = object.value(QStringLiteral("target_value")).toDouble();
    if (target.startsWith(QLatin1String("<=")))
        figure.target = Target::atMost(limit);
    else if (target.startsWith(QLatin1String(">=")))
        figure.target = Target::atLeast(limit);
    return figure;
}
