// vhctl on a real link to a scripted PLC: the frames it makes the driver
// send for each command, what it prints for the replies, failure statuses
// and their exit code, retries, the pass-through, watch, and Ctrl-C.
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtTest>

#include <atomic>

#include "ScriptedPeer.h"
#include "VhctlProcess.h"

// Each test gives a ScriptedPeer the replies to send, runs vhctl against its port or device path,
// and compares what vhctl sent and printed. The expected frames are built by the helpers below and
// not by the driver, so an encoding error in the driver cannot hide itself. Replies are queued or
// a responder is set before vhctl needs them, because run() blocks until the process ends.
class TestVhctlLink : public QObject
{
    Q_OBJECT

private slots:
    void framesOnTheWire_data();
    void framesOnTheWire();
    void readOverPty();
    void readJson();
    void failureStatus_data();
    void failureStatus();
    void retries();
    void sendDelay();
    void raw();
    void watchGoesOnAfterFailedPoll();
    void interruptStopsRunningRequest();
    void interruptEndsWatch();
};

namespace {
// STX body ETX and the two checksum characters.
QByteArray frame(const QByteArray &body)
{
    // The sum starts after the STX and includes the ETX. For the body 0151003412 it is 0x1F4, of
    // which the low byte is kept and sent as "F4".
    QByteArray f = "\x02" + body + "\x03";
    quint8 sum = 0;
    for (int i = 1; i < f.size(); ++i)
        sum = quint8(sum + quint8(f.at(i)));
    // Padded to two digits, as a sum below 0x10 would otherwise give a frame one character short.
    return f + QByteArray::number(sum, 16).toUpper().rightJustified(2, '0');
}

// Station 01, command 51 and the code 00 for success, followed by the data as hex digits.
QByteArray readReply(const QByteArray &data_hex)
{
    return frame("0151" "00" + data_hex);
}

// A reply to a write repeats the command and carries no data. The default is for writing bytes;
// setting and resetting a single bit answer with 70 and 71.
QByteArray writeReply(const QByteArray &command = "61")
{
    return frame("01" + command + "00");
}

// failureStatus() expects these 500 ms in its message. An option added after these arguments takes
// precedence, which the JSON watch below uses to shorten the wait.
QStringList tcpArgs(const ScriptedPeer &peer)
{
    return {QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:%1").arg(peer.port()), QStringLiteral("--timeout"),
            QStringLiteral("500")};
}

QStringList words(const char *text)
{
    return QString::fromLatin1(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}
} // namespace

// A row holds the command line, the one request it must cause, the reply to it and the lines
// printed. In the requests the address counts bytes, except for the single-bit commands 70 and 71,
// where it counts bits. Data has the low byte of a word first.
void TestVhctlLink::framesOnTheWire_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QStringList>("output");
    // D100 lies at 0x1C00 + 2 * 100 = 0x1CC8, and two words are 04 bytes. 34 12 reads as 0x1234
    // and 78 56 as 0x5678.
    QTest::newRow("read words") << "read D 100 2" << frame("01511CC804") << readReply("34127856")
                                << QStringList{"D100   4660  0x1234", "D101  22136  0x5678"};
    QTest::newRow("read joined, hex") << "read D100 2 --format hex" << frame("01511CC804") << readReply("34127856")
                                      << QStringList{"D100  0x1234", "D101  0x5678"};
    // FE FF is 0xFFFE, which is -2 as a signed word.
    QTest::newRow("read s16") << "read T 3 --format s16" << frame("0151140602") << readReply("FEFF")
                              << QStringList{"T3  -2  0xFFFE"};
    QTest::newRow("read u32 low word first") << "read D 100 --format u32" << frame("01511CC804")
                                              << readReply("78563412") << QStringList{"D100  305419896  0x12345678"};
    // Same value as the row above from swapped words: here 0x1234 comes first and is the high
    // half.
    QTest::newRow("read u32 high word first") << "read D 100 --format u32 --word-order high-first"
                                               << frame("01511CC804") << readReply("34127856")
                                               << QStringList{"D100  305419896  0x12345678"};
    // The words are 0x0000 and 0x4060; with the low word first they make 0x40600000, the float
    // 3.5.
    QTest::newRow("read float") << "read D 100 --format float" << frame("01511CC804") << readReply("00006040")
                                << QStringList{"D100  3.5  0x40600000"};
    QTest::newRow("read bits format") << "read SD 9010 --format bits" << frame("0151161402") << readReply("3412")
                                      << QStringList{"SD9010  0b0001_0010_0011_0100"};
    // A CL value takes four bytes, so CL3 is at 0x1A00 + 4 * 3 and one value asks for 04 bytes.
    QTest::newRow("read double word") << "read CL 3" << frame("01511A0C04") << readReply("78563412")
                                      << QStringList{"CL3  305419896  0x12345678"};
    // X10 to X21 lie in bytes 1 and 2. In FC, bits 0 and 1 are X8 and X9, which were not asked for
    // and are dropped; the next six are ones. 0F gives four ones for X16 to X19, then zeros for
    // X20 and X21. The output breaks after eight values.
    QTest::newRow("read bits") << "read X 10 12" << frame("0151000102") << readReply("FC0F")
                               << QStringList{"X10  1 1 1 1 1 1 1 1", "X18  1 1 0 0"};
    // 0x20 has bit 5 set, which is SM9005 in the byte at 0x03E0.
    QTest::newRow("read SM") << "read SM9005" << frame("015103E001") << readReply("20")
                             << QStringList{"SM9005  1"};
    // The station is decimal on the command line and two hex digits in the frame, so 10 becomes
    // 0A.
    QTest::newRow("station 10") << "--station 10 read D 0" << frame("0A511C0002") << frame("0A5100" "0100")
                                << QStringList{"D0  1  0x0001"};
    QTest::newRow("write words") << "write D 100 0x1234 22136" << frame("01611CC80434127856") << writeReply()
                                 << QStringList{"wrote 2 words to D100..D101"};
    // -2 becomes 0xFFFE and is sent as FE FF; 0b1010 is 10 and is sent as 0A 00.
    QTest::newRow("write negative and binary") << "write D 100 -2 0b1010" << frame("01611CC804FEFF0A00")
                                               << writeReply() << QStringList{"wrote 2 words to D100..D101"};
    QTest::newRow("write float") << "write D 100 3.5 --format float" << frame("01611CC80400006040") << writeReply()
                                 << QStringList{"wrote 2 words to D100..D101"};
    // -2 is 0xFFFFFFFE in 32 bits. The high word FFFF goes first, then FFFE with its low byte
    // first, as FE FF.
    QTest::newRow("write s32 high word first") << "write D 100 -2 --format s32 --word-order high-first"
                                                << frame("01611CC804FFFFFEFF") << writeReply()
                                                << QStringList{"wrote 2 words to D100..D101"};
    QTest::newRow("write double word") << "write CL 3 0x12345678" << frame("01611A0C0478563412") << writeReply()
                                       << QStringList{"wrote 1 double word to CL3"};
    // A single bit is addressed by bit: M5 is 0x80 * 8 + 5 = 0x0405. The command itself says on or
    // off, so the frame has no length or data.
    QTest::newRow("set one bit") << "write M 5 1" << frame("01700405") << writeReply("70")
                                 << QStringList{"wrote 1 bit to M5"};
    QTest::newRow("reset one bit") << "write M5 0" << frame("01710405") << writeReply("71")
                                   << QStringList{"wrote 1 bit to M5"};
    // The first value is the lowest bit: 1 0 1 1 0 0 0 1 gives 1 + 4 + 8 + 128 = 0x8D. The eight
    // bits fill one byte, so no read has to come first to save its neighbours.
    QTest::newRow("write a byte of bits") << "write Y 8 1 0 1 1 0 0 0 1" << frame("016100410" "18D")
                                          << writeReply() << QStringList{"wrote 8 bits to Y8..Y15"};
    // The reply wait that the expected length drives sends the same frames.
    QTest::newRow("read words, length-driven wait") << "--reply-wait length read D 100 2" << frame("01511CC804")
                                                    << readReply("34127856")
                                                    << QStringList{"D100   4660  0x1234", "D101  22136  0x5678"};
    QTest::newRow("set one bit, length-driven wait") << "write M 5 1 --reply-wait length" << frame("01700405")
                                                     << writeReply("70") << QStringList{"wrote 1 bit to M5"};
    QTest::newRow("read bits, prescribed wait") << "--reply-wait prescribed read X 10 12" << frame("0151000102")
                                                << readReply("FC0F")
                                                << QStringList{"X10  1 1 1 1 1 1 1 1", "X18  1 1 0 0"};
}

