// A driver built without a link, loaded from the plug-in as a host loads it,
// serves reads and writes from per-station simulated memory and refuses every
// access that would reach outside a device's area.
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <climits>

#include "DriverPlugin.h"
#include "DrvInterface.h"
#include "DrvStatus.h"
#include "MessageLog.h"
#include "ResponseLog.h"
#include "TestFrames.h"

namespace {
// What one request brought back. The status stays -1 when request() did not see exactly one
// response.
struct Answer
{
    QByteArray data;
    int status = -1;
};

// A device of the simulated memory: its first number and the extent of its
// area, in bits for bit devices and in bytes for the others.
struct Area
{
    const char *name;
    int origin;
    bool bits;
    int extent;
    int elementBytes;   // bytes per element number of a word device
};

// Extents need not be whole elements. D has 1125 bytes at 2 per number, so D562 starts at byte
// 1124 and has a single byte. C12 likewise has one byte of its 25, and CL201 has three, bytes 4 to
// 6 of 7.
const Area kAreas[] = {
    {"X", 0, true, 512, 0},       {"Y", 0, true, 512, 0},    {"M", 0, true, 8000, 0},
    {"S", 0, true, 1000, 0},      {"SM", 9000, true, 256, 0}, {"TC", 0, true, 256, 0},
    {"CC", 0, true, 256, 0},      {"TS", 0, true, 256, 0},   {"CS", 0, true, 256, 0},
    {"D", 0, false, 1125, 2},     {"SD", 9000, false, 32, 2}, {"T", 0, false, 32, 2},
    {"C", 0, false, 25, 2},       {"CL", 200, false, 7, 4},
};

// Looks a device up by its exact name. An unknown name is a mistake in the test itself: qFatal
// ends the program, so the return after it is not reached.
const Area &area(const QString &device)
{
    for (const Area &a : kAreas) {
        if (device == QLatin1String(a.name))
            return a;
    }
    qFatal("no such area");
    return kAreas[0];
}

// Builds a new address object per call, so requests that are still waiting in another thread do
// not share one. The length counts bits for bit devices and bytes for the others, not elements.
QSharedPointer<AddrData> address(const QString &device, int number, int length)
{
    auto addr = QSharedPointer<AddrData>::create();
    addr->device = device;
    addr->address = number;
    addr->length = length;
    addr->count = 1;
    return addr;
}

} // namespace

// Qt Test runs the private slots as tests in the order declared, and a slot ending in _data
// supplies the rows for its namesake. init() and cleanup() surround each row, so no row sees what
// another one stored.
class TestSimulation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void firstReadIsZero();
    void bitAmongNeighbours_data();
    void bitAmongNeighbours();
    void bitsAcrossBytes();
    void wordBytesAsWritten();
    void answersKeptStayUnchanged();
    void stationsIndependent();
    void stationsOutsideRefused_data();
    void stationsOutsideRefused();
    void lengthZero();
    void unknownDevice_data();
    void unknownDevice();
    void everyDeviceServed_data();
    void everyDeviceServed();
    void outsideRefused_data();
    void outsideRefused();
    void writeEchoesCallersBytes();
    void stopFlagAndUnitListIgnored();
    void manyRequestsFromAnotherThread();

private:
    // Sends one request and waits for nothing: it relies on the driver living in the calling
    // thread, so it cannot be used once the driver has been moved to another one.
    Answer request(int direction, int station, const QString &device, int number, int length,
                   const QByteArray &values = QByteArray(),
                   const QString &unit = QStringLiteral("unit"));
    Answer read(int station, const QString &device, int number, int length)
    {
        return request(kRead, station, device, number, length);
    }
    // The length is taken from the values, one byte per bit or one per stored byte. Tests that
    // need length and data to disagree call request() directly.
    Answer write(int station, const QString &device, int number, const QByteArray &values)
    {
        return request(kWrite, station, device, number, values.size(), values);
    }
    // Fills a whole device area of station 1 with a pattern and returns it.
    QByteArray fill(const Area &a);

    DriverPlugin plugin_;
    // Owned by the test: made in init(), deleted in cleanup(). Its code comes from the plug-in, so
    // it has to be gone before plugin_ is.
    DrvInterface *driver_ = nullptr;
};

