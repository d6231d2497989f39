// VigorVH replies: decoding read data into bits or bytes, the checks that
// reject a reply, and the reply wait on a real TCP link.
#include <QElapsedTimer>
#include <QtTest>

#include <thread>

#include "ByteList.h"
#include "DrvStatus.h"
#include "FakePlc.h"
#include "PeerLink.h"
#include "VigorVHProbe.h"

class TestVigorVHReply : public QObject
{
    Q_OBJECT

private slots:
    void parseRead_data();
    void parseRead();
    void parseFailure_data();
    void parseFailure();
    void parseResponseDispatch();
    void replyEchoesRequest_data();
    void replyEchoesRequest();
    void receive_data();
    void receive();
    void receiveSettlesOnShortReply_data();
    void receiveSettlesOnShortReply();
    void receiveCompleteOnLastPoll_data();
    void receiveCompleteOnLastPoll();
    void receiveStoppedWhilePolling_data();
    void receiveStoppedWhilePolling();
    void lengthWaitTakesBytesAsTheyCome();

private:
    VigorVHProbe driver_{QStringLiteral("replies"), nullptr, nullptr};
};

namespace {
constexpr int kRead = 0;
constexpr int kWrite = 1;

QByteArray readReply(const QByteArray &error, const QByteArray &digits)
{
    return FakePlc::sealed("0151" + error + digits);
}

// The request a reply answers: station 01, and the command of a read or a write.
QByteArray requestHead(int direction)
{
    return direction == kRead ? QByteArray("\x02" "0151") : QByteArray("\x02" "0161");
}

// The two reply waits: the prescribed sleeps and polls, and the one driven by
// the expected length that a host asks for with the link parameter.
void addWaitColumn()
{
    QTest::addColumn<bool>("length");
}

const char *waitName(bool length)
{
    return length ? "length-driven" : "prescribed";
}

// A TCP link to a scripted peer, its settings asking for the reply wait wanted.
bool openLink(PeerLink &link, int timeout_ms, bool length)
{
    if (length)
        link.settings().params.insert(QStringLiteral("reply_wait"), QStringLiteral("length"));
    return link.open(timeout_ms);
}

// Replaces the two checksum characters.
QByteArray withChecksum(QByteArray reply, const QByteArray &checksum)
{
    return reply.replace(reply.size() - 2, 2, checksum);
}
} // namespace

void TestVigorVHReply::parseRead_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("count");
    QTest::addColumn<QByteArray>("digits");
    QTest::addColumn<QByteArray>("data");

    QTest::newRow("3 bits from 13") << "X" << 13 << 3 << QByteArray("A5") << byteList({1, 0, 1});
    QTest::newRow("10 bits from 6") << "M" << 6 << 10 << QByteArray("C003")
                                    << byteList({1, 1, 1, 1, 0, 0, 0, 0, 0, 0});
    QTest::newRow("SM from 9005") << "SM" << 9005 << 2 << QByteArray("20") << byteList({1, 0});
    QTest::newRow("fewer bits than asked") << "X" << 0 << 20 << QByteArray("FF") << QByteArray(8, '\1');
    QTest::newRow("no bits") << "X" << 0 << 0 << QByteArray("FF") << QByteArray();
    QTest::newRow("2 words in wire order") << "D" << 100 << 2 << QByteArray("34127856")
                                           << byteList({0x34, 0x12, 0x78, 0x56});
    QTest::newRow("double word") << "CL" << 0 << 1 << QByteArray("01020304") << byteList({1, 2, 3, 4});
    QTest::newRow("lower-case data") << "D" << 0 << 1 << QByteArray("a5b6") << byteList({0xA5, 0xB6});
    QTest::newRow("lower-case bits") << "X" << 0 << 8 << QByteArray("a5") << byteList({1, 0, 1, 0, 0, 1, 0, 1});
    QTest::newRow("no hex digit reads 0") << "D" << 0 << 1 << QByteArray("G5x1") << byteList({0x05, 0x01});
}

void TestVigorVHReply::parseRead()
{
    QFETCH(QString, device);
    QFETCH(int, address);
    QFETCH(int, count);
    QFETCH(QByteArray, digits);
    QFETCH(QByteArray, data);

    QByteArray decoded("old contents");
    QCOMPARE(driver_.ParseReadReply(1, device, address, decoded, readReply("00", digits), count),
             Status_Ok);
    QCOMPARE(decoded, data);
}