void TestVhctlLink::framesOnTheWire()
{
    QFETCH(QString, command);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    QFETCH(QStringList, output);
    ScriptedPeer peer(ScriptedPeer::Tcp);
    QVERIFY(peer.isValid());
    peer.queueReply(reply);

    const VhctlProcess::Result result = VhctlProcess::run(tcpArgs(peer) + command.split(QLatin1Char(' ')));
    QVERIFY(result.finished);
    QVERIFY2(result.err.isEmpty(), result.err.constData());
    QCOMPARE(result.exit_code, 0);
    // Compares the whole list, so an additional request fails the test as much as a wrong one.
    QCOMPARE(peer.requests(), QList<QByteArray>{request});
    QCOMPARE(result.outLines(), output);
}

void TestVhctlLink::readOverPty()
{
    ScriptedPeer peer(ScriptedPeer::Pty);
    QVERIFY(peer.isValid());
    peer.queueReply(readReply("3412"));
    // Line settings other than the defaults of the TCP tests, passed to a pseudo-terminal: the
    // frame and the output must be the same as for any other link.
    const VhctlProcess::Result result = VhctlProcess::run(
        {QStringLiteral("--serial"), peer.devicePath(), QStringLiteral("--baud"), QStringLiteral("19200"),
         QStringLiteral("--parity"), QStringLiteral("odd"), QStringLiteral("--stop-bits"), QStringLiteral("2"), QStringLiteral("read"), QStringLiteral("D100")});
    QVERIFY(result.finished);
    QVERIFY2(result.err.isEmpty(), result.err.constData());
    QCOMPARE(result.exit_code, 0);
    QCOMPARE(peer.requests(), QList<QByteArray>{frame("01511CC802")});
    QCOMPARE(result.outLines(), QStringList{QStringLiteral("D100  4660  0x1234")});
}