void TestSimulation::initTestCase()
{
    // If this fails, Qt Test skips the test functions, so none of them runs without a loaded
    // plug-in.
    QVERIFY2(plugin_.load(QStringLiteral(VIGORVH_PLUGIN_FILE)), qPrintable(plugin_.errorString()));
}

void TestSimulation::init()
{
    // A new driver starts with empty memory. Many tests count on this by expecting zeros in places
    // they have not written.
    driver_ = plugin_.create(QStringLiteral("sim"), nullptr, nullptr);
    QVERIFY(driver_);
}

void TestSimulation::cleanup()
{
    delete driver_;
    driver_ = nullptr;
}

Answer TestSimulation::request(int direction, int station, const QString &device, int number,
                               int length, const QByteArray &values, const QString &unit)
{
    // The spy has to be connected before the request is emitted, or the answer would be missed.
    // The signal is looked up by this text at run time, so a changed signature compiles but leaves
    // the spy counting nothing.
    QSignalSpy spy(driver_, SIGNAL(SigResponse(QString,QString,QByteArray,int)));
    const auto addr = address(device, number, length);
    // The driver takes its requests as its own signals, which the host emits on it, and answers
    // through SigResponse.
    if (direction == kRead)
        emit driver_->SigGetValuesByteArray(unit, QStringLiteral("link"), station, addr);
    else
        emit driver_->SigSetValuesByteArray(unit, QStringLiteral("link"), station, values, addr);
    Answer answer;
    // The driver lives in this thread: the answer comes before emit returns.
    if (spy.count() != 1) {
        // A warning does not fail the test by itself. The caller gets the untouched Answer, with
        // status -1 and no data, and has to compare the status.
        qWarning("expected one response, got %d", int(spy.count()));
        return answer;
    }
    const QList<QVariant> args = spy.at(0);
    // A wrong name is only reported in the test output; the data and status are still handed back.
    if (args.at(0).toString() != unit || args.at(1).toString() != QLatin1String("link"))
        qWarning("response names another unit or link");
    answer.data = args.at(2).toByteArray();
    answer.status = args.at(3).toInt();
    return answer;
}

QByteArray TestSimulation::fill(const Area &a)
{
    QByteArray pattern(a.extent, '\1');
    // Bits are filled with ones. Other areas get 0xA0 to 0xAF in turn, so neighbouring bytes
    // differ and a shifted or misplaced byte shows up.
    if (!a.bits) {
        for (int i = 0; i < pattern.size(); ++i)
            pattern[i] = char(0xA0 + i % 16);
    }
    const Answer done = write(1, QLatin1String(a.name), a.origin, pattern);
    if (done.status != Status_Ok)
        qWarning("could not fill %s", a.name);
    return pattern;
}

void TestSimulation::firstReadIsZero()
{
    // Four bytes are the two words D0 and D1. The flags below give one byte per bit, so three
    // bytes for M100 to M102.
    const Answer words = read(1, QStringLiteral("D"), 0, 4);
    QCOMPARE(words.status, Status_Ok);
    QCOMPARE(words.data, QByteArray(4, '\0'));
    const Answer flags = read(7, QStringLiteral("M"), 100, 3);
    QCOMPARE(flags.status, Status_Ok);
    QCOMPARE(flags.data, QByteArray(3, '\0'));
}

void TestSimulation::bitAmongNeighbours_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("value");
    QTest::addColumn<QByteArray>("expected");
    // Position 4 is M100, since the test reads back from M96. Any value other than 0 sets the bit,
    // and a set bit always reads back as 1, whatever value set it.
    const QByteArray set = byteList({0, 0, 0, 0, 1, 0, 0, 0});
    QTest::newRow("1 sets") << 0 << 1 << set;
    QTest::newRow("0xFF sets") << 0 << 0xFF << set;
    QTest::newRow("0x80 sets") << 0 << 0x80 << set;
    QTest::newRow("2 sets") << 0 << 2 << set;
    QTest::newRow("0 clears") << 1 << 0 << byteList({1, 1, 1, 1, 0, 1, 1, 1});
    QTest::newRow("1 keeps set") << 1 << 1 << QByteArray(8, '\1');
}

