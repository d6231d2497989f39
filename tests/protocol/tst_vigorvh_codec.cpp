// The VigorVH codec: request frames byte for byte and the refusal of
// requests no frame can carry, the checksum rule, the reply error field with
// the status of each value, replies decoded into bits or bytes and the
// checks that reject them, and how bit writes that do not cover whole bytes
// go out.
#include <QtTest>

#include <limits>

#include "DrvStatus.h"
#include "FakePlc.h"
#include "TestFrames.h"
#include "VigorVHCodec.h"

// Exercises the VigorVHCodec functions with request and reply frames spelled out in tables,
// without a connection. Qt Test runs a slot once for each row of the slot of the same name ending
// in _data, or once if there is none. compose() and checkFields() cover the way out;
// verifyChecksum(), errorStatus(), checkReply() and parse() the way back; planBitWrite() is tested
// by itself. The rows show the order in which parse() judges a reply: first length and checksum,
// then the echo of station and command, then the error field, and data is decoded after these. The
// slots share no state, so they can run in any order.
class TestVigorVHCodec : public QObject
{
    Q_OBJECT

private slots:
    void workedExamples_data();
    void workedExamples();
    void exampleReply();
    void compose_data();
    void compose();
    void refused_data();
    void refused();
    void checksum();
    void verifyChecksum_data();
    void verifyChecksum();
    void errorField_data();
    void errorField();
    void errorFieldOfShortReply();
    void parseRead_data();
    void parseRead();
    void parseFailure_data();
    void parseFailure();
    void parseDirection();
    void replyEchoesRequest_data();
    void replyEchoesRequest();
    void bitWritePlan_data();
    void bitWritePlan();
};

namespace {
// The ends of int go into the rows as numbers, counts and stations, to show that address and
// length arithmetic does not wrap back into a valid value.
constexpr int kIntMax = std::numeric_limits<int>::max();
constexpr int kIntMin = std::numeric_limits<int>::min();

// Station defaults to 1, so bodies expected by rows that give no station begin with 01. The two
// fields set to 0 are the same in all requests of these tests.
VigorVHRequest requestOf(int direction, const QString &device, int number, int count, int station = 1)
{
    return VigorVHRequest{direction, device, number, count, 0, station, 0};
}

// Answers a read from station 01: station, command 51, two error digits, then two hex digits per
// data byte. vhFrame() computes the checksum over whatever it is given, so a row can pass an error
// code or characters that are no hex digits and the frame still gets past the checksum check.
QByteArray readReply(const QByteArray &error, const QByteArray &digits)
{
    return vhFrame("0151" + error + digits);
}

// The request a reply answers: station 01, and the command of a read or a write.
QByteArray requestHead(int direction)
{
    // The literal is split after \x02 because a hex escape swallows the hex digits that follow it.
    // These five bytes are enough of a request for parse(), which needs the station and the
    // command to compare them with the reply.
    return direction == kRead ? QByteArray("\x02" "0151") : QByteArray("\x02" "0161");
}

// Replaces the two checksum characters.
QByteArray withChecksum(QByteArray reply, const QByteArray &checksum)
{
    // The reply needs at least two bytes. It is taken by value, so the caller's frame stays intact
    // and one good reply can serve for several broken ones.
    return reply.replace(reply.size() - 2, 2, checksum);
}
} // namespace

// These rows hold whole frames, checksum included, and so do not depend on vhFrame(). D 100 lies
// at byte 0x1C00 + 2 * 100 = 0x1CC8, and two words give the byte count 04. A reply has ten fixed
// characters (STX, station, command, error field, ETX and checksum) and two more per data byte: 10
// + 2 * 4 = 18 for the first row, and 10 for a write, which brings back no data.
void TestVigorVHCodec::workedExamples_data()
{
    QTest::addColumn<int>("direction");
    QTest::addColumn<QString>("device");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("count");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<int>("replyLength");

    const QByteArray words = byteList({0x34, 0x12, 0x78, 0x56});
    QTest::newRow("1 read D 100, 2 words") << kRead << "D" << 100 << 2 << QByteArray()
        << QByteArray::fromHex("0230313531314343383034033144") << 18;
    QTest::newRow("3 write D 100, 2 words") << kWrite << "D" << 100 << 2 << words
        << QByteArray("\x02" "01611CC80434127856" "\x03" "C2") << 10;
    // Writing one bit uses a frame of its own: command 70 sets, 71 resets, the address counts bits
    // instead of bytes, and neither count nor data follows. M begins at byte 0x80, which is bit
    // 0x400, so M 5 goes out as 0405.
    QTest::newRow("4 set M 5") << kWrite << "M" << 5 << 1 << byteList({1})
        << QByteArray("\x02" "01700405" "\x03" "94") << 10;
    QTest::newRow("5 reset M 5") << kWrite << "M" << 5 << 1 << byteList({0})
        << QByteArray("\x02" "01710405" "\x03" "95") << 10;
    // Bits 10 to 21 lie in bytes 1 and 2, so the frame asks for two bytes from address 0001, and
    // the reply has 10 + 2 * 2 = 14 characters.
    QTest::newRow("6 read X 10, 12 bits") << kRead << "X" << 10 << 12 << QByteArray()
        << QByteArray("\x02" "0151000102" "\x03" "ED") << 14;
}