void TestVhctlLink::readJson()
{
    ScriptedPeer peer(ScriptedPeer::Tcp);
    QVERIFY(peer.isValid());
    // Replies go out in the order they are queued: the first is for the words of D, the second for
    // the bits of M.
    peer.queueReply(readReply("3412FFFF"));
    peer.queueReply(readReply("A5"));
    const VhctlProcess::Result result = VhctlProcess::run(
        tcpArgs(peer) + words("--json read D 100 2 --format s16 -- read M 8 3"));
    QCOMPARE(result.exit_code, 0);
    const QStringList lines = result.outLines();
    QCOMPARE(lines.size(), 2);

    const QJsonObject words_read = QJsonDocument::fromJson(lines.at(0).toUtf8()).object();
    QCOMPARE(words_read.value("command").toString(), QStringLiteral("read"));
    QCOMPARE(words_read.value("device").toString(), QStringLiteral("D"));
    QCOMPARE(words_read.value("number").toInt(), 100);
    QCOMPARE(words_read.value("count").toInt(), 2);
    QCOMPARE(words_read.value("station").toInt(), 1);
    QCOMPARE(words_read.value("format").toString(), QStringLiteral("s16"));
    QCOMPARE(words_read.value("status").toInt(), 0);
    QCOMPARE(words_read.value("status_name").toString(), QStringLiteral("Status_Ok"));
    QCOMPARE(words_read.value("bytes").toString(), QStringLiteral("3412FFFF"));
    // 34 12 is 4660, and FF FF is -1 because the command asked for s16.
    QCOMPARE(words_read.value("values").toArray(), (QJsonArray{4660, -1}));

    // M 8 is byte 0x0081; bits 8, 9, 10 are the low bits of 0xA5.
    const QJsonObject bits_read = QJsonDocument::fromJson(lines.at(1).toUtf8()).object();
    QCOMPARE(bits_read.value("device").toString(), QStringLiteral("M"));
    QCOMPARE(bits_read.value("count").toInt(), 3);
    // For bits the bytes are the unpacked values, one byte each, and not the A5 that came over the
    // line.
    QCOMPARE(bits_read.value("bytes").toString(), QStringLiteral("010001"));
    QCOMPARE(bits_read.value("values").toArray(), (QJsonArray{1, 0, 1}));
}

