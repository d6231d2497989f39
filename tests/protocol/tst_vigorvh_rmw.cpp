// Bit writes that do not cover whole bytes: which frames go out, what the
// PLC's memory holds afterwards, and what happens when the read half fails.
#include <QtTest>

#include <limits>
#include <memory>

#include "TestFrames.h"
#include "DrvStatus.h"
#include "FakePlc.h"
#include "PeerLink.h"
#include "VigorVHProbe.h"

// Runs bit writes against a simulated PLC on a TCP link and checks both the frames sent and the
// memory left behind. A write that covers whole bytes, or a single bit, goes out as one frame;
// other bit writes first read the covering bytes (command 51) and then write them back with the
// new bits merged in (command 61). For each row init() builds a fresh link, PLC and driver,
// execute() runs the request, and checkFrames() compares what the peer received. If the read half
// fails, no write may follow and the memory must be unchanged.
class TestVigorVHReadModifyWrite : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void bitWrites_data();
    void bitWrites();
    void failedReadHalf_data();
    void failedReadHalf();
    void notWidened_data();
    void notWidened();

private:
    void execute(int direction, const QString &device, int address, QByteArray &data, int count);
    void checkFrames(const QByteArrayList &heads);

    // The driver works on the link's Ethernet object, so link_ has to outlive driver_.
    std::unique_ptr<PeerLink> link_;
    std::unique_ptr<FakePlc> plc_;
    std::unique_ptr<VigorVHProbe> driver_;
};

namespace {
constexpr int kM = 128;   // base byte address of M
// Ones and zeros are mixed in every byte, so a neighbouring bit that is wrongly set or cleared
// shows up.
const QByteArray kBefore = QByteArray::fromHex("A55AC33C");

// Element i of a host array, 0 past its end.
int element(const QByteArray &data, int i)
{
    // A short host array counts as zeros here; whether such zeros are written is decided in
    // expectedMemory.
    return i < data.size() ? int(data.at(i)) : 0;
}

// The M bytes the write should leave: the bits written take the caller's
// values (0 where the caller's array ends), every other bit keeps its value.
QByteArray expectedMemory(int address, int count, const QByteArray &data)
{
    // Example: six ones from bit 5 cover bits 5 to 10, turning A5 5A into E5 5F and leaving C3 3C
    // alone.
    QByteArray memory = kBefore;
    // True when start or count is no multiple of 8: 8 | 3 leaves 3 in the low bits, 16 | 8 leaves
    // 0. A single bit has its own command and is never widened.
    const bool widened = count != 1 && ((address | count) & 7) != 0;
    for (int bit = address; bit < address + count; ++bit) {
        const int i = bit - address;
        if (widened && i >= data.size())
            continue;   // bits the caller's array does not reach keep the values read
        // A single bit is set by the value 1 only, so 2 clears it. In a longer write any value
        // other than 0 sets the bit.
        const bool set = count == 1 ? element(data, 0) == 1 : element(data, i) != 0;
        char &byte = memory.data()[bit / 8];
        byte = set ? char(byte | (1 << (bit % 8))) : char(byte & ~(1 << (bit % 8)));
    }
    return memory;
}
} // namespace

// Qt Test calls this before each data row, so no row sees the memory or the frames of another.
void TestVigorVHReadModifyWrite::init()
{
    link_.reset(new PeerLink(ScriptedPeer::Tcp));
    QVERIFY(link_->open(100));
    plc_.reset(new FakePlc);
    plc_->setMemory(kM, kBefore);
    link_->peer().setResponder(plc_->responder());
    driver_.reset(new VigorVHProbe(QStringLiteral("rmw"), nullptr, link_->ethernet()));
}

void TestVigorVHReadModifyWrite::cleanup()
{
    // The driver goes first because it uses the link's socket.
    driver_.reset();
    plc_.reset();
    link_.reset();
}

