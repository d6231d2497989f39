#ifndef EMULATOR_MEMORYIMAGE_H
#define EMULATOR_MEMORYIMAGE_H

#include <QByteArray>
#include <QString>

#include <map>

// The PLC's byte-addressed memory: 64 KiB per station number, zero until
// written, stations independent of each other.
//
// Its text form (for --set, --load and --dump) is one assignment a line,
// STATION:ADDRESS=HEXBYTES, the bytes stored from ADDRESS upwards. Numbers are
// decimal, or hexadecimal after 0x. Blank lines and lines starting with # are
// ignored.
class MemoryImage
{
public:
    static constexpr int kSize = 0x10000;
    static constexpr int kStations = 256;

    // Bytes at address ... address + count - 1; bytes outside the image read as 0.
    QByteArray read(int station, int address, int count) const;
    // Bytes that would land outside the image are dropped.
    void write(int station, int address, const QByteArray &bytes);
    // bit_address = byte address * 8 + bit (bit 0 the least significant).
    void writeBit(int station, int bit_address, bool on);

    bool assign(const QString &text, QString *error);
    bool load(const QString &path, QString *error);
    // Every 16-byte row that is not all zero, as assignments.
    QByteArray dumpText() const;
    bool dump(const QString &path, QString *error) const;
    // Whether a dump to path could be written (its folder takes the temporary
    // file); nothing is left behind.
    static bool checkWritable(const QString &path, QString *error);

private:
    QByteArray &image(int station);
    static bool parseNumber(const QString &text, qint64 limit, int *value);

    std::map<int, QByteArray> stations_;
};

#endif // EMULATOR_MEMORYIMAGE_H
