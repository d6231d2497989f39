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

bool isOneOf(const QString &device, std::initializer_list<const char *> names)
{
    for (const char *name : names) {
        if (device == QLatin1String(name))
            return true;
    }
    return false;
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
    if (isOneOf(device, {"X", "Y", "M", "S", "SM", "TC", "CC", "TS", "CS"}))
        return 1;
    if (isOneOf(device, {"D", "SD", "T", "C"}))
        return 2;
    if (device == QLatin1String("CL"))
        return 3;
    qDebug() << "Warning: unrecognized type:" << device;
    return 0;
}

qint64 VigorVH::WireIndex(const QString &device, int number)
{
    if (device == QLatin1String("SM") || device == QLatin1String("SD"))
        return qint64(number) - 9000;
    return number;
}

qint64 VigorVH::MemoryIndex(const QString &device, int number)
{
    if (device == QLatin1String("CL"))
        return qint64(number) - 200;
    return WireIndex(device, number);
}