void TestVigorVHCodec::workedExamples()
{
    QFETCH(int, direction);
    QFETCH(QString, device);
    QFETCH(int, address);
    QFETCH(int, count);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, frame);
    QFETCH(int, replyLength);

    const VigorVHCodec::Frame composed = VigorVHCodec::compose(requestOf(direction, device, address, count), data);
    QCOMPARE(composed.reply_length, replyLength);
    QCOMPARE(composed.bytes, frame);
    QCOMPARE(composed.status, Status_Ok);
}

void TestVigorVHCodec::exampleReply()
{
    const QByteArray reply("\x02" "01510034127856" "\x03" "CE");
    QCOMPARE(reply.size(), 18);
    // Position 1 leaves STX out of the sum. The last argument, 16, is both the end of the summed
    // range and the place of the two checksum characters. The sum here is 0x2CE, so they must read
    // CE.
    QCOMPARE(VigorVHCodec::verifyChecksum(reply.constData(), 1, int(reply.size()) - 2), Status_Ok);
    const VigorVHCodec::Reply parsed
        = VigorVHCodec::parse(requestOf(kRead, QStringLiteral("D"), 100, 2), kExample1, reply);
    QCOMPARE(parsed.status, Status_Ok);
    QCOMPARE(parsed.values, byteList({0x34, 0x12, 0x78, 0x56}));
}

