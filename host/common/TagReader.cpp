/*
 * Fills a TagModel from one entry of a YAML list and reports mistakes under the key they belong
 * to. read() takes what stands by itself first and then looks up the device; without one it stops,
 * as the remaining checks depend on it. Those steps build on each other through the tag, since
 * codec() and elements() work from the fields set so far. A reader remembers names across calls,
 * so it should serve a single list.
 */
#include "TagReader.h"

#include "ConfigMap.h"
#include "DeviceRange.h"
#include "DeviceTable.h"

namespace {
const char *const kKeys[] = {"name", "station", "device", "number", "count", "format", "word_order", "poll_ms"};
const char *const kPublicationKeys[] = {"publish_every_ms", "writable", "unit", "scale", "offset",
                                        "deadband", "on", "off", "payload", "bit_value"};

// N is deduced from the table, so a key added there needs no count kept in step.
template <size_t N>
QStringList listOf(const char *const (&names)[N])
{
    QStringList list;
    for (const char *name : names)
        list << QLatin1String(name);
    return list;
}
} // namespace

QStringList TagReader::keys()
{
    return listOf(kKeys);
}

QStringList TagReader::publicationKeys()
{
    return listOf(kPublicationKeys);
}

bool TagReader::read(const ConfigMap &map, TagModel *tag)
{
    map.checkKeys(known_);
    tag->line = map.line();
    readName(map, tag);
    map.integer(QStringLiteral("station"), 0, 255, &tag->station);
    map.integer(QStringLiteral("poll_ms"), 1, kMaxPollMs, &tag->poll_ms);
    QString device;
    if (!map.text(QStringLiteral("device"), &device, true) || device.isEmpty())
        return false;
    tag->device = DeviceTable::find(device);
    if (!tag->device) {
        map.error(QStringLiteral("device"),
                  QStringLiteral("unknown device '%1' (devices: %2)").arg(device, DeviceTable::names()));
        return false;
    }
    // The order matters: the word order check needs the format, and the number check needs format
    // and count to know how far the tag reaches.
    readFormat(map, tag);
    readWordOrder(map, tag);
    map.integer(QStringLiteral("count"), 1, kMaxCount, &tag->count);
    readNumber(map, tag);
    // True says that the device was found, not that the tag is free of mistakes; those of the
    // other keys are in the map's issues.
    return true;
}

void TagReader::readName(const ConfigMap &map, TagModel *tag)
{
    const QString key = QStringLiteral("name");
    if (!map.text(key, &tag->name, true) || tag->name.isEmpty())
        return;
    // The first tag keeps the name, so a third one with it is also pointed to the first one's
    // line.
    if (names_.contains(tag->name))
        map.error(key, QStringLiteral("'%1' already names the tag on line %2").arg(tag->name).arg(names_.value(tag->name)));
    else
        names_.insert(tag->name, tag->line);
}

void TagReader::readFormat(const ConfigMap &map, TagModel *tag)
{
    const QString key = QStringLiteral("format");
    QString format;
    if (!map.text(key, &format) || format.isEmpty())
        return;
    // A bit device accepts the word "bit" but leaves tag->format at its value, since there is
    // nothing to choose.
    if (tag->device->kind == DeviceInfo::Bit) {
        if (format != QLatin1String("bit"))
            map.error(key, QStringLiteral("%1 is a bit device; its values are 0 and 1 (leave format out, or write bit)")
                               .arg(tag->device->nameString()));
        return;
    }
    if (!ValueCodec::parseFormat(format, &tag->format)) {
        map.error(key, QStringLiteral("unknown format '%1' (%2)").arg(format, QLatin1String(ValueCodec::formatNames())));
        return;
    }
    QString error;
    // The option prefix is cut from the message because a file's user wrote a key, not an option.
    if (!tag->codec().usable(&error))
        map.error(key, error.replace(QLatin1String("--format "), QString()));
}

void TagReader::readWordOrder(const ConfigMap &map, TagModel *tag)
{
    const QString key = QStringLiteral("word_order");
    QString order;
    if (!map.text(key, &order) || order.isEmpty())
        return;
    if (!ValueCodec::parseWordOrder(order, &tag->word_order))
        map.error(key, QStringLiteral("'%1' is not one of %2").arg(order, QLatin1String(ValueCodec::wordOrderNames())));
    else if (tag->codec().valueBytes() != 4)
        map.error(key, QStringLiteral("only 32-bit values have a word order (formats u32, s32, float, or the device CL)"));
}

void TagReader::readNumber(const ConfigMap &map, TagModel *tag)
{
    const QString key = QStringLiteral("number");
    // Without the key, tag->number holds only its default, which is not worth a range error.
    if (!map.integer(key, 0, 0x7FFFFFFF, &tag->number, true) || !map.has(key))
        return;
    const DeviceInfo *device = tag->device;
    if (tag->number < device->origin) {
        map.error(key, QStringLiteral("%1 numbers start at %2, not %3").arg(device->nameString()).arg(device->origin)
                           .arg(tag->number));
        return;
    }
    DeviceRange range;
    range.device = device;
    range.number = tag->number;
    // The range counts device elements, not values: 3 values of a 32-bit format on a word device
    // take 6.
    range.count = tag->elements();
    QString error;
    if (!DeviceAddress::check(range, &error))
        map.error(QLatin1String(tag->count > 1 ? "count" : "number"), error);
}
