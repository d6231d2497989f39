/*
 * Holds the fixed table of PLC devices and looks them up by name. find() returns a pointer into
 * the table, which lives as long as the program, so callers may keep it and must not delete it;
 * begin() and end() let them walk the same entries.
 */
#include "DeviceTable.h"

#include <QStringList>

namespace {
// The order here is the order in which names() lists the devices.
const DeviceInfo kDevices[] = {
    {"X", DeviceInfo::Bit, 0x0000, 0},
    {"Y", DeviceInfo::Bit, 0x0040, 0},
    {"M", DeviceInfo::Bit, 0x0080, 0},
    {"S", DeviceInfo::Bit, 0x0300, 0},
    {"TS", DeviceInfo::Bit, 0x0380, 0},
    {"CS", DeviceInfo::Bit, 0x03A0, 0},
    {"SM", DeviceInfo::Bit, 0x03E0, 9000},
    {"TC", DeviceInfo::Bit, 0x0780, 0},
    {"CC", DeviceInfo::Bit, 0x07A0, 0},
    {"T", DeviceInfo::Word, 0x1400, 0},
    {"SD", DeviceInfo::Word, 0x1600, 9000},
    {"C", DeviceInfo::Word, 0x1800, 0},
    {"CL", DeviceInfo::DoubleWord, 0x1A00, 0},
    {"D", DeviceInfo::Word, 0x1C00, 0},
};
} // namespace

const char *DeviceInfo::kindName() const
{
    switch (kind) {
    case Bit: return "bit";
    case Word: return "16-bit word";
    case DoubleWord: return "32-bit double word";
    }
    // Reached only by a kind outside the enumeration; the switch has no default, so a compiler can
    // warn about a new kind left out.
    return "";
}

const char *DeviceInfo::elementNoun(qint64 count) const
{
    // Only 1 is singular; 0 gives the plural, as in 0 bits.
    const bool one = count == 1;
    switch (kind) {
    case Bit: return one ? "bit" : "bits";
    case Word: return one ? "word" : "words";
    case DoubleWord: return one ? "double word" : "double words";
    }
    return "";
}

const DeviceInfo *DeviceTable::find(const QString &name)
{
    for (const DeviceInfo &device : kDevices) {
        // Compares the whole name, so ts finds TS and never T; an unknown name gives nullptr.
        if (name.compare(QLatin1String(device.name), Qt::CaseInsensitive) == 0)
            return &device;
    }
    return nullptr;
}

const DeviceInfo *DeviceTable::begin()
{
    return std::begin(kDevices);
}

const DeviceInfo *DeviceTable::end()
{
    return std::end(kDevices);
}

QString DeviceTable::names()
{
    QStringList list;
    for (const DeviceInfo &device : kDevices)
        list << device.nameString();
    return list.join(QLatin1String(", "));
}
