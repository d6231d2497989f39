/*
 * Copies the driver's device table into a constant DeviceInfo array while compiling, and answers
 * the host's questions from that copy. The lookup, the iteration and the name list read the same
 * array, so they share its order. Pointers handed out point into static storage: they stay valid
 * while the program runs and must not be deleted.
 */
#include "DeviceTable.h"

#include <QStringList>

#include <array>

#include "VigorVHDeviceTable.h"

namespace {
constexpr DeviceInfo::Kind kindOf(VigorVHDeviceKind kind)
{
    // Whatever is neither Bit nor Word becomes DoubleWord, so a further driver kind needs a branch
    // of its own here.
    return kind == VigorVHDeviceKind::Bit ? DeviceInfo::Bit
           : kind == VigorVHDeviceKind::Word ? DeviceInfo::Word : DeviceInfo::DoubleWord;
}

// The driver's device table as vhctl sees it: names, kinds, bases and where
// the numbers on the wire start.
constexpr std::array<DeviceInfo, VigorVHDeviceTable::kSize> kDevices = [] {
    std::array<DeviceInfo, VigorVHDeviceTable::kSize> devices{};
    for (int i = 0; i < VigorVHDeviceTable::kSize; ++i) {
        const VigorVHDevice &device = VigorVHDeviceTable::begin()[i];
        devices[size_t(i)] = DeviceInfo{device.name, kindOf(device.kind), device.base, device.wire_origin};
    }
    return devices;
}();
} // namespace

const char *DeviceInfo::kindName() const
{
    // No default label, so that a compiler can warn about an enumerator without a case; the empty
    // string after the switch is for values outside the enum.
    switch (kind) {
    case Bit: return "bit";
    case Word: return "16-bit word";
    case DoubleWord: return "32-bit double word";
    }
    return "";
}

const char *DeviceInfo::elementNoun(qint64 count) const
{
    // Zero takes the plural: 0 words, 1 word, 2 words.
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
        if (name.compare(QLatin1String(device.name), Qt::CaseInsensitive) == 0)
            return &device;
    }
    return nullptr;
}

const DeviceInfo *DeviceTable::begin()
{
    return kDevices.data();
}

const DeviceInfo *DeviceTable::end()
{
    return kDevices.data() + kDevices.size();
}

QString DeviceTable::names()
{
    QStringList list;
    for (const DeviceInfo &device : kDevices)
        list << device.nameString();
    return list.join(QLatin1String(", "));
}