// A body is station, command, four address digits, two count digits and the data of a write. The
// count is in bytes whatever the device: 3 words give 06, 3 double words 0C. Rows at a device's
// first number show where it begins: X at 0000, SD at 1600, CL at 1A00, D at 1C00.
void TestVigorVHCodec::compose_data()
{
    QTest::addColumn<int>("direction");
    QTest::addColumn<QString>("device");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("station");
    QTest::addColumn<int>("count");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("body");   // between STX and ETX
    QTest::addColumn<int>("replyLength");

    const QByteArray none;
    // Bit reads cover the bytes that hold the bits.
    QTest::newRow("12 bits from 10") << kRead << "X" << 10 << 1 << 12 << none << QByteArray("0151000102") << 14;
    // Two bits, but bit 7 is in byte 0 and bit 8 in byte 1, so two bytes are read.
    QTest::newRow("2 bits from 7") << kRead << "X" << 7 << 1 << 2 << none << QByteArray("0151000002") << 14;
    QTest::newRow("8 bits from 8") << kRead << "X" << 8 << 1 << 8 << none << QByteArray("0151000101") << 12;
    QTest::newRow("1 bit from 0") << kRead << "X" << 0 << 1 << 1 << none << QByteArray("0151000001") << 12;
    QTest::newRow("X 8 is decimal") << kRead << "X" << 8 << 1 << 1 << none << QByteArray("0151000101") << 12;
    // 100 / 8 is 12, and 0x80 + 12 = 0x8C. The remainder 4 does not appear in the frame; it
    // matters when the reply is taken apart into bits.
    QTest::newRow("M 100") << kRead << "M" << 100 << 1 << 1 << none << QByteArray("0151008C01") << 12;
    QTest::newRow("SM 9005") << kRead << "SM" << 9005 << 1 << 1 << none << QByteArray("015103E001") << 12;
    // Word and double-word reads.
    QTest::newRow("3 words") << kRead << "D" << 0 << 1 << 3 << none << QByteArray("01511C0006") << 22;
    QTest::newRow("3 double words") << kRead << "CL" << 0 << 1 << 3 << none << QByteArray("01511A000C") << 34;
    // On the wire CL counts from 0: 0x1A00 + 4 * 200 = 0x1D20. Subtracting 200 first, as the index
    // into the simulated memory does, would ask for 1A00 instead.
    QTest::newRow("CL 200 unshifted") << kRead << "CL" << 200 << 1 << 1 << none << QByteArray("01511D2004") << 18;
    QTest::newRow("SD 9000") << kRead << "SD" << 9000 << 1 << 1 << none << QByteArray("0151160002") << 14;
    QTest::newRow("SD 9010") << kRead << "SD" << 9010 << 1 << 1 << none << QByteArray("0151161402") << 14;
    QTest::newRow("SD below 9000") << kRead << "SD" << 8999 << 1 << 1 << none << QByteArray("015115FE02") << 14;
    // 2 * -3584 cancels D's start of 0x1C00 exactly, which makes this the lowest word number that
    // still has an address. The next one down, -3585, is among the refused requests.
    QTest::newRow("D at byte 0") << kRead << "D" << -3584 << 1 << 1 << none << QByteArray("0151000002") << 14;
    QTest::newRow("0 words") << kRead << "D" << 0 << 1 << 0 << none << QByteArray("01511C0000") << 10;
    // The characters add up to 0x201, so the checksum goes out as 01. Without its leading zero the
    // frame would be one character short.
    QTest::newRow("checksum below 0x10") << kRead << "D" << 1 << 0 << 1 << none << QByteArray("00511C0202") << 14;
    // The station is hexadecimal; the largest values that fit their fields.
    QTest::newRow("station 10") << kRead << "D" << 0 << 10 << 1 << none << QByteArray("0A511C0002") << 14;
    QTest::newRow("station 255") << kRead << "D" << 0 << 255 << 1 << none << QByteArray("FF511C0002") << 14;
    QTest::newRow("station 0") << kRead << "D" << 0 << 0 << 1 << none << QByteArray("00511C0002") << 14;
    // 127 words are 254 bytes, or FE; one word more would need 256, which two hex digits cannot
    // hold. Bits can fill the field to FF with 2040 / 8 = 255 bytes, while double words stop at 63
    // * 4 = 252.
    QTest::newRow("254 bytes of words") << kRead << "D" << 0 << 1 << 127 << none << QByteArray("01511C00FE") << 518;
    QTest::newRow("255 bytes of bits") << kRead << "X" << 0 << 1 << 2040 << none << QByteArray("01510000FF") << 520;
    QTest::newRow("252 bytes of double words") << kRead << "CL" << 0 << 1 << 63 << none << QByteArray("01511A00FC") << 514;
    // 524287 / 8 = 65535, the last byte that four address digits can name.
    QTest::newRow("byte 0xFFFF") << kRead << "X" << 524287 << 1 << 1 << none << QByteArray("0151FFFF01") << 12;
    QTest::newRow("last word address") << kRead << "D" << 0x71FF << 1 << 1 << none << QByteArray("0151FFFE02") << 14;
    // Numbers below a device's origin are turned into addresses by the same arithmetic.
    QTest::newRow("D -1") << kRead << "D" << -1 << 1 << 1 << none << QByteArray("01511BFE02") << 14;
    // Single-bit writes: only the value 1 sets the bit.
    QTest::newRow("set, data 1") << kWrite << "M" << 5 << 1 << 1 << byteList({1}) << QByteArray("01700405") << 10;
    QTest::newRow("reset, data 0") << kWrite << "M" << 5 << 1 << 1 << byteList({0}) << QByteArray("01710405") << 10;
    QTest::newRow("reset, data 2") << kWrite << "M" << 5 << 1 << 1 << byteList({2}) << QByteArray("01710405") << 10;
    QTest::newRow("reset, data 0xFF") << kWrite << "M" << 5 << 1 << 1 << byteList({0xFF}) << QByteArray("01710405") << 10;
    // Missing data counts as 0, so the request goes out as a reset and is not refused.
    QTest::newRow("reset, no data") << kWrite << "M" << 5 << 1 << 1 << none << QByteArray("01710405") << 10;
    QTest::newRow("bit 16 of M") << kWrite << "M" << 16 << 1 << 1 << byteList({1}) << QByteArray("01700410") << 10;
    QTest::newRow("SM 9005 bit") << kWrite << "SM" << 9005 << 1 << 1 << byteList({1}) << QByteArray("01701F05") << 10;
    QTest::newRow("CC 255 bit") << kWrite << "CC" << 255 << 1 << 1 << byteList({1}) << QByteArray("01703DFF") << 10;
    QTest::newRow("TC 0 bit") << kWrite << "TC" << 0 << 1 << 1 << byteList({0}) << QByteArray("01713C00") << 10;
    QTest::newRow("highest bit address") << kWrite << "X" << 65535 << 1 << 1 << byteList({1}) << QByteArray("0170FFFF") << 10;
    // Multi-bit writes pack whole bytes, element 0 in bit 0.
    QTest::newRow("16 bits from 8") << kWrite << "X" << 8 << 1 << 16
        << byteList({1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}) << QByteArray("01610001020101") << 10;
    // In a multi-bit write any non-zero element sets its bit, unlike in a single-bit write, where
    // 2 and 0xFF reset it. Elements 0, 2 and 7 are non-zero here: 0x01 + 0x04 + 0x80 = 0x85.
    QTest::newRow("non-zero sets") << kWrite << "X" << 0 << 1 << 8
        << byteList({2, 0, 0xFF, 0, 0, 0, 0, 0x80}) << QByteArray("016100000185") << 10;
    // Elements the array lacks are sent as 0. The three ones give 07, and a byte 00 follows
    // because the count field has already announced two bytes.
    QTest::newRow("short bit array") << kWrite << "X" << 0 << 1 << 16 << byteList({1, 1, 1})
        << QByteArray("01610000020700") << 10;
    // Sixteen ones are given but the count is 8, so one byte goes out and the other eight elements
    // are ignored.
    QTest::newRow("bits past count") << kWrite << "X" << 0 << 1 << 8 << QByteArray(16, '\1')
        << QByteArray("0161000001FF") << 10;
    QTest::newRow("0 bits") << kWrite << "X" << 8 << 1 << 0 << none << QByteArray("0161000100") << 10;
    // Word writes carry exactly the bytes the count announces.
    QTest::newRow("short word array") << kWrite << "D" << 100 << 1 << 2 << byteList({0x34, 0x12})
        << QByteArray("01611CC80434120000") << 10;
    QTest::newRow("word array past count") << kWrite << "D" << 100 << 1 << 1 << byteList({0x34, 0x12, 0x78})
        << QByteArray("01611CC8023412") << 10;
    QTest::newRow("double word") << kWrite << "CL" << 1 << 1 << 1 << byteList({1, 2, 3, 4})
        << QByteArray("01611A040401020304") << 10;
    // The longest writes: 255 data bytes.
    QTest::newRow("255 bytes of bits") << kWrite << "X" << 0 << 1 << 2040 << QByteArray(2040, '\1')
        << "01610000FF" + QByteArray(510, 'F') << 10;
    QTest::newRow("254 bytes of words") << kWrite << "D" << 0 << 1 << 127 << QByteArray(254, '\x5A')
        << "01611C00FE" + QByteArray(254, '\x5A').toHex().toUpper() << 10;
}

