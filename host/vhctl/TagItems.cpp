#include "TagItems.h"

#include "TagFile.h"

namespace {
bool fail(const TagFile &file, const TagEntry &tag, const char *key, const QString &what, QString *error)
{
    *error = QStringLiteral("%1: %2").arg(file.where(tag, QLatin1String(key)), what);
    return false;
}

bool itemOf(const TagFile &file, const TagEntry &tag, ValueCodec::WordOrder order, AccessItem *item, QString *error)
{
    const DeviceInfo *device = DeviceTable::find(tag.device);
    if (!device)
        return fail(file, tag, "device", QStringLiteral("unknown device '%1' (devices: %2)")
                                             .arg(tag.device, DeviceTable::names()), error);
    if (tag.number < device->origin)
        return fail(file, tag, "number", QStringLiteral("%1 numbers start at %2, not %3")
                                             .arg(device->nameString()).arg(device->origin).arg(tag.number), error);
    if (!tag.word_order.isEmpty() && !ValueCodec::parseWordOrder(tag.word_order, &order))
        return fail(file, tag, "word_order", QStringLiteral("'%1' is not a word order (low-first or high-first)")
                                                 .arg(tag.word_order), error);
    ValueCodec::Format format = ValueCodec::Default;
    if (!tag.format.isEmpty() && !ValueCodec::parseFormat(tag.format, &format))
        return fail(file, tag, "format", QStringLiteral("'%1' is not a format (%2)")
                                             .arg(tag.format, QLatin1String(ValueCodec::formatNames())), error);
    if (format != ValueCodec::Default && device->kind == DeviceInfo::Bit)
        return fail(file, tag, "format", QStringLiteral("%1 does not apply to %2, a bit device: its values are 0 or 1")
                                             .arg(tag.format, device->nameString()), error);
    item->name = tag.name;
    item->station = tag.station;
    item->range.device = device;
    item->range.number = tag.number;
    item->codec = ValueCodec(device, format, order);
    item->value_count = tag.count;
    item->range.count = int(qMin<qint64>(item->codec.elementsFor(tag.count), 0x7FFFFFFF));
    item->period_ms = tag.poll_ms;
    QString why;
    if (!item->codec.usable(&why))
        return fail(file, tag, "format", why, error);
    if (!DeviceAddress::check(item->range, &why))
        return fail(file, tag, "count", why, error);
    return true;
}
} // namespace

bool TagItems::load(const Command::Options &options, QList<AccessItem> *items, QString *error)
{
    TagFile file;
    if (!file.load(options.tags, options.tags_link, error))
        return false;
    for (const TagEntry &tag : file.tags()) {
        AccessItem item;
        if (!itemOf(file, tag, options.word_order, &item, error))
            return false;
        *items << item;
    }
    return true;
}
