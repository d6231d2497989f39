// The devices this driver knows: names, base byte addresses and element kinds.
#include "VigorVH.h"

#include <QDebug>

#include "DrvStatus.h"

namespace {
struct DeviceEntry
{
    const char *name;
    int base;
};

// Insertion order as the table has always been built; the map orders by name.
const DeviceEntry kDevices[] = {
    {"X", 0},      {"Y", 64},    {"M", 128},   {"S", 768},    {"SM", 992},
    {"TC", 1920},  {"CC", 1952}, {"TS", 896},  {"CS", 928},   {"D", 7168},
    {"SD", 5632},  {"T", 5120},  {"C", 6144},  {"CL", 6656},
};

// Kind of a device name: 1 bit, 2 word, 3 double word, 0 none. Every request
// asks, so the names are told apart by their characters, exactly and case-sensitively.
int kindOf(const QString &device)
{
    if (device.size() == 1) {
        switch (device.at(0).unicode()) {
        case 'X': case 'Y': case 'M': case 'S': return 1;
        case 'D': case 'T': case 'C': return 2;
        default: return 0;
        }
    }
    if (device.size() != 2)
        return 0;
    const char16_t first = device.at(0).unicode();
    const char16_t second = device.at(1).unicode();
    switch (second) {
    case 'M': return first == 'S' ? 1 : 0;                                  // SM
    case 'C': return first == 'T' || first == 'C' ? 1 : 0;                  // TC, CC
    case 'S': return first == 'T' || first == 'C' ? 1 : 0;                  // TS, CS
    case 'D': return first == 'S' ? 2 : 0;                                  // SD
    case 'L': return first == 'C' ? 3 : 0;                                  // CL
    default: return 0;
    }
}

// SM and SD count their elements from 9000.
bool isNumberedFrom9000(const QString &device)
{
    return device.size() == 2 && device.at(0) == QLatin1Char('S')
           && (device.at(1) == QLatin1Char('M') || device.at(1) == QLatin1Char('D'));
}
} // namespace

void VigorVH::InitDeviceTable()
{
    device_table_ = new QMap<QString, int>;
    for (const DeviceEntry &entry : kDevices)
        device_table_->insert(QLatin1String(entry.name), entry.base);
}

void VigorVH::ReleaseDeviceTable()
{
    delete device_table_;
    device_table_ = nullptr;
}

int VigorVH::CheckDeviceType(int, const QString &device)
{
    return device_table_ && device_table_->contains(device) ? Status_Ok : Protocol_Invalid_Device;
}

int VigorVH::DeviceKind(const QString &device)
{
    const int kind = kindOf(device);
    if (kind == 0)
        qDebug() << "Warning: unrecognized type:" << device;
    return kind;
}

qint64 VigorVH::WireIndex(const QString &device, int number)
{
    return isNumberedFrom9000(device) ? qint64(number) - 9000 : number;
}

qint64 VigorVH::MemoryIndex(const QString &device, int number)
{
    if (device.size() == 2 && device.at(0) == QLatin1Char('C') && device.at(1) == QLatin1Char('L'))
        return qint64(number) - 200;
    return WireIndex(device, number);
}