void TestVigorVHReadModifyWrite::execute(int direction, const QString &device, int address,
                                         QByteArray &data, int count)
{
    // The outcome is read from last_status_, so a status left from before must not pass for this
    // one's.
    driver_->last_status_ = Status_Ok;
    driver_->ExecuteRequest(direction, device, address, 0, data, 1, 0, count);
}

void TestVigorVHReadModifyWrite::checkFrames(const QByteArrayList &heads)
{
    const QList<QByteArray> sent = link_->peer().requests();
    // The count comes first: it catches a surplus frame and keeps at(i) within the list. An empty
    // list of heads demands that nothing was sent.
    QCOMPARE(sent.size(), heads.size());
    // Only the start of a frame is compared, after the leading 0x02. Data bytes count just where a
    // row spells them out; the memory check covers the rest.
    for (int i = 0; i < heads.size(); ++i)
        QVERIFY2(sent.at(i).startsWith('\x02' + heads.at(i)), sent.at(i).constData());
}

void TestVigorVHReadModifyWrite::bitWrites_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("count");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArrayList>("heads");   // station through count of each frame sent

    const QByteArray ones(16, '\1');
    // A head reads as station 01, command, byte address and byte count. Bits 5 to 10 of M touch
    // bytes 0x80 and 0x81, hence 0080 and 02.
    QTest::newRow("5, 6 bits") << 5 << 6 << ones.left(6)
                               << QByteArrayList{"0151008002", "0161008002"};
    QTest::newRow("8, 3 bits") << 8 << 3 << byteList({0, 1, 0}) << QByteArrayList{"0151008101", "0161008101"};
    QTest::newRow("12, 9 bits") << 12 << 9 << byteList({1, 0, 1, 0, 1, 0, 1, 0, 1})
                                << QByteArrayList{"0151008102", "0161008102"};
    // Even without bits to write, the one byte is read and written back as it was, A5.
    QTest::newRow("3, 0 bits") << 3 << 0 << QByteArray() << QByteArrayList{"0151008001", "0161008001A5"};
    QTest::newRow("0 bits, more data") << 3 << 0 << ones << QByteArrayList{"0151008001", "0161008001A5"};
    // Start and count are both multiples of 8, so no read is needed. Values 1, 1, 0, 0, 1, 1, 0, 0
    // fill the byte from bit 0 up and make 0x33.
    QTest::newRow("16, 8 bits") << 16 << 8 << byteList({1, 1, 0, 0, 1, 1, 0, 0}) << QByteArrayList{"016100820133"};
    QTest::newRow("16, 16 bits") << 16 << 16 << ones << QByteArrayList{"0161008202FFFF"};
    // Command 70 sets a bit and 71 clears it. The address counts bits: 128 * 8 + 7 = 0x407.
    QTest::newRow("7, 1 bit") << 7 << 1 << byteList({1}) << QByteArrayList{"01700407"};
    QTest::newRow("7, 1 bit, value 2") << 7 << 1 << byteList({2}) << QByteArrayList{"01710407"};
    // Host arrays that do not match the count: a widened write keeps the bits a
    // short array does not reach, an aligned one writes zeros there; nothing
    // beyond the count changes.
    QTest::newRow("short array") << 5 << 6 << byteList({1}) << QByteArrayList{"0151008002", "0161008002"};
    QTest::newRow("short array, whole bytes") << 16 << 16 << byteList({1, 1, 1}) << QByteArrayList{"0161008202"};
    QTest::newRow("array past count") << 5 << 2 << ones << QByteArrayList{"0151008001", "0161008001"};
    QTest::newRow("last byte of 4") << 29 << 2 << ones.left(2) << QByteArrayList{"0151008301", "0161008301"};
}

void TestVigorVHReadModifyWrite::bitWrites()
{
    QFETCH(int, address);
    QFETCH(int, count);
    QFETCH(QByteArray, data);
    QFETCH(QByteArrayList, heads);

    // The request takes the array by reference, while the expected memory is worked out from the
    // untouched row data.
    QByteArray array = data;
    execute(kWrite, QStringLiteral("M"), address, array, count);
    QCOMPARE(driver_->last_status_, Status_Ok);
    checkFrames(heads);
    QCOMPARE(FakePlc::hex(plc_->memory(kM, 4)), FakePlc::hex(expectedMemory(address, count, data)));
}

