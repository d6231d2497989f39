/*
 * Supplies the operations for the fault tests, with the memory contents, check reads and replies
 * that go with them. The tables depend on each other: preload() has to set the same bytes that
 * operations() lists as before, and checkRead() and reply() work from the area and bytes of the
 * operation they are given. Requests go to station 1, which preload() and reply() also use.
 */
#include "FaultCases.h"

#include "TestFrames.h"

namespace FaultCases {
namespace {
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

HostRequest read(const char *device, int address, int count)
{
    return HostRequest{0, QLatin1String(device), address, count, QByteArray()};
}

HostRequest write(const char *device, int address, int count, const QByteArray &values)
{
    return HostRequest{1, QLatin1String(device), address, count, values};
}

// M 0 is bit 0 of the byte at 0x80, D 100 the word at 0x1CC8.
constexpr int kM0 = 0x80;
// Words take two bytes, with D 0 at 0x1C00: 0x1C00 + 2 * 100 = 0x1CC8.
constexpr int kD100 = 0x1CC8;
} // namespace

const QList<Operation> &operations()
{
    const QByteArray widened = byteList({1, 0, 1, 0, 1, 0});
    // Bits count from the lowest of each byte. In the widened write M 5 to M 7 become 1, 0, 1,
    // turning 5A into BA, and M 8 to M 10 become 0, 1, 0, turning A5 into A2. M 12 is bit 4 of the
    // second byte, so setting it gives B5.
    static const QList<Operation> kOperations{
        {"read bits", read("M", 5, 6), "51", 0, kM0, hex("5AA5"), hex("5AA5"), byteList({0, 1, 0, 1, 0, 1})},
        {"read words", read("D", 100, 2), "51", 0, kD100, hex("34127856"), hex("34127856"), hex("34127856")},
        {"write words", write("D", 100, 2, hex("A1B2C3D4")), "61", 0, kD100, hex("34127856"),
         hex("A1B2C3D4"), QByteArray()},
        {"single-bit write", write("M", 12, 1, byteList({1})), "70", 0, kM0, hex("5AA5"), hex("5AB5"), QByteArray()},
        {"widened write, read half", write("M", 5, 6, widened), "51 61", 0, kM0, hex("5AA5"), hex("BAA2"),
         QByteArray()},
        {"widened write, write half", write("M", 5, 6, widened), "51 61", 1, kM0, hex("5AA5"), hex("BAA2"),
         QByteArray()},
    };
    return kOperations;
}

QStringList preload()
{
    return {QStringLiteral("--set"), QStringLiteral("1:0x80=5AA5"), QStringLiteral("--set"),
            QStringLiteral("1:0x1CC8=34127856")};
}

HostRequest checkRead(const Operation &operation)
{
    // Sixteen bits or two words cover exactly the preloaded bytes of the area.
    return operation.area == kM0 ? read("M", 0, 16) : read("D", 100, 2);
}

QByteArray checkValues(const Operation &operation, const QByteArray &area_bytes)
{
    if (operation.area != kM0)
        return area_bytes;
    QByteArray values;
    // Bit values travel one per byte, lowest bit first: 5A gives 0, 1, 0, 1, 1, 0, 1, 0.
    for (int bit = 0; bit < 16; ++bit)
        values.append(char((static_cast<unsigned char>(area_bytes[bit / 8]) >> (bit % 8)) & 1));
    return values;
}

QByteArray reply(const Operation &operation, int frame)
{
    // Frame 0 of "51 61" is answered with body 0151005AA5, frame 1 with 016100: only a read
    // carries data.
    const QByteArray command = QByteArray(operation.commands).split(' ').value(frame);
    QByteArray body = "01" + command + "00";
    if (command == "51")
        body += operation.before.toHex().toUpper();
    return vhFrame(body);
}

bool checksumHasLetter(const QByteArray &frame)
{
    // 3F changes in lower case, 42 does not, so a lower-case fault can show only on the former.
    return frame.right(2) != frame.right(2).toLower();
}

} // namespace FaultCases
