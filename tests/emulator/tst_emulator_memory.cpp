// The emulator's memory: preloading from options and files, the dump it
// writes when it is stopped, independent stations, and one memory shared by
// several TCP clients served at the same time.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>

#include "EmulatorProcess.h"
#include "RawLink.h"
#include "TestFrames.h"

namespace {
// Pads to four digits but does not cut, so a value above 0xFFFF would give a longer field and a
// malformed frame.
QByteArray hex4(int value)
{
    return QByteArray::number(value, 16).toUpper().rightJustified(4, '0');
}

// Takes the station as the two characters sent, address and count as numbers: station 01, 0x1CC8
// and 4 give the body 01511CC804, the same frame as kExample1.
QByteArray readFrame(const QByteArray &station, int address, int count)
{
    return vhFrame(station + "51" + hex4(address) + QByteArray::number(count, 16).toUpper().rightJustified(2, '0'));
}

// A reply is 10 characters plus two for each data byte: 12 for one byte, 14 for two, 18 for four,
// 42 for sixteen. The tests pass these lengths to exchange.
QByteArray readReply(const QByteArray &station, const QByteArray &hex)
{
    return vhFrame(station + "5100" + hex);
}

// The count comes from the digits, so hex needs an even number of them; 34127856 gives 04.
QByteArray writeFrame(const QByteArray &station, int address, const QByteArray &hex)
{
    return vhFrame(station + "61" + hex4(address)
                   + QByteArray::number(hex.size() / 2, 16).toUpper().rightJustified(2, '0') + hex);
}

QByteArray writeReply(const QByteArray &station)
{
    return vhFrame(station + "6100");
}

// The QFile is destroyed on return, which flushes and closes it, so the emulator started next
// finds the full text.
bool writeFile(const QString &path, const QByteArray &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// The marker keeps a file that could not be opened apart from an empty one in a failed comparison.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

const QByteArray kDumpHeader("# vigorvh-emulator memory: STATION:ADDRESS=HEXBYTES, rows that are all zero left out\n");
} // namespace

class TestEmulatorMemory : public QObject
{
    Q_OBJECT

private slots:
    void preloadReadsBack();
    void dumpOnStop_data();
    void dumpOnStop();
    void dumpLoadsBack();
    void dumpFailureIsReported();
    void stationsAreIndependent();
    void severalClientsAtOnce();
};

void TestEmulatorMemory::preloadReadsBack()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("memory.txt"));
    // Mixes the forms a line may take: a comment, a blank line, outer spaces, and decimal and
    // hexadecimal addresses. 7368 is 0x1CC8 in decimal, and station 255 is FF in a frame.
    QVERIFY(writeFile(file, "# preload\n\n  1:0x1CC8=34127856  \n2:7368=AABB\n255:0xFFFE=0102\n1:0x1CCA=9999\n"));
    // The file first gives 34 12 78 56, its last line turns the end into 99 99, and the --set for
    // 0x1CC9 puts FF there: 34 FF 99 99. The option takes its value as the next argument or after
    // an equals sign.
    EmulatorProcess emulator({QStringLiteral("--tcp=0"), QStringLiteral("--load"), file, QStringLiteral("--set"),
                              QStringLiteral("1:0x1CC9=ff"), QStringLiteral("--set=0:0=01")});
    QVERIFY2(emulator.start(), emulator.standardError().constData());
    RawLink link;
    QVERIFY(link.connectTcp(emulator.port()));
    // Later lines and --set win over earlier ones.
    QCOMPARE(link.exchange(readFrame("01", 0x1CC8, 4), 18), readReply("01", "34FF9999"));
    QCOMPARE(link.exchange(readFrame("02", 0x1CC8, 2), 14), readReply("02", "AABB"));
    QCOMPARE(link.exchange(readFrame("FF", 0xFFFE, 2), 14), readReply("FF", "0102"));
    QCOMPARE(link.exchange(readFrame("00", 0, 1), 12), readReply("00", "01"));
}

