// Simulated PLC memory for a driver without a link: one zero-filled image per
// station, holding every device area; reads and writes are served from it.
#include "VigorVH.h"

#include <array>
#include <cstring>

#include "DrvStatus.h"
#include "VigorVHDeviceTable.h"

namespace {
// Where one access starts and how far it reaches, in bits for bit devices and
// in bytes for the others, checked against the extent of its buffer.
struct Access
{
    qint64 start;
    qint64 length;
    qint64 extent;

    bool inside() const { return start >= 0 && length >= 0 && start <= extent - length; }
};

void readBits(const QByteArray &buffer, const Access &access, QByteArray &data)
{
    for (qint64 bit = access.start; bit < access.start + access.length; ++bit)
        data.append(char((buffer.at(int(bit / 8)) >> (bit % 8)) & 1));
}

// The bytes of a read, copied into reused: a host that polls and lets each
// answer go gets every answer in the same array, without a new allocation;
// one that keeps the last answer keeps it unchanged (reused detaches from it).
void readBytes(const QByteArray &buffer, const Access &access, QByteArray &reused, QByteArray &data)
{
    reused.resize(int(access.length));
    std::memcpy(reused.data(), buffer.constData() + access.start, size_t(access.length));
    data = reused;
}

void writeBits(QByteArray &buffer, const Access &access, const QByteArray &data)
{
    char *bytes = buffer.data();
    for (qint64 j = 0; j < access.length; ++j) {
        const qint64 bit = access.start + j;
        const char mask = char(1 << (bit % 8));
        if (data.at(int(j)) != 0)
            bytes[bit / 8] = char(bytes[bit / 8] | mask);
        else
            bytes[bit / 8] = char(bytes[bit / 8] & ~mask);
    }
}

// Bytes of one element of a word device.
int elementBytes(VigorVHDeviceKind kind)
{
    return kind == VigorVHDeviceKind::Word ? 2 : 4;
}

// The device names as the keys of a station image, made once: every new
// image shares them.
const std::array<QString, VigorVHDeviceTable::kSize> &areaNames()
{
    static const std::array<QString, VigorVHDeviceTable::kSize> kNames = [] {
        std::array<QString, VigorVHDeviceTable::kSize> names;
        for (int i = 0; i < VigorVHDeviceTable::kSize; ++i)
            names[size_t(i)] = QLatin1String(VigorVHDeviceTable::begin()[i].name);
        return names;
    }();
    return kNames;
}
} // namespace

bool VigorVH::StationExists(int station)
{
    return station >= 0 && station <= 0xFF;
}

StationImage *VigorVH::StationMemory(int station)
{
    // A station no frame can name has no memory: hosts cannot make images without end.
    if (!StationExists(station))
        return nullptr;
    StationImage *image = station_memory_.value(station, nullptr);
    if (image)
        return image;
    image = new StationImage;
    for (int i = 0; i < VigorVHDeviceTable::kSize; ++i)
        image->insert(areaNames()[size_t(i)], new QByteArray(VigorVHDeviceTable::begin()[i].memory_bytes, '\0'));
    station_memory_.insert(station, image);
    return image;
}

QByteArray *VigorVH::SimulatedBuffer(int station, const QString &device)
{
    if (sim_buffer_ && station == sim_station_ && device == sim_device_)
        return sim_buffer_;
    // Creates the station's image also for a request that then fails.
    StationImage *image = StationMemory(station);
    QByteArray *buffer = image ? image->value(device, nullptr) : nullptr;
    if (buffer) {
        sim_station_ = station;
        sim_device_ = device;
        sim_buffer_ = buffer;
    }
    return buffer;
}

void VigorVH::SimulateRequest(int direction, const QString &device, int address, int length,
                              QByteArray &data, int station, int, int)
{
    last_status_ = Status_Ok;
    QByteArray *buffer = SimulatedBuffer(station, device);
    const bool read = direction == RequestDirection::Read;
    if (read)
        data.clear();
    const VigorVHDevice *known = KnownDevice(device);
    if (!known || !buffer) {
        // A station no frame could name is refused as on a link, after the device name.
        last_status_ = known && !StationExists(station) ? Protocol_Invalid_Length
                                                        : Protocol_Invalid_Device;
        return;
    }

    const bool bits = known->kind == VigorVHDeviceKind::Bit;
    const qint64 index = known->memoryIndex(address);
    const Access access = bits ? Access{index, length, qint64(buffer->size()) * 8}
                               : Access{index * elementBytes(known->kind), length, buffer->size()};
    // Nothing outside the device's buffer is served, and a write must bring
    // a value for every element it names.
    if (!access.inside() || (!read && data.size() < length)) {
        last_status_ = Protocol_Invalid_Device;
        return;
    }

    if (bits && read)
        readBits(*buffer, access, data);
    else if (bits)
        writeBits(*buffer, access, data);
    else if (read)
        readBytes(*buffer, access, sim_answer_, data);
    else
        std::memcpy(buffer->data() + access.start, data.constData(), size_t(length));
}