void TestSimulation::bitAmongNeighbours()
{
    QFETCH(int, before);
    QFETCH(int, value);
    QFETCH(QByteArray, expected);
    const QString m = QStringLiteral("M");
    // 96 is 12 × 8, so M96 to M103 would fill exactly one byte if bits are packed by eight.
    // Writing M100 alone must then keep the other seven, whether they were 0 or 1.
    QCOMPARE(write(1, m, 96, QByteArray(8, char(before))).status, Status_Ok);
    QCOMPARE(write(1, m, 100, byteList({value})).status, Status_Ok);
    const Answer back = read(1, m, 96, 8);
    QCOMPARE(back.status, Status_Ok);
    QCOMPARE(back.data, expected);
    // The bytes on either side are untouched.
    QCOMPARE(read(1, m, 88, 8).data, QByteArray(8, '\0'));
    QCOMPARE(read(1, m, 104, 8).data, QByteArray(8, '\0'));
}

void TestSimulation::bitsAcrossBytes()
{
    const QString y = QStringLiteral("Y");
    // Y5 to Y10 cross the step from bit 7 to bit 8. The 7 written to Y7 comes back as 1.
    QCOMPARE(write(1, y, 5, byteList({1, 0, 7, 1, 0, 1})).status, Status_Ok);
    QCOMPARE(read(1, y, 0, 16).data, byteList({0, 0, 0, 0, 0, 1, 0, 1, 1, 0, 1, 0, 0, 0, 0, 0}));
    // A read that starts at Y7 and ends at Y8 has to join the two sides of that step.
    QCOMPARE(read(1, y, 7, 2).data, byteList({1, 1}));
}

void TestSimulation::wordBytesAsWritten()
{
    const QString d = QStringLiteral("D");
    // The bytes are stored in the order given; they are not swapped into a number.
    QCOMPARE(write(1, d, 10, QByteArray("\x34\x12")).status, Status_Ok);
    QCOMPARE(read(1, d, 10, 2).data, QByteArray("\x34\x12"));
    // Reading from D9 places D10 at bytes 2 and 3. The size is passed because QByteArray would
    // otherwise end the text at the first zero byte.
    QCOMPARE(read(1, d, 9, 6).data, QByteArray("\0\0\x34\x12\0\0", 6));
    // Lengths count bytes, so an odd length covers half a word.
    QCOMPARE(write(1, d, 20, QByteArray("\xAB\xCD\xEF")).status, Status_Ok);
    // D20 took 0xAB and 0xCD, so 0xEF went into the first byte of D21 and its second byte kept its
    // zero.
    QCOMPARE(read(1, d, 21, 2).data, QByteArray("\xEF\0", 2));
    QCOMPARE(write(1, QStringLiteral("CL"), 200, QByteArray("\x01\x02\x03\x04")).status, Status_Ok);
    QCOMPARE(read(1, QStringLiteral("CL"), 200, 4).data, QByteArray("\x01\x02\x03\x04"));
}

void TestSimulation::answersKeptStayUnchanged()
{
    // A host that keeps the answers of earlier reads keeps what they said,
    // while later reads of the same words answer what is there now.
    const QString d = QStringLiteral("D");
    // QByteArray copies share their buffer until one is changed. These answers would change later
    // if the driver went on writing into a buffer it had already handed out.
    QList<QByteArray> kept;
    for (char value = 1; value <= 4; ++value) {
        QCOMPARE(write(1, d, 30, QByteArray(4, value)).status, Status_Ok);
        kept.append(read(1, d, 30, 4).data);
        // Overlaps with the kept answer for the same words, then is released at the end of the
        // round, so both a held and a released answer precede the next write.
        const Answer again = read(1, d, 30, 4);   // let go at once
        QCOMPARE(again.data, QByteArray(4, value));
    }
    for (int i = 0; i < kept.size(); ++i)
        QCOMPARE(kept.at(i), QByteArray(4, char(i + 1)));
    // D30 still holds 4 from the last round, which is what the read after the change must give.
    QByteArray changed = read(1, d, 30, 2).data;
    changed[0] = 'x';   // a host that changes its copy changes nothing else
    QCOMPARE(read(1, d, 30, 2).data, QByteArray(2, '\4'));
}