void TestVigorVHCodec::compose()
{
    QFETCH(int, direction);
    QFETCH(QString, device);
    QFETCH(int, address);
    QFETCH(int, station);
    QFETCH(int, count);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, body);
    QFETCH(int, replyLength);

    const VigorVHCodec::Frame composed
        = VigorVHCodec::compose(requestOf(direction, device, address, count, station), data);
    QCOMPARE(composed.reply_length, replyLength);
    QCOMPARE(composed.bytes, vhFrame(body));
    QCOMPARE(composed.status, Status_Ok);
}

// Protocol_Invalid_Device stands for an unknown name as well as for a number without a usable
// address; Protocol_Invalid_Length stands for a station or count outside its field.
void TestVigorVHCodec::refused_data()
{
    QTest::addColumn<int>("direction");
    QTest::addColumn<QString>("device");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("station");
    QTest::addColumn<int>("status");

    const int invalid = Protocol_Invalid_Device;
    QTest::newRow("lower-case d") << kRead << "d" << 0 << 1 << 1 << invalid;
    QTest::newRow("empty name") << kWrite << "" << 0 << 1 << 1 << invalid;
    QTest::newRow("two letters") << kRead << "XY" << 0 << 1 << 1 << invalid;
    // Bits below bit 0 have no byte and bit position.
    QTest::newRow("X -1") << kRead << "X" << -1 << 1 << 1 << invalid;
    QTest::newRow("SM 8999") << kRead << "SM" << 8999 << 1 << 1 << invalid;
    // The byte before M is 0x7F, which would fit the address field but lies outside M. Bit devices
    // are refused below their first number, whereas a word number such as D -1 is sent as long as
    // its address does not fall below 0.
    QTest::newRow("M -8, 8 bits") << kWrite << "M" << -8 << 8 << 1 << invalid;
    QTest::newRow("SM 8999 bit") << kWrite << "SM" << 8999 << 1 << 1 << invalid;
    QTest::newRow("lowest X") << kWrite << "X" << kIntMin << 1 << 1 << invalid;
    // A bit address outside 16 bits would land on another bit.
    QTest::newRow("bit address 0x10000") << kWrite << "X" << 65536 << 1 << 1 << invalid;
    QTest::newRow("highest CC bit") << kWrite << "CC" << kIntMax << 1 << 1 << invalid;
    // Word addresses below byte 0.
    QTest::newRow("D before byte 0") << kRead << "D" << -3585 << 1 << 1 << invalid;
    QTest::newRow("lowest SD") << kRead << "SD" << kIntMin << 1 << 1 << invalid;
    // In 32 bits, kIntMin * 4 would wrap to 0 and the write would land on CL 0. The refusal holds
    // only if the address is worked out in a wider type or the number is checked beforehand.
    QTest::newRow("lowest CL") << kWrite << "CL" << kIntMin << 1 << 1 << invalid;
    // Addresses past the four digits of their field, which a wider field
    // would shift into the count, and a cut one would land elsewhere.
    QTest::newRow("address past 4 digits") << kRead << "D" << 30000 << 1 << 1 << invalid;
    // 0x1C00 + 2 * 0x7200 = 0x10000, the first address with five digits. D 0x71FF, one lower, is
    // accepted.
    QTest::newRow("word at byte 0x10000") << kRead << "D" << 0x7200 << 1 << 1 << invalid;
    QTest::newRow("word write at byte 0x10000") << kWrite << "D" << 0x7200 << 1 << 1 << invalid;
    // Doubled in 32 bits, kIntMax would become -2, and adding 0x1C00 would turn it into the valid
    // address of D -1.
    QTest::newRow("highest word number") << kRead << "D" << kIntMax << 1 << 1 << invalid;
    QTest::newRow("bit byte 0x10000") << kRead << "X" << 524288 << 1 << 1 << invalid;
    QTest::newRow("bit write byte 0x10000") << kWrite << "X" << 524288 << 8 << 1 << invalid;
    // Both the number and the count are out of range here, and the address decides the status.
    QTest::newRow("highest bit numbers") << kRead << "X" << kIntMax << kIntMax << 1 << invalid;
    // Stations and counts no two-digit field holds.
    const int length = Protocol_Invalid_Length;
    QTest::newRow("station 256") << kRead << "D" << 0 << 1 << 256 << length;
    QTest::newRow("station 256, bit") << kWrite << "M" << 5 << 1 << 256 << length;
    QTest::newRow("station 256, words") << kWrite << "D" << 0 << 1 << 256 << length;
    QTest::newRow("highest station") << kRead << "D" << 0 << 1 << kIntMax << length;
    QTest::newRow("negative station") << kRead << "D" << 0 << 1 << -1 << length;
    QTest::newRow("lowest station") << kWrite << "M" << 5 << 1 << kIntMin << length;
    QTest::newRow("negative count") << kRead << "D" << 0 << -1 << 1 << length;
    QTest::newRow("negative bit count") << kWrite << "M" << 0 << -8 << 1 << length;
    QTest::newRow("read of 128 words") << kRead << "D" << 0 << 128 << 1 << length;
    QTest::newRow("read of 64 double words") << kRead << "CL" << 0 << 64 << 1 << length;
    QTest::newRow("read of 2041 bits") << kRead << "X" << 0 << 2041 << 1 << length;
    // The run ends at bit 2040, which is in byte 255, so it touches 256 bytes. The same count from
    // bit 0 needs 255 and is accepted.
    QTest::newRow("read of 2040 bits from 1") << kRead << "X" << 1 << 2040 << 1 << length;
    QTest::newRow("reply beyond int") << kRead << "CL" << 0 << kIntMax << 1 << length;
    QTest::newRow("write of 128 words") << kWrite << "D" << 0 << 128 << 1 << length;
    QTest::newRow("write of 256 bytes of bits") << kWrite << "X" << 0 << 2048 << 1 << length;
    QTest::newRow("write of 64 double words") << kWrite << "CL" << 0 << 64 << 1 << length;
}