void TestVhctlLink::failureStatus_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("line");
    // Each names the cause as the bytes on the line show it.
    QTest::newRow("silent PLC") << QByteArray() << 0x400A0000
                                << "vhctl: read D100 (1 word): Command_Timeout (0x400A0000): nothing came back within 500 ms (--timeout)";
    // The code after the command is 30 in place of 00, so the data behind it must not be shown as
    // a value.
    QTest::newRow("PLC error 30") << frame("0151" "30" "3412") << 0x200A0000
                                  << "vhctl: read D100 (1 word): Protocol_Reply_Error (0x200A0000): the PLC reported error 30";
    QTest::newRow("reply of another station") << frame("FE51" "00" "3412") << 0x200A0000
                                              << "vhctl: read D100 (1 word): Protocol_Reply_Error (0x200A0000): the reply names station FE and command 51 where the request was for station 01 and command 51";
    // The frame is an STX, ten characters and an ETX, so the checksum is at positions 12 and 13.
    QTest::newRow("bad checksum") << QByteArray(readReply("3412")).replace(12, 2, "00") << 0x20010005
                                  << "vhctl: read D100 (1 word): Protocol_Invalid_Checksum (0x20010005): the reply's checksum is '00' where its bytes add up to 'F4'";
    // Overwrites the ETX at position 11 and the F of the checksum F4. The length stays at 14, so
    // it is the missing ETX that makes this no frame, not a short reply.
    QTest::newRow("no frame") << QByteArray(readReply("3412")).replace(11, 2, "00") << 0x20010005
                              << "vhctl: read D100 (1 word): Protocol_Invalid_Checksum (0x20010005): the reply is no frame (no STX at its start or no ETX before its checksum): 02 30 31 35 31 30 30 33 34 31 32 30 30 34 (\".0151003412004\")";
}

void TestVhctlLink::failureStatus()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, status);
    QFETCH(QString, line);
    for (const bool json : {false, true}) {
        // A new peer for each of the two output modes, so the request count below covers a single
        // run.
        ScriptedPeer peer(ScriptedPeer::Tcp);
        QVERIFY(peer.isValid());
        ScriptedPeer::Reply answer;
        answer.bytes = reply;
        peer.queueReply(answer);
        QStringList args = tcpArgs(peer) + words("read D 100");
        if (json)
            args << QStringLiteral("--json");
        const VhctlProcess::Result result = VhctlProcess::run(args);
        QCOMPARE(result.exit_code, 1);
        // The message goes to standard error in both modes; --json adds an object on standard
        // output and does not replace it.
        QCOMPARE(result.errLines(), QStringList{line});
        QCOMPARE(peer.requestCount(), 1);
        if (!json) {
            QVERIFY(result.out.isEmpty());
            continue;
        }
        const QJsonObject object = QJsonDocument::fromJson(result.out).object();
        QCOMPARE(object.value("status").toInt(), status);
        // Split at spaces, the expected line has "vhctl:", "read", "D100", "(1" and "word):" in
        // fields 0 to 4, which leaves the status name as field 5.
        QCOMPARE(object.value("status_name").toString(), line.section(QLatin1Char(' '), 5, 5));
        // A failed read reports no bytes and no values, even where the reply carried some.
        QCOMPARE(object.value("bytes").toString(), QString());
        QCOMPARE(object.value("values").toArray(), QJsonArray());
    }
}