void TestEmulatorMemory::dumpOnStop_data()
{
    QTest::addColumn<int>("signal_number");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void TestEmulatorMemory::dumpOnStop()
{
    QFETCH(int, signal_number);
    QTemporaryDir dir;
    const QString dump = dir.filePath(QStringLiteral("dump.txt"));
    EmulatorProcess emulator({QStringLiteral("--tcp=0"), QStringLiteral("--set"), QStringLiteral("3:0x10=01"),
                              QStringLiteral("--dump"), dump});
    QVERIFY(emulator.start());
    RawLink link;
    QVERIFY(link.connectTcp(emulator.port()));
    // The four bytes straddle two dump rows of 16: 34 12 end the row at 0x1CC0 and 78 56 begin the
    // one at 0x1CD0.
    QCOMPARE(link.exchange(writeFrame("01", 0x1CCE, "34127856"), 10), writeReply("01"));
    // Bit address 0x0405 is 8 * 0x80 + 5, so it sets 0x20 in byte 0x80, which the dump shows as
    // the start of a row.
    QCOMPARE(link.exchange(vhFrame("01700405"), 10), vhFrame("017000"));
    QVERIFY(emulator.stop(signal_number));
    // stop only tells that the process ended; a signal that was not handled would end it too, as a
    // crash.
    QVERIFY(!emulator.crashed());
    QCOMPARE(emulator.exitCode(), 0);
    // Read after the stop, because the dump is written then. The rows are expected in order of
    // station and address.
    QCOMPARE(readFile(dump), kDumpHeader
                                 + "1:0x0080=20000000000000000000000000000000\n"
                                   "1:0x1CC0=00000000000000000000000000003412\n"
                                   "1:0x1CD0=78560000000000000000000000000000\n"
                                   "3:0x0010=01000000000000000000000000000000\n");
}

void TestEmulatorMemory::dumpLoadsBack()
{
    QTemporaryDir dir;
    const QString dump = dir.filePath(QStringLiteral("dump.txt"));
    {
        EmulatorProcess first({QStringLiteral("--tcp=0"), QStringLiteral("--dump"), dump});
        QVERIFY(first.start());
        RawLink link;
        QVERIFY(link.connectTcp(first.port()));
        QCOMPARE(link.exchange(writeFrame("07", 0xFFF0, "00112233445566778899AABBCCDDEEFF"), 10), writeReply("07"));
        // The dump is there once the first emulator has ended, so the stop has to come before the
        // second start.
        QVERIFY(first.stop(SIGTERM));
    }
    EmulatorProcess second({QStringLiteral("--tcp=0"), QStringLiteral("--load"), dump});
    QVERIFY(second.start());
    RawLink link;
    QVERIFY(link.connectTcp(second.port()));
    QCOMPARE(link.exchange(readFrame("07", 0xFFF0, 16), 42), readReply("07", "00112233445566778899AABBCCDDEEFF"));
}

void TestEmulatorMemory::dumpFailureIsReported()
{
    // A dump that cannot be written is refused at start (tst_emulator_startup); one
    // whose folder goes away while the emulator runs still fails at exit, and says so.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    const QString dump = dir.filePath(QStringLiteral("sub/dump.txt"));
    EmulatorProcess emulator({QStringLiteral("--tcp=0"), QStringLiteral("--dump"), dump});
    QVERIFY(emulator.start());
    QVERIFY(!QFile::exists(dump));   // the start-up check leaves nothing behind
    QVERIFY(QDir(dir.filePath(QStringLiteral("sub"))).removeRecursively());
    QVERIFY(emulator.stop(SIGTERM));
    QCOMPARE(emulator.exitCode(), 1);
    QVERIFY2(emulator.standardError().contains("cannot write " + dump.toLocal8Bit()), emulator.standardError().constData());
}

void TestEmulatorMemory::stationsAreIndependent()
{
    EmulatorProcess emulator({QStringLiteral("--pty")});
    QVERIFY(emulator.start());
    RawLink link;
    QVERIFY(link.openSerial(emulator.firstLine()));
    QCOMPARE(link.exchange(writeFrame("01", 0x1CC8, "1111"), 10), writeReply("01"));
    QCOMPARE(link.exchange(writeFrame("0A", 0x1CC8, "2222"), 10), writeReply("0A"));
    // Bit 0x1C00 is bit 0 of byte 0x0380, which reads back as 01 for station FF and stays 00 for
    // station 01 below.
    QCOMPARE(link.exchange(vhFrame("FF701C00"), 10), vhFrame("FF7000"));
    QCOMPARE(link.exchange(readFrame("01", 0x1CC8, 2), 14), readReply("01", "1111"));
    QCOMPARE(link.exchange(readFrame("0A", 0x1CC8, 2), 14), readReply("0A", "2222"));
    QCOMPARE(link.exchange(readFrame("00", 0x1CC8, 2), 14), readReply("00", "0000"));
    QCOMPARE(link.exchange(readFrame("FF", 0x0380, 1), 12), readReply("FF", "01"));
    QCOMPARE(link.exchange(readFrame("01", 0x0380, 1), 12), readReply("01", "00"));
}

void TestEmulatorMemory::severalClientsAtOnce()
{
    EmulatorProcess emulator({QStringLiteral("--tcp=0")});
    QVERIFY(emulator.start());
    std::unique_ptr<RawLink> clients[3];
    for (auto &client : clients) {
        client.reset(new RawLink);
        QVERIFY(client->connectTcp(emulator.port()));
    }
    // A half-sent request on one connection holds up no other.
    const QByteArray slow = readFrame("01", 0x1CC8, 2);
    // The first 6 of 14 bytes stay pending on this connection. Its read is completed after the
    // write by client 1, so it returns ABCD and not zeros.
    QVERIFY(clients[0]->send(slow.left(6)));
    QCOMPARE(clients[1]->exchange(writeFrame("01", 0x1CC8, "ABCD"), 10), writeReply("01"));
    QCOMPARE(clients[2]->exchange(readFrame("01", 0x1CC8, 2), 14), readReply("01", "ABCD"));
    QCOMPARE(clients[0]->exchange(slow.mid(6), 14), readReply("01", "ABCD"));
    // Requests of several clients in flight at once each get their own answer.
    for (int round = 0; round < 20; ++round) {
        const QByteArray value = QByteArray::number(0x1000 + round, 16).toUpper();
        // The clients write the same value to 0x100, 0x102 and 0x104, two bytes apart, so no write
        // covers another. All three requests go out before a reply is read.
        for (int i = 0; i < 3; ++i)
            QVERIFY(clients[i]->send(writeFrame("01", 0x100 + 2 * i, value)));
        for (int i = 0; i < 3; ++i)
            QCOMPARE(clients[i]->receive(10), writeReply("01"));
        // Another client than the writer reads the value back, which shows that the memory is
        // shared. The value changes by round, so leftovers of the round before would not match.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(clients[(i + 1) % 3]->exchange(readFrame("01", 0x100 + 2 * i, 2), 14), readReply("01", value));
    }
}

QTEST_GUILESS_MAIN(TestEmulatorMemory)
#include "tst_emulator_memory.moc"