// A refused request must leave no bytes to send and no reply length to wait for. checkFields() has
// to come to the same status from the fields alone, so a caller can learn of the refusal before it
// has any data.
void TestVigorVHCodec::refused()
{
    QFETCH(int, direction);
    QFETCH(QString, device);
    QFETCH(int, address);
    QFETCH(int, count);
    QFETCH(int, station);
    QFETCH(int, status);

    const VigorVHCodec::Frame composed
        = VigorVHCodec::compose(requestOf(direction, device, address, count, station), QByteArray(8, '\1'));
    QCOMPARE(composed.reply_length, 0);
    QVERIFY(composed.bytes.isEmpty());
    QCOMPARE(composed.status, status);
    QCOMPARE(VigorVHCodec::checkFields(requestOf(direction, device, address, count, station)), status);
}

void TestVigorVHCodec::checksum()
{
    const QByteArray frame = QByteArray::fromHex("0230313531314343383034033144");
    // Station through ETX of example 1: 0x21D, kept to its low byte.
    QCOMPARE(int(VigorVHCodec::checksum(frame.constData(), 1, 12)), 0x1D);
    // The third argument is the position after the last byte summed, not a length: 12 above covers
    // positions 1 to 11. An end at or before the start, even a negative one, gives an empty sum of
    // 0.
    QCOMPARE(int(VigorVHCodec::checksum(frame.constData(), 1, 1)), 0);
    QCOMPARE(int(VigorVHCodec::checksum(frame.constData(), 1, 0)), 0);
    QCOMPARE(int(VigorVHCodec::checksum(frame.constData(), 1, -5)), 0);
    const QByteArray high(4, char(0xFF));
    // The array has four bytes and the range five; the fifth is the zero byte that QByteArray
    // keeps after its data. The sum 4 * 0xFF = 0x3FC is cut to 0xFC.
    QCOMPARE(int(VigorVHCodec::checksum(high.constData(), 0, 5)), 0xFC);
}

void TestVigorVHCodec::verifyChecksum_data()
{
    QTest::addColumn<QByteArray>("buffer");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("status");

    const QByteArray reply("\x02" "01510034127856" "\x03" "CE");
    QTest::newRow("example 2") << reply << 1 << 16 << Status_Ok;
    // ce and CE are the same number, so this row shows that the characters are compared and not
    // their value.
    QTest::newRow("lower-case letters") << QByteArray("\x02" "01510034127856" "\x03" "ce") << 1 << 16
                                        << Protocol_Invalid_Checksum;
    QTest::newRow("one letter lower") << QByteArray("\x02" "01510034127856" "\x03" "Ce") << 1 << 16
                                      << Protocol_Invalid_Checksum;
    QTest::newRow("wrong value") << QByteArray("\x02" "01510034127857" "\x03" "CE") << 1 << 16
                                 << Protocol_Invalid_Checksum;
    QTest::newRow("digits swapped") << QByteArray("\x02" "01510034127856" "\x03" "EC") << 1 << 16
                                    << Protocol_Invalid_Checksum;
    QTest::newRow("leading zero") << vhFrame("00511C0202") << 1 << 12 << Status_Ok;
    // The compared positions are size and size + 1, whatever the start.
    QTest::newRow("positions absolute") << QByteArray("\x05\x07" "07") << 1 << 2 << Status_Ok;
    // With start 0 the sum is 0x05 + 0x07 = 0x0C, but the characters at positions 2 and 3 are
    // still 07.
    QTest::newRow("start moves the sum only") << QByteArray("\x05\x07" "07") << 0 << 2
                                              << Protocol_Invalid_Checksum;
}

void TestVigorVHCodec::verifyChecksum()
{
    QFETCH(QByteArray, buffer);
    QFETCH(int, start);
    QFETCH(int, size);
    QFETCH(int, status);
    QCOMPARE(VigorVHCodec::verifyChecksum(buffer.constData(), start, size), status);
}