void TestVhctlLink::retries()
{
    ScriptedPeer peer(ScriptedPeer::Tcp);
    QVERIFY(peer.isValid());
    // --retries 2 allows three sends in all: two stay unanswered and the third succeeds, which
    // uses up the allowance exactly.
    peer.queueReply(QByteArray());
    peer.queueReply(QByteArray());
    peer.queueReply(writeReply());
    const VhctlProcess::Result result = VhctlProcess::run(
        {QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:%1").arg(peer.port()), QStringLiteral("--timeout"),
         QStringLiteral("100"), QStringLiteral("--retries"), QStringLiteral("2"), QStringLiteral("write"),
         QStringLiteral("D1"), QStringLiteral("7")});
    QCOMPARE(result.exit_code, 0);
    QCOMPARE(peer.requestCount(), 3);
    QCOMPARE(result.outLines(), QStringList{QStringLiteral("wrote 1 word to D1")});
}

void TestVhctlLink::sendDelay()
{
    ScriptedPeer peer(ScriptedPeer::Tcp);
    QVERIFY(peer.isValid());
    peer.queueReply(writeReply());
    peer.queueReply(readReply("0800"));
    // The time includes starting the process. That can only make it longer, so a slow machine
    // cannot break the lower limit checked below.
    QElapsedTimer timer;
    timer.start();
    const VhctlProcess::Result result = VhctlProcess::run(tcpArgs(peer) + words("--send-delay 250 write D 1 8 -- read D 1"));
    QCOMPARE(result.exit_code, 0);
    QVERIFY(timer.elapsed() >= 2 * 250);   // each request waited before it was written
    QCOMPARE(peer.requestCount(), 2);
}

void TestVhctlLink::raw()
{
    ScriptedPeer peer(ScriptedPeer::Tcp);
    QVERIFY(peer.isValid());
    peer.queueReply(readReply("3412"));
    const QByteArray request = frame("01511CC802");
    // The same frame in two shapes: the first five bytes as one run of hex digits, the rest as a
    // single argument with spaces. Both must end up as one request.
    const VhctlProcess::Result result = VhctlProcess::run(
        tcpArgs(peer) + QStringList{QStringLiteral("raw"), QString::fromLatin1(request.left(5).toHex()),
                                    QString::fromLatin1(request.mid(5).toHex(' '))});
    QCOMPARE(result.exit_code, 0);
    QCOMPARE(peer.requests(), QList<QByteArray>{request});
    const QByteArray answer = readReply("3412");
    QCOMPARE(result.outLines(), (QStringList{
        "sent    14 bytes: " + QString::fromLatin1(request.toHex(' ')).toUpper(),
        "answer  14 bytes: " + QString::fromLatin1(answer.toHex(' ')).toUpper(),
        "text    \\x020151003412\\x03" + QString::fromLatin1(answer.right(2))}));

    // Bytes that are no frame at all go through as they are.
    peer.setSplitter([](const QByteArray &buffer) { return int(buffer.size()); });
    // The splitter now takes whatever has arrived as one request, so the single byte 05, which has
    // no STX or checksum, gets an answer.
    peer.queueReply(QByteArray("\x06", 1));
    const VhctlProcess::Result json = VhctlProcess::run(tcpArgs(peer) + words("raw 05 --json"));
    QCOMPARE(json.exit_code, 0);
    const QJsonObject object = QJsonDocument::fromJson(json.out).object();
    QCOMPARE(object.value("sent").toString(), QStringLiteral("05"));
    QCOMPARE(object.value("bytes").toString(), QStringLiteral("06"));
    QCOMPARE(object.value("text").toString(), QStringLiteral("\\x06"));
    QCOMPARE(object.value("status_name").toString(), QStringLiteral("Status_Ok"));
}