void TestVigorVHReply::parseFailure_data()
{
    QTest::addColumn<int>("direction");
    QTest::addColumn<QString>("device");
    QTest::addColumn<int>("address");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("status");

    const QByteArray good = readReply("00", "34127856");
    QVERIFY(good.endsWith("CE"));
    QTest::newRow("read, wrong checksum") << kRead << "D" << 0 << withChecksum(good, "CF")
                                          << Protocol_Invalid_Checksum;
    QTest::newRow("read, lower-case checksum") << kRead << "D" << 0 << withChecksum(good, "ce")
                                               << Protocol_Invalid_Checksum;
    QTest::newRow("read, error 10") << kRead << "D" << 0 << readReply("10", "3412") << Protocol_Invalid_Device;
    QTest::newRow("read, error 11") << kRead << "D" << 0 << readReply("11", "3412") << Protocol_Invalid_Checksum;
    QTest::newRow("read, error 28") << kRead << "X" << 0 << readReply("28", "34") << Protocol_Invalid_Length;
    QTest::newRow("read, error 30") << kRead << "X" << 0 << readReply("30", "34") << Protocol_Reply_Error;
    QTest::newRow("write, lower-case checksum") << kWrite << "D" << 0
        << withChecksum(FakePlc::sealed("016100"), FakePlc::sealed("016100").right(2).toLower())
        << Protocol_Invalid_Checksum;
    QTest::newRow("write, error 28") << kWrite << "D" << 0 << FakePlc::sealed("016128") << Protocol_Invalid_Length;
    // Too short to hold a checksum and an error field: nothing is read beyond the reply.
    QTest::newRow("read, empty") << kRead << "D" << 0 << QByteArray() << Protocol_Invalid_Length;
    QTest::newRow("read, 1 byte") << kRead << "D" << 0 << QByteArray("\x02") << Protocol_Invalid_Length;
    QTest::newRow("read, 7 bytes") << kRead << "D" << 0 << QByteArray("\x02" "015100") << Protocol_Invalid_Length;
    QTest::newRow("write, 9 bytes") << kWrite << "D" << 0 << FakePlc::sealed("01610").left(9)
                                    << Protocol_Invalid_Length;
    // No bit lies below bit 0.
    QTest::newRow("read, negative bit") << kRead << "X" << -3 << readReply("00", "FF") << Protocol_Invalid_Device;
    QTest::newRow("unknown device") << kRead << "d" << 0 << good << Protocol_Invalid_Device;
}

void TestVigorVHReply::parseFailure()
{
    QFETCH(int, direction);
    QFETCH(QString, device);
    QFETCH(int, address);
    QFETCH(QByteArray, reply);
    QFETCH(int, status);

    QByteArray data("untouched");
    driver_.last_status_ = Status_Ok;
    QCOMPARE(driver_.ParseResponse(direction, device, address, 0, data, requestHead(direction), reply, 1, 0, 2),
             status);
    QCOMPARE(data, QByteArray("untouched"));
    // Only the device check stores its status; the rest is the caller's to store.
    QCOMPARE(driver_.last_status_, device == QLatin1String("d") ? status : Status_Ok);
}

void TestVigorVHReply::parseResponseDispatch()
{
    // Any direction other than 0 is a write: the reply's data is not decoded.
    const QByteArray reply = readReply("00", "3412");
    const QByteArray request = requestHead(kRead);
    QByteArray data("untouched");
    QCOMPARE(driver_.ParseResponse(2, QStringLiteral("D"), 0, 0, data, request, reply, 1, 0, 1), Status_Ok);
    QCOMPARE(data, QByteArray("untouched"));
    QCOMPARE(driver_.ParseResponse(kRead, QStringLiteral("D"), 0, 0, data, request, reply, 1, 0, 1), Status_Ok);
    QCOMPARE(data, byteList({0x34, 0x12}));
}