void TestVigorVHCodec::errorField_data()
{
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<int>("status");

    // Every pair of decimal digits, then characters that are no digits (they count as 0).
    const QMap<int, int> failures{{10, Protocol_Invalid_Device},  {11, Protocol_Invalid_Checksum},
                                  {12, Protocol_Invalid_Device},  {14, Protocol_Invalid_Device},
                                  {28, Protocol_Invalid_Length}, {30, Protocol_Reply_Error}};
    for (int value = 0; value <= 99; ++value) {
        const QByteArray field = QByteArray::number(value).rightJustified(2, '0');
        // The six values in the map are failures. Any other number, 13 for example, falls back to
        // Status_Ok and so counts as success.
        QTest::newRow(field.constData()) << field << failures.value(value, Status_Ok);
    }
    // The two characters are weighed as tens and units. A is no decimal digit, so the field reads
    // 1 * 10 + 0 = 10.
    QTest::newRow("1A like 10") << QByteArray("1A") << Protocol_Invalid_Device;
    QTest::newRow("A0 like 00") << QByteArray("A0") << Status_Ok;
    QTest::newRow("3 and space like 30") << QByteArray("3 ") << Protocol_Reply_Error;
    QTest::newRow("?8 like 08") << QByteArray("?8") << Status_Ok;
}

void TestVigorVHCodec::errorField()
{
    QFETCH(QByteArray, field);
    QFETCH(int, status);

    // The checksum is right and the 0161 matches the request passed to parse() below, so nothing
    // but the error field can decide the status.
    const QByteArray reply = vhFrame("0161" + field);
    QCOMPARE(VigorVHCodec::errorStatus(reply), status);
    // A write reply fails with exactly that status.
    QCOMPARE(VigorVHCodec::checkReply(reply), status);
    QCOMPARE(VigorVHCodec::parse(requestOf(kWrite, QStringLiteral("D"), 0, 1), requestHead(kWrite), reply).status,
             status);
}

// The error field takes positions 5 and 6, so a reply needs seven bytes before it can be read. The
// first reply here has six, the second none.
void TestVigorVHCodec::errorFieldOfShortReply()
{
    // No error field to read: refused rather than read past the reply.
    QCOMPARE(VigorVHCodec::errorStatus(QByteArray("\x02" "0161" "1")), Protocol_Invalid_Length);
    QCOMPARE(VigorVHCodec::errorStatus(QByteArray()), Protocol_Invalid_Length);
}

void TestVigorVHCodec::parseRead_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("count");
    QTest::addColumn<QByteArray>("digits");
    QTest::addColumn<QByteArray>("data");

    // A reply begins with the byte that holds the first bit asked for. Bit 13 is bit 5 of byte 1,
    // and byte 1 is the first one in the reply. A5 is 10100101 in binary, so its bits 5, 6 and 7
    // are 1, 0, 1.
    QTest::newRow("3 bits from 13") << "X" << 13 << 3 << QByteArray("A5") << byteList({1, 0, 1});
    // The run crosses a byte border: bits 6 and 7 of C0 come first, then all eight bits of 03 from
    // the lowest up.
    QTest::newRow("10 bits from 6") << "M" << 6 << 10 << QByteArray("C003")
                                    << byteList({1, 1, 1, 1, 0, 0, 0, 0, 0, 0});
    QTest::newRow("SM from 9005") << "SM" << 9005 << 2 << QByteArray("20") << byteList({1, 0});
    // Twenty bits are asked for but one byte arrives. The result is eight values with Status_Ok,
    // so a caller has to go by the size of values and not by its own count.
    QTest::newRow("fewer bits than asked") << "X" << 0 << 20 << QByteArray("FF") << QByteArray(8, '\1');
    QTest::newRow("no bits") << "X" << 0 << 0 << QByteArray("FF") << QByteArray();
    QTest::newRow("2 words in wire order") << "D" << 100 << 2 << QByteArray("34127856")
                                           << byteList({0x34, 0x12, 0x78, 0x56});
    QTest::newRow("double word") << "CL" << 0 << 1 << QByteArray("01020304") << byteList({1, 2, 3, 4});
    // Data digits are accepted in either case, although lower-case checksum characters make a
    // reply fail.
    QTest::newRow("lower-case data") << "D" << 0 << 1 << QByteArray("a5b6") << byteList({0xA5, 0xB6});
    QTest::newRow("lower-case bits") << "X" << 0 << 8 << QByteArray("a5") << byteList({1, 0, 1, 0, 0, 1, 0, 1});
    // G and x count as 0 within their pair, giving 05 and 01, and the status stays Status_Ok.
    QTest::newRow("no hex digit reads 0") << "D" << 0 << 1 << QByteArray("G5x1") << byteList({0x05, 0x01});
}

void TestVigorVHCodec::parseRead()
{
    QFETCH(QString, device);
    QFETCH(int, address);
    QFETCH(int, count);
    QFETCH(QByteArray, digits);
    QFETCH(QByteArray, data);

    const VigorVHCodec::Reply parsed
        = VigorVHCodec::parse(requestOf(kRead, device, address, count), requestHead(kRead), readReply("00", digits));
    QCOMPARE(parsed.status, Status_Ok);
    QCOMPARE(parsed.values, data);
}

