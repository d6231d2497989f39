// The simulated memory of a driver without a link: a run of random reads and
// writes (device, number, length, station, data) checked against a plain
// model of the station images. Accesses inside a device area are served
// exactly; every other one is refused and changes nothing; no access reaches
// past its area, no image differs from the model after any request, and no
// station number outside 0 to 255 gets an image.
#include <QMap>

#include "DrvStatus.h"
#include "FrameOracle.h"
#include "FuzzInput.h"
#include "FuzzProbe.h"
#include "FuzzTarget.h"

namespace {
constexpr int kMostRequests = 24;

int areaBytes(const QString &device)
{
    static const QMap<QString, int> kSizes{
        {"X", 64}, {"Y", 64},   {"M", 1000}, {"S", 125}, {"SM", 32}, {"TC", 32}, {"CC", 32},
        {"TS", 32}, {"CS", 32}, {"D", 1125}, {"SD", 32}, {"T", 32},  {"C", 25},  {"CL", 7}};
    return kSizes.value(device, 0);
}

using Image = QMap<QString, QByteArray>;

// Every area zero, as a station's memory starts. Made once; a station's copy
// shares its areas until it writes them.
const Image &freshImage()
{
    static const Image kFresh = [] {
        Image image;
        for (const char *name : {"X", "Y", "M", "S", "SM", "TC", "CC", "TS", "CS", "D", "SD", "T", "C", "CL"})
            image.insert(QLatin1String(name), QByteArray(areaBytes(QLatin1String(name)), '\0'));
        return image;
    }();
    return kFresh;
}

// First bit (bit devices) or first byte (word devices) of the access, and its
// extent in the same unit.
struct Span
{
    qint64 first = 0;
    qint64 extent = 0;
};

Span spanOf(const QString &device, int address)
{
    const qint64 shift = device == QLatin1String("SM") || device == QLatin1String("SD") ? 9000
                         : device == QLatin1String("CL")                                 ? 200
                                                                                         : 0;
    const qint64 index = qint64(address) - shift;
    switch (FrameOracle::kind(device)) {
    case 1: return {index, qint64(areaBytes(device)) * 8};
    case 2: return {2 * index, areaBytes(device)};
    case 3: return {4 * index, areaBytes(device)};
    default: return {};
    }
}

bool bitAt(const QByteArray &area, qint64 bit)
{
    return (static_cast<unsigned char>(area[int(bit / 8)]) >> (bit % 8)) & 1;
}

// The model's answer: Status_Ok with data and image updated, or the refusal.
int modelRequest(Image &image, int direction, const QString &device, int address, int length,
                 QByteArray &data)
{
    if (direction == 0)
        data.clear();
    const Span span = spanOf(device, address);
    const bool inside = FrameOracle::kind(device) != 0 && span.first >= 0 && length >= 0
                        && span.first + length <= span.extent;
    if (!inside || (direction != 0 && data.size() < length))
        return Protocol_Invalid_Device;
    QByteArray &area = image[device];
    for (qint64 i = 0; i < length; ++i) {
        const qint64 at = span.first + i;
        if (FrameOracle::kind(device) != 1 && direction == 0)
            data.append(area[int(at)]);
        else if (FrameOracle::kind(device) != 1)
            area[int(at)] = data[int(i)];
        else if (direction == 0)
            data.append(char(bitAt(area, at)));
        else if (data.at(int(i)) != 0)
            area[int(at / 8)] = char(area[int(at / 8)] | (1 << (at % 8)));
        else
            area[int(at / 8)] = char(area[int(at / 8)] & ~(1 << (at % 8)));
    }
    return Status_Ok;
}

// The same stations, each with the same areas holding the same bytes.
bool sameImages(const FuzzProbe &driver, const QMap<int, Image> &model)
{
    const QMap<int, StationImage *> &memory = driver.station_memory_;
    if (memory.size() != model.size())
        return false;
    auto kept = memory.cbegin();
    for (auto station = model.cbegin(); station != model.cend(); ++station, ++kept) {
        if (kept.key() != station.key() || (*kept)->size() != station->size())
            return false;
        auto held = (*kept)->cbegin();
        for (auto area = station->cbegin(); area != station->cend(); ++area, ++held) {
            if (held.key() != area.key() || **held != *area)
                return false;
        }
    }
    return true;
}
} // namespace

int fuzzSimulation(const uint8_t *bytes, size_t size)
{
    FuzzProbe driver;
    QMap<int, Image> model;
    FuzzInput in(bytes, size);
    for (int n = 0; n < kMostRequests && !in.atEnd(); ++n) {
        const int direction = in.below(2);
        const QString device = FrameOracle::deviceName(in.take<uint8_t>());
        const int address = in.number();
        const int length = in.number();
        const int station = in.flag() ? in.number() : in.below(3);
        const QByteArray given = in.chunk();

        // Stations a frame can name get an image at their first request, refused
        // or not; any other station number is refused and gets none.
        const bool named = station >= 0 && station <= 255;
        if (named && !model.contains(station))
            model.insert(station, freshImage());
        QByteArray expected = given;
        int status = Protocol_Invalid_Device;
        if (named) {
            status = modelRequest(model[station], direction, device, address, length, expected);
        } else {
            status = FrameOracle::kind(device) != 0 ? Protocol_Invalid_Length : Protocol_Invalid_Device;
            expected = direction == 0 ? QByteArray() : given;
        }

        QByteArray data = given;
        driver.SimulateRequest(direction, device, address, length, data, station, 0, 0);
        FUZZ_CHECK(driver.last_status_ == status);
        FUZZ_CHECK(data == expected);
        FUZZ_CHECK(sameImages(driver, model));
    }
    return 0;
}

VIGORVH_FUZZ_MAIN(fuzzSimulation)