void TestSimulation::stationsIndependent()
{
    const QString d = QStringLiteral("D");
    // Stations 1 and 2 write different devices, and each is then read where only the other wrote.
    // Stations 0 and 255 are the ends of the accepted range. The last two reads show that the
    // reads between changed nothing.
    QCOMPARE(write(1, d, 5, QByteArray("\x11\x22")).status, Status_Ok);
    QCOMPARE(write(2, QStringLiteral("M"), 3, byteList({1})).status, Status_Ok);
    QCOMPARE(read(2, d, 5, 2).data, QByteArray(2, '\0'));
    QCOMPARE(read(1, QStringLiteral("M"), 3, 1).data, byteList({0}));
    QCOMPARE(read(0, d, 5, 2).data, QByteArray(2, '\0'));
    QCOMPARE(read(255, d, 5, 2).data, QByteArray(2, '\0'));
    QCOMPARE(read(1, d, 5, 2).data, QByteArray("\x11\x22"));
    QCOMPARE(read(2, QStringLiteral("M"), 3, 1).data, byteList({1}));
}

void TestSimulation::stationsOutsideRefused_data()
{
    QTest::addColumn<int>("direction");
    QTest::addColumn<QString>("device");
    QTest::addColumn<int>("station");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("log");

    // As on a link: no station field holds them; the device name is checked first.
    const QString none;
    // 256 and -1 lie just outside the range 0 to 255. Cut to eight bits, 256 and INT_MIN would
    // become station 0, and -1 and INT_MAX station 255, which is why the test looks into those two
    // afterwards.
    for (int station : {256, -1, INT_MAX, INT_MIN}) {
        const QString at = QString::number(station);
        QTest::newRow(qPrintable("read D, station " + at)) << kRead << "D" << station << Protocol_Invalid_Length << none;
        QTest::newRow(qPrintable("write M, station " + at)) << kWrite << "M" << station << Protocol_Invalid_Length << none;
        QTest::newRow(qPrintable("read Q, station " + at)) << kRead << "Q" << station << Protocol_Invalid_Device
                                                           << QStringLiteral("Warning: unrecognized type: \"Q\"");
    }
}

void TestSimulation::stationsOutsideRefused()
{
    QFETCH(int, direction);
    QFETCH(QString, device);
    QFETCH(int, station);
    QFETCH(int, status);
    QFETCH(QString, log);

    const QByteArray values(2, '\1');
    // Has to exist before the request, to catch what is logged during it. The comparison is exact,
    // so an unexpected extra message fails the test too.
    MessageLog messages;
    const Answer refused = request(direction, station, device, 10, 2, values);
    QCOMPARE(refused.status, status);
    // A refused read answers no bytes, while a refused write still returns the bytes it was given.
    QCOMPARE(refused.data, direction == kRead ? QByteArray() : values);
    QCOMPARE(messages.messages(), log.isEmpty() ? QStringList() : QStringList(log));
    // Nothing was stored anywhere: station 0 and 255 hold zeros.
    QCOMPARE(read(0, QStringLiteral("M"), 10, 2).data, QByteArray(2, '\0'));
    QCOMPARE(read(255, QStringLiteral("M"), 10, 2).data, QByteArray(2, '\0'));
}

void TestSimulation::lengthZero()
{
    // Length 0 is accepted at a number inside the area. It does not excuse a bad number:
    // outsideRefused() has M-1 with length 0 refused.
    const Answer none = read(1, QStringLiteral("M"), 0, 0);
    QCOMPARE(none.status, Status_Ok);
    QVERIFY(none.data.isEmpty());
    QCOMPARE(read(1, QStringLiteral("D"), 0, 0).status, Status_Ok);
    // A write of length 0 stores nothing, whatever data comes with it.
    const Answer written = request(kWrite, 1, QStringLiteral("D"), 0, 0, QByteArray("\x55\x55"));
    QCOMPARE(written.status, Status_Ok);
    QCOMPARE(written.data, QByteArray("\x55\x55"));
    QCOMPARE(read(1, QStringLiteral("D"), 0, 2).data, QByteArray(2, '\0'));
}

void TestSimulation::unknownDevice_data()
{
    // Device names must match exactly, including case and blanks, and the warning quotes the name
    // as it was received.
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("warning");
    QTest::newRow("Q") << QStringLiteral("Q") << QStringLiteral("Warning: unrecognized type: \"Q\"");
    QTest::newRow("lower-case d") << QStringLiteral("d")
                                  << QStringLiteral("Warning: unrecognized type: \"d\"");
    QTest::newRow("empty") << QString() << QStringLiteral("Warning: unrecognized type: \"\"");
    QTest::newRow("D with blank") << QStringLiteral("D ")
                                  << QStringLiteral("Warning: unrecognized type: \"D \"");
}