void TestVigorVHReply::replyEchoesRequest_data()
{
    QTest::addColumn<int>("direction");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("status");

    const QByteArray read = FakePlc::sealed("0A511C0002");
    QTest::newRow("station and command echoed") << kRead << read << FakePlc::sealed("0A5100" "3412") << Status_Ok;
    QTest::newRow("station in lower case") << kRead << read << FakePlc::sealed("0a5100" "3412") << Status_Ok;
    QTest::newRow("another station") << kRead << read << FakePlc::sealed("0B5100" "3412") << Protocol_Reply_Error;
    QTest::newRow("station FE") << kRead << read << FakePlc::sealed("FE5100" "3412") << Protocol_Reply_Error;
    QTest::newRow("command 71") << kRead << read << FakePlc::sealed("0A7100" "3412") << Protocol_Reply_Error;
    QTest::newRow("command 61") << kRead << read << FakePlc::sealed("0A6100" "3412") << Protocol_Reply_Error;
    // The error field of a reply that is not this request's answer says nothing about it.
    QTest::newRow("another station's error 10") << kRead << read << FakePlc::sealed("FE5110" "3412")
                                                << Protocol_Reply_Error;
    // A reply that is no sound frame fails as such first.
    QTest::newRow("another station, bad checksum") << kRead << read
        << withChecksum(FakePlc::sealed("FE5100" "3412"), "00") << Protocol_Invalid_Checksum;
    QTest::newRow("no request") << kRead << QByteArray() << FakePlc::sealed("0A5100" "3412") << Protocol_Reply_Error;

    const QByteArray set = FakePlc::sealed("01700405");
    QTest::newRow("set bit echoed") << kWrite << set << FakePlc::sealed("017000") << Status_Ok;
    QTest::newRow("set bit answered as reset") << kWrite << set << FakePlc::sealed("017100") << Protocol_Reply_Error;
    QTest::newRow("set bit answered as write") << kWrite << set << FakePlc::sealed("016100") << Protocol_Reply_Error;
    const QByteArray write = FakePlc::sealed("01611CC8023412");
    QTest::newRow("write echoed") << kWrite << write << FakePlc::sealed("016100") << Status_Ok;
    QTest::newRow("write answered by station 0") << kWrite << write << FakePlc::sealed("006100") << Protocol_Reply_Error;
}

void TestVigorVHReply::replyEchoesRequest()
{
    QFETCH(int, direction);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    QFETCH(int, status);

    QByteArray data("untouched");
    QCOMPARE(driver_.ParseResponse(direction, QStringLiteral("D"), 100, 0, data, request, reply, 10, 0, 1), status);
    QCOMPARE(data, status == Status_Ok && direction == kRead ? byteList({0x34, 0x12}) : QByteArray("untouched"));
}

void TestVigorVHReply::receive_data()
{
    addWaitColumn();
    QTest::addColumn<int>("arrived");   // bytes the peer sent before the wait
    QTest::addColumn<int>("timeout");
    QTest::addColumn<bool>("stop");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("received");
    QTest::addColumn<int>("polled");    // ms of polling at least

    // A 14-byte request and an 18-byte reply on TCP timing: first waits 16 and 20 ms.
    for (bool length : {false, true}) {
        const auto row = [length](const char *name) -> QTestData & {
            return QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(waitName(length)),
                                                                        QLatin1String(name))))
                   << length;
        };
        row("complete, no polling") << 18 << 100 << true << Status_Ok << 18 << 0;
        row("longer counts all") << 20 << 100 << false << Status_Ok << 20 << 0;
        row("complete, no budget") << 18 << 0 << false << Command_Timeout << 18 << 0;
        row("silence, no budget") << 0 << -5 << false << Command_Timeout << 0 << 0;
        row("stopped before polling") << 5 << 100 << true << Dcc_Stop << -1 << 0;
        row("silence") << 0 << 10 << false << Command_Timeout << 0 << 10;
        row("short, budget used") << 12 << 50 << false << Command_Timeout << 12 << 50;
    }
}

void TestVigorVHReply::receive()
{
    QFETCH(bool, length);
    QFETCH(int, arrived);
    QFETCH(int, timeout);
    QFETCH(bool, stop);
    QFETCH(int, status);
    QFETCH(int, received);
    QFETCH(int, polled);

    PeerLink link(ScriptedPeer::Tcp);
    QVERIFY(openLink(link, timeout, length));
    VigorVHProbe driver(QStringLiteral("wait"), nullptr, link.ethernet());
    if (arrived > 0)
        link.peer().send(QByteArray(arrived, 'r'));
    driver.stop_flag_ = stop;

    int count = -1;
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(driver.ReceiveReply(14, 18, count), status);
    // The prescribed wait sleeps first. The length-driven one ends as soon as
    // it knows, but runs out no sooner than the last poll of the budget.
    if (!length)
        QVERIFY(timer.elapsed() >= 36 + polled);
    else if (status == Command_Timeout && timeout > 0)
        QVERIFY(timer.elapsed() >= 36 + polled - 2);
    QCOMPARE(count, received);
    // The wait never takes bytes off the link.
    QCOMPARE(driver.link_->bytesAvailable(), qint64(arrived));
}

void TestVigorVHReply::receiveSettlesOnShortReply_data()
{
    addWaitColumn();
    QTest::newRow("prescribed") << false;
    QTest::newRow("length-driven") << true;
}