void TestVhctlLink::watchGoesOnAfterFailedPoll()
{
    ScriptedPeer peer(ScriptedPeer::Tcp);
    QVERIFY(peer.isValid());
    peer.queueReply(readReply("0100"));
    peer.queueReply(QByteArray());    // the second poll times out
    peer.queueReply(readReply("0300"));
    const VhctlProcess::Result result = VhctlProcess::run(
        {QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:%1").arg(peer.port()), QStringLiteral("--timeout"),
         QStringLiteral("100"), QStringLiteral("watch"), QStringLiteral("D7"), QStringLiteral("--interval"),
         QStringLiteral("10"), QStringLiteral("--cycles"), QStringLiteral("3")});
    QVERIFY(result.finished);
    // The exit code follows the last poll: the failure in the middle leaves it at 0, while the
    // JSON run below ends on a failed poll and gives 1.
    QCOMPARE(result.exit_code, 0);
    QCOMPARE(peer.requestCount(), 3);
    const QStringList lines = result.outLines();
    QCOMPARE(lines.value(0), QStringLiteral("watch D7 (1 word), u16, station 1, every 10 ms; Ctrl-C ends it"));
    // The time differs from run to run, so only its form is checked, and the cycle number is
    // captured. A line that does not match gives an empty capture and fails the comparison.
    const QRegularExpression header(QStringLiteral("^cycle (\\d) at \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}[+-]\\d\\d:\\d\\d$"));
    QCOMPARE(header.match(lines.value(1)).captured(1), QStringLiteral("1"));
    QCOMPARE(lines.value(2), QStringLiteral("D7  1  0x0001"));
    // The failed poll says why it failed, and shows no values that are not its own.
    QCOMPARE(header.match(lines.value(3)).captured(1), QStringLiteral("2"));
    QCOMPARE(lines.value(4), QStringLiteral("D7 (1 word): Command_Timeout (0x400A0000): nothing came back within 100 ms "
                                            "(--timeout)"));
    QCOMPARE(header.match(lines.value(5)).captured(1), QStringLiteral("3"));
    QCOMPARE(lines.value(6), QStringLiteral("D7  3  0x0003"));
    // The duration varies, so the line is checked from both ends. One failure in three requests is
    // the 33.3 %.
    QVERIFY(lines.value(7).startsWith(QLatin1String("watch summary: 3 polls in ")));
    QVERIFY2(lines.value(7).endsWith(QLatin1String(", 3 requests: 2 answered, 1 failed (33.3 %): Command_Timeout 1")),
             qPrintable(lines.value(7)));
    QCOMPARE(lines.value(8), QStringLiteral("  frames sent 3, replies received 2; link losses 0, reconnections 0; "
                                            "missed periods 0"));
    QVERIFY(lines.value(9).startsWith(QLatin1String("  poll time min ")));
    // The opening line, a heading and a result for each of three cycles, and three lines of
    // summary.
    QCOMPARE(lines.size(), 10);
    QVERIFY(!result.out.contains("\x1b"));   // not a terminal: no redrawing in place

    // With --json, one object a poll and the summary; a failed last poll gives exit code 1.
    peer.queueReply(readReply("0500"));
    // Goes to the same peer as before; the new run takes up the two replies queued here.
    peer.queueReply(QByteArray());
    const VhctlProcess::Result json = VhctlProcess::run(
        tcpArgs(peer) + words("--timeout 100 --json watch D7 --interval 10 --cycles 2"));
    QCOMPARE(json.exit_code, 1);
    QCOMPARE(json.errLines(), QStringList{QStringLiteral("vhctl: the last poll failed: D7 (1 word): Command_Timeout "
                                                         "(0x400A0000): nothing came back within 100 ms (--timeout)")});
    const QStringList objects = json.outLines();
    // Two polls and the summary. The opening line of the text form has no object of its own.
    QCOMPARE(objects.size(), 3);
    const QJsonObject first = QJsonDocument::fromJson(objects.at(0).toUtf8()).object();
    const QJsonObject second = QJsonDocument::fromJson(objects.at(1).toUtf8()).object();
    const QJsonObject summary = QJsonDocument::fromJson(objects.at(2).toUtf8()).object();
    QCOMPARE(first.value("cycle").toInt(), 1);
    QCOMPARE(first.value("values").toArray(), QJsonArray{5});
    QVERIFY(!first.value("time").toString().isEmpty());
    QCOMPARE(second.value("cycle").toInt(), 2);
    QCOMPARE(second.value("status_name").toString(), QStringLiteral("Command_Timeout"));
    QCOMPARE(second.value("cause").toString(), QStringLiteral("nothing came back within 100 ms (--timeout)"));
    QCOMPARE(second.value("reply_length").toInt(), 0);
    // STX, station, command and code with two characters each, four characters for one word, ETX
    // and two for the checksum: 1 + 6 + 4 + 1 + 2 = 14.
    QCOMPARE(second.value("expected_length").toInt(), 14);
    QCOMPARE(summary.value("event").toString(), QStringLiteral("summary"));
    QCOMPARE(summary.value("polls").toInt(), 2);
    QCOMPARE(summary.value("answered").toInt(), 1);
    QCOMPARE(summary.value("failed").toObject(), (QJsonObject{{"Command_Timeout", 1}}));
}