void TestSimulation::unknownDevice()
{
    QFETCH(QString, device);
    QFETCH(QString, warning);
    MessageLog log;
    const Answer readAnswer = read(3, device, 0, 2);
    QCOMPARE(readAnswer.status, Protocol_Invalid_Device);
    QVERIFY(readAnswer.data.isEmpty());
    const Answer writeAnswer = write(3, device, 0, QByteArray("\x01\x02"));
    QCOMPARE(writeAnswer.status, Protocol_Invalid_Device);
    QCOMPARE(writeAnswer.data, QByteArray("\x01\x02"));
    // One warning for the read and one for the write: a repeated name is reported again.
    QCOMPARE(log.messages(), QStringList() << warning << warning);
    // The station serves its devices all the same.
    QCOMPARE(read(3, QStringLiteral("D"), 0, 2).data, QByteArray(2, '\0'));
    QCOMPARE(read(3, QStringLiteral("M"), 0, 2).data, QByteArray(2, '\0'));
}

void TestSimulation::everyDeviceServed_data()
{
    QTest::addColumn<QString>("device");
    // The rows come from kAreas, so a device added there is tested here as well.
    for (const Area &a : kAreas)
        QTest::newRow(a.name) << QString::fromLatin1(a.name);
}

void TestSimulation::everyDeviceServed()
{
    QFETCH(QString, device);
    const Area &a = area(device);
    // The first number is offset 0 and the area holds exactly its extent.
    const Answer all = read(1, device, a.origin, a.extent);
    QCOMPARE(all.status, Status_Ok);
    QCOMPARE(all.data, QByteArray(a.extent, '\0'));
    // One bit or byte more than the extent refuses the whole request; the answer is not shortened
    // to fit. The next line tries the number just before the first, such as 8999 for SM.
    QCOMPARE(read(1, device, a.origin, a.extent + 1).status, Protocol_Invalid_Device);
    QCOMPARE(read(1, device, a.origin - 1, 1).status, Protocol_Invalid_Device);

    // The last element is the end of the area.
    QByteArray expected(a.extent, '\0');
    if (a.bits) {
        QCOMPARE(write(1, device, a.origin, byteList({1})).status, Status_Ok);
        QCOMPARE(write(1, device, a.origin + a.extent - 1, byteList({1})).status, Status_Ok);
        expected[0] = '\1';
        expected[a.extent - 1] = '\1';
    } else {
        // Finds the last number that still has a byte in the area. For D this is (1125 - 1) / 2 =
        // 562, starting at byte 1124 with a tail of 1 byte. For CL it is 200 + 6 / 4 = 201,
        // starting at byte 4 with a tail of 3.
        const int lastNumber = a.origin + (a.extent - 1) / a.elementBytes;
        const int lastStart = (lastNumber - a.origin) * a.elementBytes;
        const QByteArray tail(a.extent - lastStart, '\x5A');
        QCOMPARE(write(1, device, a.origin, QByteArray("\x11")).status, Status_Ok);
        QCOMPARE(write(1, device, lastNumber, tail).status, Status_Ok);
        // One byte beyond the tail refuses the write as a whole. The read at the end shows that
        // the tail written before is still in place.
        QCOMPARE(write(1, device, lastNumber, tail + '\x5A').status, Protocol_Invalid_Device);
        expected[0] = '\x11';
        expected.replace(lastStart, tail.size(), tail);
    }
    // Reading the whole area shows both ends changed and zeros in between, so neither write
    // spilled over.
    QCOMPARE(read(1, device, a.origin, a.extent).data, expected);
}

