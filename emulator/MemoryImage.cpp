/*
 * Keeps one byte array per station, created on the first write, so a station that is only read
 * takes no memory. Text input passes through assign(), which checks a complete assignment before
 * handing its bytes to write(); load() does this line by line, and dumpText() emits rows that
 * load() accepts again.
 */
#include "MemoryImage.h"

#include <QFile>
#include <QSaveFile>

namespace {
constexpr int kDumpRow = 16;

bool inImage(qint64 address)
{
    return address >= 0 && address < MemoryImage::kSize;
}

bool validStation(int station)
{
    return station >= 0 && station < MemoryImage::kStations;
}
} // namespace

// The result has exactly count bytes, or none for a negative count: four bytes from 0xFFFE are two
// stored ones followed by two zeros. The lookup uses find() rather than image() so that reading
// never creates a station.
QByteArray MemoryImage::read(int station, int address, int count) const
{
    QByteArray bytes(qMax(0, count), '\0');
    const auto found = stations_.find(station);
    if (found == stations_.end())
        return bytes;
    for (int i = 0; i < bytes.size(); ++i) {
        // Added in 64 bits because an int sum could overflow for a large address.
        const qint64 at = qint64(address) + i;
        if (inImage(at))
            bytes[i] = found->second[int(at)];
    }
    return bytes;
}

void MemoryImage::write(int station, int address, const QByteArray &bytes)
{
    // image() creates whatever station it is asked for, so this check is what keeps stations_
    // within range.
    if (!validStation(station))
        return;
    QByteArray &memory = image(station);
    for (int i = 0; i < bytes.size(); ++i) {
        const qint64 at = qint64(address) + i;
        if (inImage(at))
            memory[int(at)] = bytes[i];
    }
}

void MemoryImage::writeBit(int station, int bit_address, bool on)
{
    const int byte = bit_address >> 3;
    if (!validStation(station) || !inImage(byte) || bit_address < 0)
        return;
    QByteArray &memory = image(station);
    // Bit address 29 is byte 3, bit 5, mask 0x20. Bit 7 gives 0x80, which may be negative as a
    // char, but the casts back to char keep the right low eight bits.
    const char mask = char(1 << (bit_address & 7));
    memory[byte] = on ? char(memory[byte] | mask) : char(memory[byte] & ~mask);
}

QByteArray &MemoryImage::image(int station)
{
    // The returned reference stays valid when other stations are added, because std::map does not
    // move its elements.
    auto found = stations_.find(station);
    if (found == stations_.end())
        found = stations_.emplace(station, QByteArray(kSize, '\0')).first;
    return found->second;
}

bool MemoryImage::parseNumber(const QString &text, qint64 limit, int *value)
{
    const QString trimmed = text.trimmed();
    const bool hex = trimmed.startsWith(QLatin1String("0x"), Qt::CaseInsensitive);
    const QString digits = hex ? trimmed.mid(2) : trimmed;
    // Eight digits are at most 0xFFFFFFFF, which fits qint64, so the limit check below sees the
    // true value before it is narrowed to int.
    if (digits.isEmpty() || digits.size() > 8)
        return false;
    for (QChar c : digits)
        if (!(hex ? c.isDigit() || QStringLiteral("abcdefABCDEF").contains(c) : c.isDigit()))
            return false;
    bool ok = false;
    // The base is given explicitly, so a leading zero does not mean octal: "010" is 10 and "0x10"
    // is 16.
    const qint64 number = digits.toLongLong(&ok, hex ? 16 : 10);
    if (!ok || number < 0 || number > limit)
        return false;
    *value = int(number);
    return true;
}

bool MemoryImage::assign(const QString &text, QString *error)
{
    const int colon = text.indexOf(QLatin1Char(':'));
    const int equals = text.indexOf(QLatin1Char('='));
    // This also catches a missing '=', whose index of -1 is below that of any colon.
    if (colon < 0 || equals < colon) {
        *error = QStringLiteral("'%1' is not STATION:ADDRESS=HEXBYTES").arg(text);
        return false;
    }
    int station = 0;
    int address = 0;
    if (!parseNumber(text.left(colon), kStations - 1, &station)) {
        *error = QStringLiteral("'%1': the station must be 0 to 255").arg(text);
        return false;
    }
    // In "1:0x10=0AFF" the colon is at 1 and the equals sign at 6, so four characters from index 2
    // give "0x10"; 0A goes to address 16 and FF to 17.
    if (!parseNumber(text.mid(colon + 1, equals - colon - 1), kSize - 1, &address)) {
        *error = QStringLiteral("'%1': the address must be 0 to 65535 (0xFFFF)").arg(text);
        return false;
    }
    const QString hex = text.mid(equals + 1).trimmed();
    // Checked beforehand because QByteArray::fromHex() skips invalid characters silently, which
    // would shift the bytes after them.
    bool hex_ok = !hex.isEmpty() && hex.size() % 2 == 0;
    for (QChar c : hex)
        hex_ok = hex_ok && (c.isDigit() || QStringLiteral("abcdefABCDEF").contains(c));
    if (!hex_ok) {
        *error = QStringLiteral("'%1': the bytes must be pairs of hex digits").arg(text);
        return false;
    }
    const QByteArray bytes = QByteArray::fromHex(hex.toLatin1());
    // One byte at 0xFFFF just fits; two are refused here, where write() would quietly drop the
    // second.
    if (qint64(address) + bytes.size() > kSize) {
        *error = QStringLiteral("'%1': the bytes run past address 0xFFFF").arg(text);
        return false;
    }
    write(station, address, bytes);
    return true;
}

// Lines take effect as they are read, so a later one overrides an earlier one, and those before a
// bad line stay applied when this returns false.
bool MemoryImage::load(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    int line_number = 0;
    while (!file.atEnd()) {
        const QString line = QString::fromLatin1(file.readLine()).trimmed();
        ++line_number;
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        QString line_error;
        if (!assign(line, &line_error)) {
            *error = QStringLiteral("%1:%2: %3").arg(path).arg(line_number).arg(line_error);
            return false;
        }
    }
    return true;
}

QByteArray MemoryImage::dumpText() const
{
    QByteArray text("# vigorvh-emulator memory: STATION:ADDRESS=HEXBYTES, rows that are all zero left out\n");
    const QByteArray zero(kDumpRow, '\0');
    // The map is ordered by station and rows ascend, so equal contents give equal text. A station
    // holding only zeros leaves no trace.
    for (const auto &station : stations_) {
        for (int row = 0; row < kSize; row += kDumpRow) {
            const QByteArray bytes = station.second.mid(row, kDumpRow);
            if (bytes == zero)
                continue;
            // Station 2, row 32 becomes "2:0x0020=" followed by 32 hex digits.
            text += QByteArray::number(station.first) + ":0x"
                + QByteArray::number(row, 16).toUpper().rightJustified(4, '0') + '='
                + bytes.toHex().toUpper() + '\n';
        }
    }
    return text;
}

bool MemoryImage::dump(const QString &path, QString *error) const
{
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so a failed
    // dump leaves an earlier file intact.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(dumpText()) < 0 || !file.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

bool MemoryImage::checkWritable(const QString &path, QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    file.cancelWriting();
    return true;
}