void TestVhctlLink::interruptStopsRunningRequest()
{
    ScriptedPeer peer(ScriptedPeer::Tcp);
    QVERIFY(peer.isValid());
    peer.queueReply(QByteArray());   // silent: the request would wait its whole budget
    // The budget of 60 s is longer than the 20 s finish() allows below, so a vhctl that ignored
    // the signal would be killed and fail the test.
    VhctlProcess vhctl({QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:%1").arg(peer.port()),
                        QStringLiteral("--timeout"), QStringLiteral("60000"), QStringLiteral("read"),
                        QStringLiteral("D100"), QStringLiteral("--"), QStringLiteral("read"), QStringLiteral("D101")});
    QVERIFY(vhctl.started());
    // Waits until the request is on the line, so that the signal falls into the wait for the reply
    // and not into the start of vhctl.
    QVERIFY(peer.waitForRequests(1, 10000));
    vhctl.interrupt();
    // Ended by the stop flag, long before the budget; the second read never ran.
    const VhctlProcess::Result result = vhctl.finish(20000);
    QVERIFY(result.finished);
    QCOMPARE(result.exit_code, 1);
    QCOMPARE(result.errLines(), QStringList{QStringLiteral(
        "vhctl: read D100 (1 word): Dcc_Stop (0x00001002): stopped on request (Ctrl-C)")});
    // Shows that the read of D101 after the separator was not sent.
    QCOMPARE(peer.requestCount(), 1);
}

void TestVhctlLink::interruptEndsWatch()
{
    ScriptedPeer peer(ScriptedPeer::Tcp);
    QVERIFY(peer.isValid());
    std::atomic<int> polls{0};
    // Answers with the poll's own number, so that the output shows which poll a value belongs to.
    // The second poll gives "02" and "00", the word 0x0002. The remainder keeps the number to one
    // digit, which means the same in hex and decimal.
    peer.setResponder([&polls](const QByteArray &) {
        ScriptedPeer::Reply reply;
        reply.bytes = readReply(QByteArray::number(++polls % 10).rightJustified(2, '0') + "00");
        return reply;
    });
    // No --cycles here, so the watch goes on until it is interrupted.
    VhctlProcess vhctl(tcpArgs(peer) + words("watch D 7 --interval 20"));
    QVERIFY(vhctl.started());
    // By the third heading the second cycle has been printed in full, which the check for the
    // value 2 at the end relies on.
    QVERIFY(vhctl.waitForOutput("cycle 3 at", 10000));
    vhctl.interrupt();
    const VhctlProcess::Result result = vhctl.finish();
    QVERIFY(result.finished);
    // Ctrl-C is the normal way to end a watch, hence 0 and an empty standard error; an interrupted
    // read gives 1.
    QCOMPARE(result.exit_code, 0);
    QVERIFY(result.err.isEmpty());
    // This text may have been read while waiting for the third cycle; finish() returns it together
    // with the rest.
    QVERIFY(result.out.contains("D7  2  0x0002"));
}

QTEST_GUILESS_MAIN(TestVhctlLink)
#include "tst_vhctl_link.moc"