void TestSimulation::outsideRefused_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("dataBytes");   // bytes the write brings
    QTest::addColumn<bool>("alsoRead");

    struct Row
    {
        const char *tag, *device;
        int number, length, dataBytes;
        // False for rows where only the data is too short: number and length are valid there, so a
        // read would succeed. Rows that leave it out get true, which needs C++14 for a
        // brace-initialised struct.
        bool alsoRead = true;
    };
    // The near misses follow from the extents: D562 with 2 bytes would end at 1124 + 2 = 1126 of
    // 1125, and CL201 with 4 at 4 + 4 = 8 of 7. The extreme numbers and lengths would overflow an
    // int when the origin is subtracted, the offset multiplied or the length added, as in 2 +
    // INT_MAX for D1. A check that wraps around could let them through.
    const Row rows[] = {
        {"SM below 9000", "SM", 8999, 1, 1},
        {"SM from below into the area", "SM", 8999, 4, 4},
        {"SD below 9000", "SD", 8999, 2, 2},
        {"SD from below into the area", "SD", 8999, 4, 4},
        {"CL below 200", "CL", 199, 4, 4},
        {"CL from below into the area", "CL", 199, 8, 8},
        {"M below 0", "M", -1, 1, 1},
        {"M below 0 with length 0", "M", -1, 0, 0},
        {"D past the end", "D", 562, 2, 2},
        {"D one byte too many", "D", 0, 1126, 1126},
        {"T 16", "T", 16, 2, 2},
        {"C past the end", "C", 12, 2, 2},
        {"CL 201 whole", "CL", 201, 4, 4},
        {"X 512", "X", 512, 1, 1},
        {"M 7999 two bits", "M", 7999, 2, 2},
        {"M at the largest number", "M", INT_MAX, 1, 1},
        {"D at the largest number", "D", INT_MAX, 2, 2},
        {"D at the smallest number", "D", INT_MIN, 2, 2},
        {"SM at the smallest number", "SM", INT_MIN, 1, 1},
        {"CL at the smallest number", "CL", INT_MIN, 4, 4},
        {"CL at the largest number", "CL", INT_MAX, 4, 4},
        {"M largest length", "M", 0, INT_MAX, 16},
        {"D largest length", "D", 1, INT_MAX, 16},
        {"M negative length", "M", 8, -1, 0},
        {"D negative length", "D", 2, -2, 0},
        {"D smallest length", "D", 2, INT_MIN, 0},
        // Writes that bring fewer values than they name.
        {"M bits missing", "M", 100, 3, 2, false},
        {"M all bits missing", "M", 100, 1, 0, false},
        {"D bytes missing", "D", 10, 2, 1, false},
        {"CL bytes missing", "CL", 200, 4, 3, false},
    };
    for (const Row &r : rows)
        QTest::newRow(r.tag) << QString::fromLatin1(r.device) << r.number << r.length << r.dataBytes
                              << r.alsoRead;
}

void TestSimulation::outsideRefused()
{
    QFETCH(QString, device);
    QFETCH(int, number);
    QFETCH(int, length);
    QFETCH(int, dataBytes);
    QFETCH(bool, alsoRead);
    const Area &a = area(device);
    // With the area full of known values, even a partly stored write is visible in the comparison
    // at the end.
    const QByteArray pattern = fill(a);

    // Values that differ from the pattern everywhere.
    const QByteArray values(dataBytes, a.bits ? '\0' : '\x33');
    const Answer written = request(kWrite, 1, device, number, length, values);
    // Numbers outside, bad lengths and missing data are refused with the same status as an unknown
    // device name, but the bytes still come back.
    QCOMPARE(written.status, Protocol_Invalid_Device);
    QCOMPARE(written.data, values);
    if (alsoRead) {
        const Answer readAnswer = read(1, device, number, length);
        QCOMPARE(readAnswer.status, Protocol_Invalid_Device);
        QVERIFY(readAnswer.data.isEmpty());
    }
    QCOMPARE(read(1, device, a.origin, a.extent).data, pattern);
}

void TestSimulation::writeEchoesCallersBytes()
{
    // Bytes beyond length are echoed but not stored.
    const QByteArray values("\xFF\x07\x09");
    // Three values for a length of 2: M0 and M1 become 1, and the 0x09 that would have set M2 is
    // left out.
    const Answer written = request(kWrite, 1, QStringLiteral("M"), 0, 2, values);
    QCOMPARE(written.status, Status_Ok);
    QCOMPARE(written.data, values);
    QCOMPARE(read(1, QStringLiteral("M"), 0, 3).data, byteList({1, 1, 0}));

    const QByteArray words("\x01\x02\x03");
    // The third byte would have landed in T1, which therefore still reads as zero.
    QCOMPARE(request(kWrite, 1, QStringLiteral("T"), 0, 2, words).data, words);
    QCOMPARE(read(1, QStringLiteral("T"), 0, 3).data, QByteArray("\x01\x02\0", 3));
}