void TestVigorVHReply::receiveSettlesOnShortReply()
{
    QFETCH(bool, length);
    // A reply that stops growing ends the wait after 1000 unchanged polls, within the budget.
    PeerLink link(ScriptedPeer::Tcp);
    QVERIFY(openLink(link, 5000, length));
    VigorVHProbe driver(QStringLiteral("settle"), nullptr, link.ethernet());
    driver.char_time_ = 0.0f;
    driver.character_3_5_ = 1;
    link.peer().send(QByteArray(12, 'r'));

    int count = -1;
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(driver.ReceiveReply(14, 18, count), Status_Ok);
    QVERIFY(timer.elapsed() >= (length ? 1001 : 2 + 1001));
    QCOMPARE(count, 12);
}

void TestVigorVHReply::receiveCompleteOnLastPoll_data()
{
    addWaitColumn();
    QTest::addColumn<int>("timeout");
    QTest::addColumn<int>("status");

    // The reply comes in (750 ms) between the first look (600 ms) and the
    // first poll (900 ms). The length-driven wait takes it as the polls would.
    for (bool length : {false, true}) {
        QTest::newRow(qPrintable(QStringLiteral("%1, poll that uses up the budget").arg(waitName(length))))
            << length << 300 << Command_Timeout;
        QTest::newRow(qPrintable(QStringLiteral("%1, budget left").arg(waitName(length))))
            << length << 600 << Status_Ok;
    }
}

void TestVigorVHReply::receiveCompleteOnLastPoll()
{
    QFETCH(bool, length);
    QFETCH(int, timeout);
    QFETCH(int, status);

    PeerLink link(ScriptedPeer::Tcp);
    QVERIFY(openLink(link, timeout, length));
    VigorVHProbe driver(QStringLiteral("last poll"), nullptr, link.ethernet());
    driver.char_time_ = 0.0f;
    driver.character_3_5_ = 300;
    ScriptedPeer::Reply reply;
    reply.bytes = QByteArray(18, 'r');
    reply.delay_ms = 750;
    link.peer().queueReply(reply);

    const QByteArray request = FakePlc::sealed("01511C0004");
    driver.link_->write(request);
    int count = -1;
    const int result = driver.ReceiveReply(int(request.size()), 18, count);
    QCOMPARE(result, status);
    if (!length || status == Status_Ok)
        QCOMPARE(count, 18);
    else
        QCOMPARE(count, 0);   // it ran out before the reply came
}

void TestVigorVHReply::receiveStoppedWhilePolling_data()
{
    addWaitColumn();
    QTest::newRow("prescribed") << false;
    QTest::newRow("length-driven") << true;
}

void TestVigorVHReply::receiveStoppedWhilePolling()
{
    QFETCH(bool, length);
    PeerLink link(ScriptedPeer::Tcp);
    QVERIFY(openLink(link, 5000, length));
    VigorVHProbe driver(QStringLiteral("stop"), nullptr, link.ethernet());
    std::thread host([&driver] {
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
        driver.stop_flag_ = true;
    });
    int count = -1;
    QElapsedTimer timer;
    timer.start();
    const int status = driver.ReceiveReply(14, 18, count);
    host.join();
    QCOMPARE(status, Dcc_Stop);
    QVERIFY(timer.elapsed() >= 80);
    QCOMPARE(count, -1);
}

void TestVigorVHReply::lengthWaitTakesBytesAsTheyCome()
{
    // A reply that trickles in, and a peer that closes the connection after
    // part of it: the wait counts what the link has taken in, wakes for
    // every piece and for the end of the stream, and never reads the bytes.
    PeerLink link(ScriptedPeer::Tcp);
    QVERIFY(openLink(link, 400, true));
    VigorVHProbe driver(QStringLiteral("pieces"), nullptr, link.ethernet());
    std::thread plc([&link] {
        for (char piece = 'a'; piece < 'g'; ++piece) {
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
            link.peer().send(QByteArray(3, piece));
        }
    });
    int count = -1;
    const int status = driver.ReceiveReply(14, 18, count);
    plc.join();
    QCOMPARE(status, Status_Ok);
    QCOMPARE(count, 18);
    QCOMPARE(driver.link_->readAll(), QByteArray("aaabbbcccdddeeefff"));

    ScriptedPeer::Reply cut;
    cut.bytes = QByteArray(5, 'r');
    cut.close_after = true;
    link.peer().queueReply(cut);
    const QByteArray request = FakePlc::sealed("01511C0004");
    driver.link_->write(request);
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(driver.ReceiveReply(int(request.size()), 18, count), Command_Timeout);
    QVERIFY(timer.elapsed() >= 36 + 398);
    QCOMPARE(count, 5);
}

QTEST_GUILESS_MAIN(TestVigorVHReply)
#include "tst_vigorvh_reply.moc"
