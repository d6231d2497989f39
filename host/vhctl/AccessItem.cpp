/*
 * Labels the values of an item by the device element each one starts at: label multiplies the
 * value index by elementsPerValue, so with a u32 on 16-bit words value 1 of D100 is D102.
 */
#include "AccessItem.h"

int AccessItem::elementsPerValue() const
{
    if (range.device->kind == DeviceInfo::Bit)
        return 1;
    return codec.valueBytes() / range.device->elementBytes();
}

QString AccessItem::label(int value) const
{
    // A tag's label leaves the station out, even with show_station set.
    if (!name.isEmpty())
        return value_count == 1 ? name : QStringLiteral("%1[%2]").arg(name).arg(value);
    const QString station_prefix = show_station ? QStringLiteral("%1:").arg(station) : QString();
    return station_prefix + range.label(qint64(value) * elementsPerValue());
}

QString AccessItem::describe() const
{
    if (name.isEmpty())
        return (show_station ? QStringLiteral("%1:").arg(station) : QString()) + range.describe();
    return QStringLiteral("%1 (%2:%3, %4 %5)").arg(name).arg(station).arg(range.label()).arg(range.count)
        .arg(QLatin1String(range.device->elementNoun(range.count)));
}