void TestVigorVHCodec::parseFailure_data()
{
    QTest::addColumn<int>("direction");
    QTest::addColumn<QString>("device");
    QTest::addColumn<int>("address");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("status");

    const QByteArray good = readReply("00", "34127856");
    // Makes sure that the next two rows break a CE checksum, one by its value and the other by its
    // case alone. With a checksum of two decimal digits the lower-case row would prove nothing.
    QVERIFY(good.endsWith("CE"));
    QTest::newRow("read, wrong checksum") << kRead << "D" << 0 << withChecksum(good, "CF")
                                          << Protocol_Invalid_Checksum;
    QTest::newRow("read, lower-case checksum") << kRead << "D" << 0 << withChecksum(good, "ce")
                                               << Protocol_Invalid_Checksum;
    QTest::newRow("read, error 10") << kRead << "D" << 0 << readReply("10", "3412") << Protocol_Invalid_Device;
    QTest::newRow("read, error 11") << kRead << "D" << 0 << readReply("11", "3412") << Protocol_Invalid_Checksum;
    QTest::newRow("read, error 28") << kRead << "X" << 0 << readReply("28", "34") << Protocol_Invalid_Length;
    QTest::newRow("read, error 30") << kRead << "X" << 0 << readReply("30", "34") << Protocol_Reply_Error;
    // 016100 and ETX add up to 0x12B, so the checksum 2B has a letter whose case can be changed.
    QTest::newRow("write, lower-case checksum") << kWrite << "D" << 0
        << withChecksum(vhFrame("016100"), vhFrame("016100").right(2).toLower())
        << Protocol_Invalid_Checksum;
    QTest::newRow("write, error 28") << kWrite << "D" << 0 << vhFrame("016128") << Protocol_Invalid_Length;
    // Too short to hold a checksum and an error field: nothing is read beyond the reply.
    QTest::newRow("read, empty") << kRead << "D" << 0 << QByteArray() << Protocol_Invalid_Length;
    QTest::newRow("read, 1 byte") << kRead << "D" << 0 << QByteArray("\x02") << Protocol_Invalid_Length;
    QTest::newRow("read, 7 bytes") << kRead << "D" << 0 << QByteArray("\x02" "015100") << Protocol_Invalid_Length;
    // The frame is nine bytes long already, so left(9) cuts nothing off. Its checksum is sound,
    // but one of the two error digits is absent, and ten bytes is the least a reply can have.
    QTest::newRow("write, 9 bytes") << kWrite << "D" << 0 << vhFrame("01610").left(9)
                                    << Protocol_Invalid_Length;
    // No bit lies below bit 0.
    QTest::newRow("read, negative bit") << kRead << "X" << -3 << readReply("00", "FF") << Protocol_Invalid_Device;
    // The reply itself is good; the device name in the request is what makes the read fail.
    QTest::newRow("unknown device") << kRead << "d" << 0 << good << Protocol_Invalid_Device;
}

// A failed reply must return no values at all, so that a caller cannot take part of a bad answer
// for data.
void TestVigorVHCodec::parseFailure()
{
    QFETCH(int, direction);
    QFETCH(QString, device);
    QFETCH(int, address);
    QFETCH(QByteArray, reply);
    QFETCH(int, status);

    const VigorVHCodec::Reply parsed
        = VigorVHCodec::parse(requestOf(direction, device, address, 2), requestHead(direction), reply);
    QCOMPARE(parsed.status, status);
    QVERIFY(parsed.values.isEmpty());
}

void TestVigorVHCodec::parseDirection()
{
    // Any direction other than 0 is a write: the reply's data is not decoded.
    const QByteArray reply = readReply("00", "3412");
    const QByteArray request = requestHead(kRead);
    const VigorVHCodec::Reply written = VigorVHCodec::parse(requestOf(2, QStringLiteral("D"), 0, 1), request, reply);
    QCOMPARE(written.status, Status_Ok);
    QVERIFY(written.values.isEmpty());
    // The same request and reply, parsed as a read, do yield the two bytes. So the direction in
    // the request fields decides whether data is decoded, not the command 51 in the frames.
    const VigorVHCodec::Reply read = VigorVHCodec::parse(requestOf(kRead, QStringLiteral("D"), 0, 1), request, reply);
    QCOMPARE(read.status, Status_Ok);
    QCOMPARE(read.values, byteList({0x34, 0x12}));
}