void TestSimulation::stopFlagAndUnitListIgnored()
{
    QStringList units{QStringLiteral("{Other}")};
    // The list does not contain the unit that is asked for below, and the stop flag is set; the
    // simulated memory answers regardless.
    driver_->unit_list_ = &units;
    driver_->stop_flag_ = true;
    const QString unit = QStringLiteral("{Line1}");
    const Answer written = request(kWrite, 1, QStringLiteral("D"), 4, 2, QByteArray("\x0A\x0B"), unit);
    QCOMPARE(written.status, Status_Ok);
    const Answer back = request(kRead, 1, QStringLiteral("D"), 4, 2, QByteArray(), unit);
    QCOMPARE(back.status, Status_Ok);
    QCOMPARE(back.data, QByteArray("\x0A\x0B"));
    // The list is local and ends with this function, while the driver lives on until cleanup(), so
    // it must not keep the pointer. The stop flag needs no reset because the driver is deleted.
    driver_->unit_list_ = nullptr;
}

void TestSimulation::manyRequestsFromAnotherThread()
{
    constexpr int kPairs = 2000;
    QThread worker;
    // Stops the worker on every way out, failures included.
    struct Stopper
    {
        // A failing QCOMPARE or QVERIFY returns from the test at once, and destroying a QThread
        // that still runs ends the program. Declared after worker, the stopper is destroyed before
        // it.
        QThread &thread;
        ~Stopper()
        {
            // quit() has to come first: it ends the worker's event loop, without which wait()
            // would block. Once the thread has finished, cleanup() can delete the driver from this
            // thread.
            thread.quit();
            thread.wait();
        }
    } stopper{worker};
    // An object can only be pushed away from the thread it lives in, so this has to be called
    // here, where init() created the driver.
    driver_->moveToThread(&worker);
    // Connected before the worker starts and before the first request, so that no answer is
    // missed.
    const ResponseLog log(*driver_);
    worker.start();

    // Each pair writes a word and reads it back; the numbers wrap around D.
    const QString d = QStringLiteral("D");
    const QString link = QStringLiteral("link");
    // Low byte first: 1999 is 0x07CF and gives CF 07.
    auto word = [](int i) { return QByteArray(1, char(i)) + char(i >> 8); };
    // 2000 pairs over 500 words write each word four times with different values; D3 gets 3, 503,
    // 1003 and 1503. A read served out of turn would therefore return the wrong value.
    for (int i = 0; i < kPairs; ++i) {
        emit driver_->SigSetValuesByteArray(QStringLiteral("w%1").arg(i), link, 1, word(i),
                                            address(d, i % 500, 2));
        emit driver_->SigGetValuesByteArray(QStringLiteral("r%1").arg(i), link, 1,
                                            address(d, i % 500, 2));
    }
    // Each pair brings two answers, 4000 in total, with up to 20 seconds to arrive.
    QVERIFY(log.waitFor(2 * kPairs, 20000));
    QTest::qWait(50);   // nothing answered twice arrives late

    const QList<Response> got = log.all();
    QCOMPARE(got.size(), 2 * kPairs);
    // Answers must come in the order of the requests, so pair 7 has its write at place 14 and its
    // read at 15.
    for (int i = 0; i < kPairs; ++i) {
        QCOMPARE(got.at(2 * i).unit_name, QStringLiteral("w%1").arg(i));
        QCOMPARE(got.at(2 * i + 1).unit_name, QStringLiteral("r%1").arg(i));
        QCOMPARE(got.at(2 * i).status, Status_Ok);
        QCOMPARE(got.at(2 * i + 1).status, Status_Ok);
        QCOMPARE(got.at(2 * i + 1).ba, word(i));
    }
}

// Supplies a main() with a QCoreApplication, enough for the event loop that qWait needs. The moc
// file is included afterwards because the Q_OBJECT class is defined in this source file and not in
// a header.
QTEST_GUILESS_MAIN(TestSimulation)
#include "tst_simulation.moc"