void TestVigorVHReadModifyWrite::failedReadHalf_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("status");

    // Fits the read that a write of M 5, 6 bits starts with: two bytes, equal to the first two in
    // memory.
    const QByteArray good = FakePlc::reply("01", "51", "00", byteList({0xA5, 0x5A}));
    QTest::newRow("bad checksum") << QByteArray(good).replace(good.size() - 1, 1, "0")
                                  << Protocol_Invalid_Checksum;
    QTest::newRow("PLC error 14") << FakePlc::reply("01", "51", "14", byteList({0xA5, 0x5A}))
                                  << Protocol_Invalid_Device;
    // The missing character keeps the reply incomplete until the link's 100 ms are used up.
    QTest::newRow("one byte short") << good.left(good.size() - 1) << Command_Timeout;
    QTest::newRow("silence") << QByteArray() << Command_Timeout;
}

void TestVigorVHReadModifyWrite::failedReadHalf()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, status);

    // The queued reply answers the read half in place of the simulated PLC.
    link_->peer().queueReply(reply);
    // Zeros would clear bits that are set in kBefore, so a write that went out by mistake would be
    // seen in the memory.
    QByteArray data(6, '\0');
    execute(kWrite, QStringLiteral("M"), 5, data, 6);
    QCOMPARE(driver_->last_status_, status);
    checkFrames({"0151008002"});
    QCOMPARE(plc_->memory(kM, 4), kBefore);
}

void TestVigorVHReadModifyWrite::notWidened_data()
{
    QTest::addColumn<int>("direction");
    QTest::addColumn<QString>("device");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArrayList>("heads");

    // A read from the middle of a byte needs no second frame; the covering bytes are simply asked
    // for.
    QTest::newRow("bit read") << kRead << "M" << 5 << 6 << Status_Ok << QByteArrayList{"0151008002"};
    // Start 3 is no multiple of 8, but words are never merged bitwise: 6 bytes past 1C00, 16 words
    // make 0x20 bytes.
    QTest::newRow("16 words at D 3") << kWrite << "D" << 3 << 16 << Status_Ok
                                     << QByteArrayList{"01611C0620"};
    // Bit numbers below 0 are refused before anything is sent.
    QTest::newRow("M -3, 6 bits") << kWrite << "M" << -3 << 6 << Protocol_Invalid_Device << QByteArrayList{};
    // Start and count are multiples of 8 here, so the refusal must not depend on the widening.
    QTest::newRow("M -8, 8 bits") << kWrite << "M" << -8 << 8 << Protocol_Invalid_Device << QByteArrayList{};
    QTest::newRow("SM 8997, 6 bits") << kWrite << "SM" << 8997 << 6 << Protocol_Invalid_Device
                                     << QByteArrayList{};
    QTest::newRow("negative count") << kWrite << "M" << 5 << -3 << Protocol_Invalid_Length << QByteArrayList{};
    // Covering bytes whose bit count no int holds.
    QTest::newRow("M 1, all bits") << kWrite << "M" << 1 << std::numeric_limits<int>::max()
                                   << Protocol_Invalid_Length << QByteArrayList{};
}

void TestVigorVHReadModifyWrite::notWidened()
{
    QFETCH(int, direction);
    QFETCH(QString, device);
    QFETCH(int, address);
    QFETCH(int, count);
    QFETCH(int, status);
    QFETCH(QByteArrayList, heads);

    // Two bytes per element are enough for words. The bound keeps a negative count at an empty
    // array and the huge one at 128 bytes.
    QByteArray data(qBound(0, count, 64) * 2, '\1');
    execute(direction, device, address, data, count);
    QCOMPARE(driver_->last_status_, status);
    checkFrames(heads);
}

QTEST_GUILESS_MAIN(TestVigorVHReadModifyWrite)
#include "tst_vigorvh_rmw.moc"