void TestVigorVHCodec::replyEchoesRequest_data()
{
    QTest::addColumn<int>("direction");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("status");

    const QByteArray read = vhFrame("0A511C0002");
    QTest::newRow("station and command echoed") << kRead << read << vhFrame("0A5100" "3412") << Status_Ok;
    // The echo is compared without regard to case, unlike the checksum. vhFrame() sums the
    // lower-case a as it stands, so the checksum of this reply is right.
    QTest::newRow("station in lower case") << kRead << read << vhFrame("0a5100" "3412") << Status_Ok;
    QTest::newRow("another station") << kRead << read << vhFrame("0B5100" "3412") << Protocol_Reply_Error;
    QTest::newRow("station FE") << kRead << read << vhFrame("FE5100" "3412") << Protocol_Reply_Error;
    QTest::newRow("command 71") << kRead << read << vhFrame("0A7100" "3412") << Protocol_Reply_Error;
    QTest::newRow("command 61") << kRead << read << vhFrame("0A6100" "3412") << Protocol_Reply_Error;
    // The error field of a reply that is not this request's answer says nothing about it.
    QTest::newRow("another station's error 10") << kRead << read << vhFrame("FE5110" "3412")
                                                << Protocol_Reply_Error;
    // A reply that is no sound frame fails as such first.
    QTest::newRow("another station, bad checksum") << kRead << read
        << withChecksum(vhFrame("FE5100" "3412"), "00") << Protocol_Invalid_Checksum;
    // Without a request there is nothing to compare with, and the reply is refused instead of
    // being let through unchecked.
    QTest::newRow("no request") << kRead << QByteArray() << vhFrame("0A5100" "3412") << Protocol_Reply_Error;

    const QByteArray set = vhFrame("01700405");
    QTest::newRow("set bit echoed") << kWrite << set << vhFrame("017000") << Status_Ok;
    // The whole command has to match: 71 also belongs to single-bit writes, but it answers a
    // different request.
    QTest::newRow("set bit answered as reset") << kWrite << set << vhFrame("017100") << Protocol_Reply_Error;
    QTest::newRow("set bit answered as write") << kWrite << set << vhFrame("016100") << Protocol_Reply_Error;
    const QByteArray write = vhFrame("01611CC8023412");
    QTest::newRow("write echoed") << kWrite << write << vhFrame("016100") << Status_Ok;
    QTest::newRow("write answered by station 0") << kWrite << write << vhFrame("006100") << Protocol_Reply_Error;
}

// The request fields name station 10, while the write frames in the rows carry 01 and still pass
// when echoed. The reply is therefore compared with the bytes that were sent, not with the station
// in the fields.
void TestVigorVHCodec::replyEchoesRequest()
{
    QFETCH(int, direction);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    QFETCH(int, status);

    const VigorVHCodec::Reply parsed
        = VigorVHCodec::parse(requestOf(direction, QStringLiteral("D"), 100, 1, 10), request, reply);
    QCOMPARE(parsed.status, status);
    QCOMPARE(parsed.values, status == Status_Ok && direction == kRead ? byteList({0x34, 0x12}) : QByteArray());
}

// A multi-bit write carries whole bytes, so a run that begins or ends inside a byte is widened to
// the bytes around it, and merge_at tells where the wanted bits begin within them. Bits 5 to 10
// touch bytes 0 and 1, which gives start 0, 16 bits and merge_at 5.
void TestVigorVHCodec::bitWritePlan_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("widened");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("mergeAt");

    QTest::newRow("5, 6 bits") << 5 << 6 << true << 0 << 16 << 5;
    // The start is on a byte border but the end is not, which is enough to need widening.
    QTest::newRow("8, 3 bits") << 8 << 3 << true << 8 << 8 << 0;
    QTest::newRow("12, 9 bits") << 12 << 9 << true << 8 << 16 << 4;
    // An empty run inside a byte is still planned as that whole byte.
    QTest::newRow("3, 0 bits") << 3 << 0 << true << 0 << 8 << 3;
    QTest::newRow("29, 2 bits") << 29 << 2 << true << 24 << 8 << 5;
    QTest::newRow("16, 8 bits") << 16 << 8 << false << 0 << 0 << 0;
    QTest::newRow("16, 16 bits") << 16 << 16 << false << 0 << 0 << 0;
    // A single bit is sent with command 70 or 71, which names the bit itself, so it needs no whole
    // byte around it.
    QTest::newRow("7, 1 bit") << 7 << 1 << false << 0 << 0 << 0;
    // Negative numbers and counts are refused by the fields check, not widened.
    QTest::newRow("-3, 6 bits") << -3 << 6 << false << 0 << 0 << 0;
    QTest::newRow("5, -3 bits") << 5 << -3 << false << 0 << 0 << 0;
    // Covering bytes whose bit count no int holds: kept at the largest int.
    QTest::newRow("1, all bits") << 1 << kIntMax << true << 0 << kIntMax << 1;
}

void TestVigorVHCodec::bitWritePlan()
{
    QFETCH(int, number);
    QFETCH(int, count);
    QFETCH(bool, widened);
    QFETCH(int, start);
    QFETCH(int, bits);
    QFETCH(int, mergeAt);

    const VigorVHCodec::BitWritePlan plan = VigorVHCodec::planBitWrite(number, count);
    QCOMPARE(plan.widened, widened);
    // The other columns have a meaning for widened plans alone. The zeros in the remaining rows
    // are fillers and are not compared.
    if (!widened)
        return;
    QCOMPARE(plan.start, start);
    // kIntMax bits from bit 1 are covered by 2^31 bits from bit 0, one more than int can hold. The
    // expected count is then 2147483647, the one widened count in the table that is no multiple of
    // 8.
    QCOMPARE(plan.count, bits);
    QCOMPARE(plan.merge_at, mergeAt);
}

// Supplies main() with an application object that needs no display. The .moc file has to be
// included after the class because Q_OBJECT is used in a .cpp file.
QTEST_GUILESS_MAIN(TestVigorVHCodec)
#include "tst_vigorvh_codec.moc"
