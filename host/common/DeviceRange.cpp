/*
 * Turns text such as "2:D100" into a DeviceRange, checks that one request can carry it and builds
 * the driver's address record. parse() fills in the device and number, parseCount() reads a count
 * that the caller has to set in the range, and check() then judges number and count together. Each
 * parsing or checking step returns false with a message in *error. The DeviceRange methods and
 * check() use device without testing it for null, so they need a range that parse() accepted.
 */
#include "DeviceRange.h"

#include "HostRecords.h"

#include <QRegularExpression>

namespace {
constexpr qint64 kMaxRequestBytes = 255;   // two hex digits of the count field
constexpr qint64 kMaxAddress = 0xFFFF;     // four hex digits of the address field

bool isDecimal(const QString &text)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    return digits.match(text).hasMatch();
}

// A decimal number that fits an int, or a message naming what is wrong.
bool parseDecimal(const QString &text, const QString &what, qint64 *value, QString *error)
{
    // Without this test, -5 would be called malformed instead of negative.
    if (text.startsWith(QLatin1Char('-')) && isDecimal(text.mid(1))) {
        *error = QStringLiteral("%1 '%2' is negative (it must be 0 or more)").arg(what, text);
        return false;
    }
    if (!isDecimal(text)) {
        *error = QStringLiteral("malformed %1 '%2' (a decimal number, such as 100)").arg(what, text);
        return false;
    }
    bool ok = false;
    *value = text.toLongLong(&ok);
    // The bound lets callers narrow the value to int: 2147483647 passes, 2147483648 does not.
    if (!ok || *value > 0x7FFFFFFF) {
        *error = QStringLiteral("%1 '%2' is too large").arg(what, text);
        return false;
    }
    return true;
}

// index is the first bit counted from the device's origin. The size is the number of bytes the run
// touches, not the count divided by 8: 4 bits from index 6 reach bit 9, so 9 / 8 - 6 / 8 + 1 = 2
// bytes.
bool checkBits(const DeviceRange &range, qint64 index, QString *error)
{
    const DeviceInfo &d = *range.device;
    // The byte count first: a count that fits no request says so, whatever the number.
    const qint64 bytes = (index + range.count - 1) / 8 - index / 8 + 1;
    if (bytes > kMaxRequestBytes) {
        // A start inside a byte costs the bits before it: index 6 allows (0 + 255) * 8 - 6 = 2034
        // bits, where index 0 allows 2040.
        const qint64 most = (index / 8 + kMaxRequestBytes) * 8 - index;
        *error = QStringLiteral("%1 bits from %2 %3 do not fit one request (at most %4 bits from "
                                "there: %5 bytes)")
                     .arg(range.count).arg(d.nameString()).arg(range.number).arg(most)
                     .arg(kMaxRequestBytes);
        return false;
    }
    // Every bit must have a 16-bit bit address: the single-bit commands
    // carry (base * 8 + bit), and the driver would wrap a larger one.
    const qint64 last_bit_address = qint64(d.base) * 8 + index + range.count - 1;
    if (last_bit_address > kMaxAddress) {
        // The test above solved for the number, with the origin added back: base 0, origin 0 and
        // 16 bits give 65535 - 15 = 65520.
        const qint64 highest = kMaxAddress - qint64(d.base) * 8 - (range.count - 1) + d.origin;
        *error = QStringLiteral("%1 %2 with %3 %4 lies beyond the protocol's 16-bit address field "
                                "(%1 numbers go up to %5 for this count)")
                     .arg(d.nameString()).arg(range.number).arg(range.count)
                     .arg(QLatin1String(d.elementNoun(range.count))).arg(highest);
        return false;
    }
    return true;
}

bool checkWords(const DeviceRange &range, qint64 index, QString *error)
{
    const DeviceInfo &d = *range.device;
    // Held in 64 bits, so that multiplying it by a large count does not overflow int.
    const qint64 size = d.elementBytes();
    const qint64 bytes = range.count * size;
    if (bytes > kMaxRequestBytes) {
        *error = QStringLiteral("%1 %2 do not fit one request (%3 allows at most %4 %2, %5 bytes)")
                     .arg(range.count).arg(QLatin1String(d.elementNoun(range.count)), d.nameString())
                     .arg(kMaxRequestBytes / size).arg(kMaxRequestBytes);
        return false;
    }
    // The end of the last element decides, not its start: with base 0 and 2-byte elements, index
    // 32767 ends at byte 65535 and fits, while index 32768 does not.
    const qint64 last_byte = d.base + size * index + bytes - 1;
    if (last_byte > kMaxAddress) {
        // For base 0, 2-byte elements and a count of 4 this is (65536 - 8) / 2 = 32764, plus the
        // origin.
        const qint64 highest = (kMaxAddress + 1 - d.base - bytes) / size + d.origin;
        *error = QStringLiteral("%1 %2 with %3 %4 lies beyond the protocol's 16-bit address field "
                                "(%1 numbers go up to %5 for this count)")
                     .arg(d.nameString()).arg(range.number).arg(range.count)
                     .arg(QLatin1String(d.elementNoun(range.count))).arg(highest);
        return false;
    }
    return true;
}
} // namespace

