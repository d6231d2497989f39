// Simulated PLC memory for a driver without a link: one zero-filled image per
// station, holding every device area; reads and writes are served from it.
#include "VigorVH.h"

#include <cstring>

#include "DrvStatus.h"

namespace {
constexpr int kBitKind = 1;
constexpr int kWordKind = 2;
constexpr int kDwordKind = 3;

struct AreaSize
{
    const char *name;
    int bytes;
};

const AreaSize kAreas[] = {
    {"X", 64},  {"Y", 64},  {"M", 1000}, {"S", 125},  {"SM", 32}, {"TC", 32}, {"CC", 32},
    {"TS", 32}, {"CS", 32}, {"D", 1125}, {"SD", 32},  {"T", 32},  {"C", 25},  {"CL", 7},
};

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
} // namespace

bool VigorVH::StationExists(int station)
{
    return station >= 0 && station <= kTwoDigits;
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
    for (const AreaSize &area : kAreas)
        image->insert(QLatin1String(area.name), new QByteArray(area.bytes, '\0'));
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
    if (direction == kRead)
        data.clear();
    const int kind = DeviceKind(device);

    const qint64 index = MemoryIndex(device, address);
    Access access{index, length, 0};
    if (buffer && kind == kBitKind) {
        access.extent = qint64(buffer->size()) * 8;
    } else if (buffer && (kind == kWordKind || kind == kDwordKind)) {
        access.start = index * (kind == kWordKind ? 2 : 4);
        access.extent = buffer->size();
    } else {
        // A station no frame could name is refused as on a link, after the device name.
        last_status_ = kind != 0 && !StationExists(station) ? Protocol_Invalid_Length
                                                            : Protocol_Invalid_Device;
        return;
    }
    // Nothing outside the device's buffer is served, and a write must bring
    // a value for every element it names.
    if (!access.inside() || (direction != kRead && data.size() < length)) {
        last_status_ = Protocol_Invalid_Device;
        return;
    }

    if (kind == kBitKind && direction == kRead)
        readBits(*buffer, access, data);
    else if (kind == kBitKind)
        writeBits(*buffer, access, data);
    else if (direction == kRead)
        readBytes(*buffer, access, sim_answer_, data);
    else
        std::memcpy(buffer->data() + access.start, data.constData(), size_t(length));
}