int DeviceRange::length() const
{
    return device->kind == DeviceInfo::Bit ? count : count * device->elementBytes();
}

QString DeviceRange::label(qint64 offset) const
{
    // Added in 64 bits, so a number near the top of int does not overflow.
    return device->nameString() + QString::number(qint64(number) + offset);
}

QString DeviceRange::describe() const
{
    return QStringLiteral("%1 (%2 %3)").arg(label()).arg(count).arg(QLatin1String(device->elementNoun(count)));
}

bool DeviceAddress::parseStation(const QString &text, int *station, QString *error)
{
    qint64 value = 0;
    if (!parseDecimal(text, QStringLiteral("station"), &value, error))
        return false;
    if (value > 255) {
        *error = QStringLiteral("station %1 does not exist (stations are 0 to 255)").arg(text);
        return false;
    }
    *station = int(value);
    return true;
}

// The number may be absent, since in "D 100" it is the next word. A plain count such as 4 has no
// letters and does not match.
bool DeviceAddress::looksLikeDevice(const QString &word)
{
    static const QRegularExpression device(QStringLiteral("^([0-9]+:)?([A-Za-z]+)([0-9]*)$"));
    const QRegularExpressionMatch match = device.match(word);
    return match.hasMatch() && DeviceTable::find(match.captured(2));
}

// pos moves once the words are split, before the device and number are checked, so it may have
// advanced on failure too. range->count is left alone.
bool DeviceAddress::parse(const QStringList &words, int &pos, DeviceRange *range, int *station, QString *error)
{
    // The number part takes a minus sign and trailing characters, so that D-5 and D10x reach
    // parseDecimal() and get its message rather than "unknown device".
    static const QRegularExpression joined(QStringLiteral("^([A-Za-z]+)(-?[0-9].*)$"));
    // Either side of the colon may be empty: ":D100" then fails in parseStation(), and "2:" gets
    // the message about the missing device.
    static const QRegularExpression prefixed(QStringLiteral("^([^:]*):(.*)$"));
    if (pos >= words.size()) {
        *error = QStringLiteral("missing DEVICE NUMBER (such as D 100 or D100)");
        return false;
    }
    QString name = words.at(pos);
    *station = -1;
    const QRegularExpressionMatch with_station = prefixed.match(name);
    if (with_station.hasMatch()) {
        if (!parseStation(with_station.captured(1), station, error))
            return false;
        name = with_station.captured(2);
        if (name.isEmpty()) {
            *error = QStringLiteral("missing the device after '%1' (such as %1D100)").arg(words.at(pos));
            return false;
        }
    }
    QString number;
    const QRegularExpressionMatch match = joined.match(name);
    if (match.hasMatch()) {
        name = match.captured(1);
        number = match.captured(2);
        pos += 1;
    } else if (pos + 1 < words.size()) {
        number = words.at(pos + 1);
        pos += 2;
    } else {
        // The name was the last word; number stays empty and is reported below, after the device
        // name has been checked.
        pos += 1;
    }
    range->device = DeviceTable::find(name);
    if (!range->device) {
        *error = QStringLiteral("unknown device '%1' (devices: %2)").arg(name, DeviceTable::names());
        return false;
    }
    if (number.isEmpty()) {
        const QString name = range->device->nameString();
        *error = QStringLiteral("missing the number after device %1 (such as %1 100 or %2)")
                     .arg(name, name + QLatin1String("100"));
        return false;
    }
    qint64 value = 0;
    if (!parseDecimal(number, QStringLiteral("device number"), &value, error))
        return false;
    // check() subtracts the origin, so a smaller number would give it a negative index.
    if (value < range->device->origin) {
        *error = QStringLiteral("%1 numbers start at %2, not %3")
                     .arg(range->device->nameString()).arg(range->device->origin).arg(value);
        return false;
    }
    range->number = int(value);
    return true;
}

// There is no upper limit here beyond int: how many elements fit depends on the device and start,
// which check() knows.
bool DeviceAddress::parseCount(const QString &text, qint64 *count, QString *error)
{
    if (!parseDecimal(text, QStringLiteral("COUNT"), count, error))
        return false;
    if (*count < 1) {
        *error = QStringLiteral("COUNT must be at least 1, not %1").arg(text);
        return false;
    }
    return true;
}

bool DeviceAddress::check(const DeviceRange &range, QString *error)
{
    // With an origin of 1, number 1 has index 0.
    const qint64 index = qint64(range.number) - range.device->origin;
    if (range.device->kind == DeviceInfo::Bit)
        return checkBits(range, index, error);
    return checkWords(range, index, error);
}

// address keeps the device's own numbering, without origin or base applied. Nothing is checked
// here, so call check() first.
QSharedPointer<AddrData> DeviceRange::record() const
{
    auto record = QSharedPointer<AddrData>::create();
    record->device = device->nameString();
    record->address = number;
    record->count = count;
    record->length = length();
    return record;
}
