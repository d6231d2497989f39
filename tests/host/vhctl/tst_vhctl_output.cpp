// What vhctl tells about a run against the emulator: its frame trace holds
// exactly the frames of the emulator's own, a watch's summary agrees with
// the emulator's trace, CSV reads back with Python's csv module, a tag file
// polls every tag by name, failures name their cause, every time stamp
// carries its UTC offset, and --quiet leaves the values alone.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

#include "FarEnd.h"
#include "ScriptedPeer.h"
#include "VhctlProcess.h"

// Each test slot starts a far end of its own, usually a FarEnd with preset memory and numbered
// faults, runs vhctl as a separate process against it, and compares exit code, standard output and
// standard error with fixed text or with what the far end recorded. The class has no fields, so no
// slot depends on another having run first. Expected counts are worked out from the requests a
// command causes, so a change in how vhctl groups or retries requests shows up here.
class TestVhctlOutput : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with the one of the same name plus "_data": that one runs first, and
    // the test then runs once for each row it added.
    void traceHoldsTheEmulatorsFrames_data();
    void traceHoldsTheEmulatorsFrames();
    void traceWriteErrorIsReported();
    void summaryAgreesWithTheEmulator();
    void csvReadsBackWithPython();
    void tagFilePollsEveryTag();
    void failuresNameTheirCause_data();
    void failuresNameTheirCause();
    void wrongPortNamesWhatCameBack();
    void timeStampsCarryTheOffset();
    void quietLeavesTheValues();
    void watchEndsAfterFailedPolls();
    void fixedRateCountsMissedPeriods();
};

namespace {
// Splits at every space and knows no quoting, so an argument that may hold a space, such as a file
// path, is added as a list item of its own instead of going through here.
QStringList words(const QString &text)
{
    return text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// "2026-12-23T18:57:01.123+01:00", with microseconds in the trace.
const QRegularExpression &isoTime()
{
    // Capture 2 is the UTC offset, which timeStampsCarryTheOffset() reads; a change to the groups
    // must keep its number. Both ends are anchored, so anything before or after the time makes the
    // match fail. The static object is built once, on the first call.
    static const QRegularExpression time(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.(\\d{3}|\\d{6})([+-]\\d\\d:\\d\\d)$"));
    return time;
}

// The TX and RX lines of vhctl's trace: TIME DIR HEX... |TEXT|
QList<QPair<QString, QByteArray>> traceFrames(const QString &path, QStringList *problems)
{
    // Bad lines are collected in problems instead of ending the parse, so a failing test can print
    // all of them at once. The caller checks problems before it trusts the frames.
    QList<QPair<QString, QByteArray>> frames;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *problems << QStringLiteral("no trace file");
        return frames;
    }
    for (const QString &line : QString::fromLatin1(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(QLatin1Char(' '));
        // This comes before the skip of "--" lines, so the time stamps of those lines are checked
        // too, although they carry no frame.
        if (!isoTime().match(fields.value(0)).hasMatch())
            *problems << line;
        if (fields.value(1) == QLatin1String("--"))
            continue;
        QByteArray bytes;
        // Fields 0 and 1 are the time and the direction. The two spaces before |TEXT| give an
        // empty field when split at single spaces, and that ends the loop; a two-letter word
        // inside the text is therefore never taken for a hex byte.
        int i = 2;
        for (; i < fields.size() && fields.at(i).size() == 2; ++i)
            bytes += QByteArray::fromHex(fields.at(i).toLatin1());
        // The text column is rebuilt from the hex column, so the two must agree: 02 30 31 gives
        // ".01". Bytes outside 0x20 to 0x7E, 0x7F included, become dots.
        QByteArray text = bytes;
        for (char &c : text)
            c = quint8(c) < 0x20 || quint8(c) > 0x7E ? '.' : c;
        // section() with no end index takes everything after the first double space, so double
        // spaces inside the text itself stay part of the comparison.
        if (line.section(QStringLiteral("  "), 1) != QLatin1Char('|') + QString::fromLatin1(text) + QLatin1Char('|'))
            *problems << line;
        frames.append({fields.value(1), bytes});
    }
    return frames;
}

QString writeFile(const FarEnd &far, const char *name, const QByteArray &content)
{
    // The file lies under the far end's own path, so tests that use the same name do not meet.
    const QString path = far.path(QLatin1String(name));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(content);
    // The QFile is destroyed on return, which flushes and closes it, so the content is on disk
    // before vhctl is started with the path.
    return path;
}
} // namespace

void TestVhctlOutput::traceHoldsTheEmulatorsFrames_data()
{
    QTest::addColumn<bool>("pty");
    QTest::newRow("tcp") << false;
    QTest::newRow("pty") << true;
}

void TestVhctlOutput::traceHoldsTheEmulatorsFrames()
{
    QFETCH(bool, pty);
    // The fourth request goes unanswered, so that its retry is in the trace too.
    FarEnd far(pty, words(QStringLiteral("--set 1:0x1CC8=34127856 --fault silence@4")));
    QVERIFY(far.start());
    const QString trace = far.path(QStringLiteral("vhctl-trace.txt"));
    // The "--" words separate commands that run in one vhctl process over one link. The raw frame
    // reads the two bytes at 0x1CC8, which is D 100; its last two bytes are the checksum "1B",
    // since the bytes after 02 up to and including 03 add up to 0x21B.
    const VhctlProcess::Result result = VhctlProcess::run(far.link() + QStringList{QStringLiteral("--trace"), trace}
        + words(QStringLiteral("--timeout 2000 --retries 1 read D 100 2 D 102 1 -- write M 5 1 0 1 1 0 1 -- write D 7 9 "
                               "-- raw 02 3031 3531 31434338 3032 03 3142 -- write M 20 1")));
    QVERIFY2(result.exit_code == 0, result.err.constData());
    QStringList problems;
    // The problems are checked before the frames are compared, because a line that was misread
    // would otherwise show only as a puzzling difference between two lists.
    const QList<QPair<QString, QByteArray>> ours = traceFrames(trace, &problems);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    // The read of two ranges in one request, both halves of the widened write,
    // the silent request and its retry, the pass-through and a single bit.
    QCOMPARE(far.requests().size(), 7);
    // Direction, bytes and order must all match, and a frame missing on either side fails as well.
    // The count checked before this keeps two empty lists from passing as equal.
    QCOMPARE(ours, far.frames());
}

void TestVhctlOutput::traceWriteErrorIsReported()
{
    // The read itself works; the trace that could not be written is said
    // once at the end, and the exit code is not 0.
    FarEnd far(false, words(QStringLiteral("--set 1:0x1CC8=3412")));
    QVERIFY(far.start());
    // On Linux /dev/full opens normally and fails every write with "No space left on device", so
    // the error arises while tracing and not when the file is opened.
    const VhctlProcess::Result result = VhctlProcess::run(far.link() + QStringList{QStringLiteral("--trace"), QStringLiteral("/dev/full")}
        + words(QStringLiteral("read D 100 -- read D 100")));
    QCOMPARE(result.exit_code, 1);
    // 34 12 is stored low byte first, so D 100 is 0x1234 = 4660. Two lines with it show that both
    // reads went on despite the trace error.
    QCOMPARE(result.outLines().filter(QStringLiteral("4660")).size(), 2);
    QCOMPARE(result.errLines(), QStringList{QStringLiteral(
        "vhctl: cannot write the trace to /dev/full: No space left on device; the trace is incomplete")});
}

void TestVhctlOutput::summaryAgreesWithTheEmulator()
{
    // Two requests a poll; the emulator leaves its fifth request unanswered.
    FarEnd far(false, words(QStringLiteral("--fault silence@5")));
    QVERIFY(far.start());
    // Each poll sends one request for D and one for M, so the fifth request is the D read of the
    // third poll. No --retries is given and the request is not repeated: 4 polls make exactly 8
    // requests, 7 of them answered.
    const VhctlProcess::Result result = VhctlProcess::run(
        far.link() + words(QStringLiteral("--timeout 2000 --json watch D 0 2 M 0 8 --interval 20 --cycles 4")));
    QCOMPARE(result.exit_code, 0);   // the last poll was answered
    const QJsonObject summary = result.records().last();
    QCOMPARE(summary.value("event").toString(), QStringLiteral("summary"));
    QCOMPARE(summary.value("polls").toInt(), 4);
    QCOMPARE(summary.value("requests").toInt(), 8);
    QCOMPARE(summary.value("answered").toInt(), 7);
    QCOMPARE(summary.value("failed").toObject(), (QJsonObject{{"Command_Timeout", 1}}));
    // What crossed the link, as the emulator saw it.
    QCOMPARE(summary.value("frames_sent").toInt(), far.requests().size());
    QCOMPARE(summary.value("replies_received").toInt(), far.events("rep").size());
    // The summary was compared with the emulator's counts; these fixed numbers make sure that both
    // sides are not wrong in the same way.
    QCOMPARE(far.requests().size(), 8);
    QCOMPARE(far.events("rep").size(), 7);
    QVERIFY(summary.value("poll_ms_min").toDouble() <= summary.value("poll_ms_max").toDouble());
}

void TestVhctlOutput::csvReadsBackWithPython()
{
    // A missing interpreter fails the test instead of skipping it, so the CSV check cannot drop
    // out unnoticed.
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    QVERIFY2(!python.isEmpty(), "python3 is needed (scripts/test installs it)");
    // D 100 and D 101 on station 1, M 5 to M 7 on station 2; the second poll's D request goes unanswered.
    FarEnd far(false, words(QStringLiteral("--set 1:0x1CC8=FBFF0700 --set 2:0x0080=A0 --fault silence@3")));
    QVERIFY(far.start());
    // The first poll sends requests 1 (D) and 2 (M), so silence@3 hits the D read of the second
    // poll. The M read after it still succeeds, yet the run exits with 1: one failed range makes
    // the last poll a failed one.
    const VhctlProcess::Result result = VhctlProcess::run(
        far.link() + words(QStringLiteral("--timeout 2000 --csv watch D 100 2 2:M 5 3 --format s16 --interval 20 --cycles 2")));
    QCOMPARE(result.exit_code, 1);   // the last poll failed
    // The summary goes to standard error, so that the CSV stays CSV.
    QVERIFY(result.err.startsWith("vhctl: watch summary: 2 polls"));

    // Python's parser stands in for a user's own tool. It also requires an offset in each row's
    // time, which is why the comparisons below can leave the time out.
    QProcess reader;
    reader.start(python, {QStringLiteral("-c"), QStringLiteral(
        "import csv, datetime, json, sys\n"
        "rows = list(csv.reader(sys.stdin))\n"
        "for row in rows[1:]:\n"
        "    t = datetime.datetime.fromisoformat(row[0])\n"
        "    assert t.utcoffset() is not None, row[0]\n"
        "print(json.dumps(rows))\n")});
    QVERIFY(reader.waitForStarted(10000));
    reader.write(result.out);
    // Closing the channel sends end of file. Without it list(csv.reader(sys.stdin)) would go on
    // waiting for input and the test would run into the 30 second limit.
    reader.closeWriteChannel();
    QVERIFY(reader.waitForFinished(30000));
    QVERIFY2(reader.exitCode() == 0, reader.readAllStandardError().constData());
    const QJsonArray rows = QJsonDocument::fromJson(reader.readAllStandardOutput()).array();
    // One header row, then five rows a poll: two words and three bits.
    QCOMPARE(rows.size(), 1 + 2 * 5);
    QCOMPARE(rows.at(0).toArray(), (QJsonArray{"time", "cycle", "name", "station", "device", "number", "format", "value",
                                               "status"}));
    auto row = [&rows](int i) {
        QJsonArray r = rows.at(i).toArray();
        r.removeFirst();   // the time, checked by Python
        return r;
    };
    // FB FF is 0xFFFB, which is -5 as s16, and 07 00 is 7. For the bits, 0xA0 has bits 5 and 7
    // set, so M 5, M 6 and M 7 read 1, 0, 1; --format s16 does not touch them and their format
    // column stays "bit".
    QCOMPARE(row(1), (QJsonArray{"1", "1:D100", "1", "D", "100", "s16", "-5", "Status_Ok"}));
    QCOMPARE(row(2), (QJsonArray{"1", "1:D101", "1", "D", "101", "s16", "7", "Status_Ok"}));
    QCOMPARE(row(3), (QJsonArray{"1", "2:M5", "2", "M", "5", "bit", "1", "Status_Ok"}));
    QCOMPARE(row(4), (QJsonArray{"1", "2:M6", "2", "M", "6", "bit", "0", "Status_Ok"}));
    QCOMPARE(row(5), (QJsonArray{"1", "2:M7", "2", "M", "7", "bit", "1", "Status_Ok"}));
    // A failed range keeps one row for each of its values, with an empty value and the status in
    // the last column, so the number of rows a poll does not depend on success.
    QCOMPARE(row(6), (QJsonArray{"2", "1:D100", "1", "D", "100", "s16", "", "Command_Timeout"}));
    QCOMPARE(row(7), (QJsonArray{"2", "1:D101", "1", "D", "101", "s16", "", "Command_Timeout"}));
    QCOMPARE(row(8), (QJsonArray{"2", "2:M5", "2", "M", "5", "bit", "1", "Status_Ok"}));
}

void TestVhctlOutput::tagFilePollsEveryTag()
{
    // speed: D 100 = -5 on station 1; level: two floats at D 0 of station 2; alarm: M 8 to M 11 of station 1.
    FarEnd far(false, words(QStringLiteral("--set 1:0x1CC8=FBFF --set 2:0x1C00=000020400000E840 --set 1:0x0081=0D")));
    QVERIFY(far.start());
    // The entries use both YAML styles, braces on one line and indented blocks, and both must be
    // read. The alarm entry gives no format, and speed and alarm no count or one beyond a single
    // value, so defaults are exercised too.
    const QString tags = writeFile(far, "plant.yaml",
        "# three tags on two stations\n"
        "tags:\n"
        "  - {name: speed, station: 1, device: D, number: 100, format: s16}\n"
        "  - {name: level, station: 2, device: D, number: 0, count: 2, format: float}\n"
        "  - name: alarm\n"
        "    station: 1\n"
        "    device: M\n"
        "    number: 8\n"
        "    count: 4\n");
    const VhctlProcess::Result result = VhctlProcess::run(
        far.link() + QStringList{QStringLiteral("--tags"), tags} + words(QStringLiteral("--json watch --interval 20 --cycles 2")));
    QCOMPARE(result.exit_code, 0);
    // Values are gathered by tag name in the order of the polls, so index 0 is the first poll.
    // Records without a name, such as the summary, are passed over.
    QMap<QString, QList<QJsonArray>> polled;
    for (const QJsonObject &record : result.records()) {
        if (record.contains("name")) {
            QCOMPARE(record.value("status_name").toString(), QStringLiteral("Status_Ok"));
            polled[record.value("name").toString()] << record.value("values").toArray();
        }
    }
    // QMap returns its keys sorted, hence alphabetical order here and not the order of the tag
    // file.
    QCOMPARE(polled.keys(), (QStringList{"alarm", "level", "speed"}));
    for (int cycle = 0; cycle < 2; ++cycle) {
        // value(cycle) gives an empty array when a poll is absent, so a missing record fails the
        // comparison instead of reading past the end of the list.
        QCOMPARE(polled.value("speed").value(cycle), QJsonArray{-5});
        // Each float takes four bytes, low byte first: 00 00 20 40 is 0x40200000 = 2.5, and 00 00
        // E8 40 is 0x40E80000 = 7.25. For the alarm, 0x0D has bits 0, 2 and 3 set, so M 8 to M 11
        // are 1, 0, 1, 1.
        QCOMPARE(polled.value("level").value(cycle), (QJsonArray{2.5, 7.25}));
        QCOMPARE(polled.value("alarm").value(cycle), (QJsonArray{1, 0, 1, 1}));
    }
    // One request a tag and poll; station 2's went to station 2.
    const QList<QByteArray> requests = far.requests();
    QCOMPARE(requests.size(), 6);
    int to_station_two = 0;
    // The literal is in two parts because a hex escape takes in every hex digit that follows:
    // "\x0202" would be one character and not the byte 02 followed by the text "02".
    for (const QByteArray &request : requests)
        to_station_two += request.startsWith("\x02" "02") ? 1 : 0;
    QCOMPARE(to_station_two, 2);
}

void TestVhctlOutput::failuresNameTheirCause_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("timeout");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("cause");
    QTest::addColumn<int>("reply_length");
    QTest::addColumn<QString>("plc_error");
    // The reply to a read of D 3 (zero) is 02 "0151" "00" "0000" 03 "EA". A budget of
    // 3000 ms outlasts the driver's wait for a reply that stopped growing; 300 does not.
    QTest::newRow("extra byte") << "extra" << "read D 3" << 3000 << "Protocol_Invalid_Length"
        << "the reply had 15 bytes where 14 were expected: 02 30 31 35 31 30 30 30 30 30 30 03 45 41 00 (\".0151000000.EA.\")"
        << 15 << "";
    QTest::newRow("a byte short") << "short" << "read D 3" << 3000 << "Protocol_Invalid_Length"
        << "the reply had 13 bytes where 14 were expected: 02 30 31 35 31 30 30 30 30 30 30 03 45 (\".0151000000.E\")"
        << 13 << "";
    QTest::newRow("a byte short, short budget") << "short" << "read D 3" << 300 << "Command_Timeout"
        << "13 of 14 bytes came back within 300 ms: 02 30 31 35 31 30 30 30 30 30 30 03 45 (\".0151000000.E\")" << 13 << "";
    // The reply has the full 14 bytes, but this code still maps to a length status, so only the
    // cause tells the user that the PLC itself refused. Errors 30 and 11 below map to other
    // statuses.
    QTest::newRow("error 28 on a read") << "error:28" << "read D 3" << 3000 << "Protocol_Invalid_Length"
        << "the PLC reported error 28" << 14 << "28";
    QTest::newRow("error 28 on a write") << "error:28" << "write D 3 1" << 3000 << "Protocol_Invalid_Length"
        << "the PLC reported error 28" << 10 << "28";
    QTest::newRow("error 30") << "error:30" << "read D 3" << 3000 << "Protocol_Reply_Error" << "the PLC reported error 30"
        << 14 << "30";
    QTest::newRow("error 11") << "error:11" << "read D 3" << 3000 << "Protocol_Invalid_Checksum"
        << "the PLC reported error 11" << 14 << "11";
    // The bytes "0151", "00", "0000" and the closing 03 add up to 0x1EA, whose low byte is EA; the
    // leading 02 is not counted.
    QTest::newRow("checksum") << "checksum" << "read D 3" << 3000 << "Protocol_Invalid_Checksum"
        << "the reply's checksum is 'EB' where its bytes add up to 'EA'" << 14 << "";
    // The value is right and only the case differs: the checksum is compared as text, so 'ea' is
    // refused.
    QTest::newRow("lower-case checksum") << "lowercase" << "read D 3" << 3000 << "Protocol_Invalid_Checksum"
        << "the reply's checksum is 'ea' where its bytes add up to 'EA'" << 14 << "";
    QTest::newRow("silence") << "silence" << "read D 3" << 300 << "Command_Timeout"
        << "nothing came back within 300 ms (--timeout)" << 0 << "";
}

void TestVhctlOutput::failuresNameTheirCause()
{
    QFETCH(QString, fault);
    QFETCH(QString, command);
    QFETCH(int, timeout);
    QFETCH(QString, status);
    QFETCH(QString, cause);
    QFETCH(int, reply_length);
    QFETCH(QString, plc_error);
    FarEnd far(false, {QStringLiteral("--fault"), fault});
    QVERIFY(far.start());
    const QString range = command.startsWith(QLatin1String("read")) ? QStringLiteral("read D3 (1 word)")
                                                                    : QStringLiteral("write D3 (1 word)");
    // Standard error must say the same with and without --json; the record on standard output
    // comes on top of it.
    for (const bool json : {false, true}) {
        const VhctlProcess::Result result = VhctlProcess::run(far.link() + words(
            QStringLiteral("--timeout %1 %2%3").arg(timeout).arg(command).arg(json ? QStringLiteral(" --json") : QString())));
        QCOMPARE(result.exit_code, 1);
        // The line reads "vhctl: RANGE: STATUS (0xCODE): CAUSE". Sections 0 and 1 are the program
        // and range, section 2 is the status with its code, hence startsWith(). The cause is taken
        // from section 3 to the end because it may hold ": " itself, as in "14 were expected: 02
        // 30".
        QCOMPARE(result.errLines().value(0).section(QStringLiteral(": "), 0, 1), QStringLiteral("vhctl: ") + range);
        QCOMPARE(result.errLines().value(0).section(QStringLiteral(": "), 3), cause);
        QVERIFY(result.errLines().value(0).section(QStringLiteral(": "), 2, 2).startsWith(status));
        if (!json)
            continue;
        const QJsonObject object = result.records().value(0);
        QCOMPARE(object.value("status_name").toString(), status);
        QCOMPARE(object.value("cause").toString(), cause);
        QCOMPARE(object.value("reply_length").toInt(), reply_length);
        // A read reply of one word is 1 + 4 + 2 + 4 + 1 + 2 = 14 bytes: 02, the echoed "0151", the
        // "00", the data, 03 and the checksum. A write reply has no data, which leaves 10.
        QCOMPARE(object.value("expected_length").toInt(), command.startsWith(QLatin1String("read")) ? 14 : 10);
        QCOMPARE(object.value("plc_error").toString(), plc_error);
        // Two hex digits a byte, so the record holds the whole reply; with silence it is empty.
        QCOMPARE(object.value("reply").toString().size(), 2 * reply_length);
    }
}

void TestVhctlOutput::wrongPortNamesWhatCameBack()
{
    // A web server on the port answers the first bytes it gets, and closes.
    ScriptedPeer peer(ScriptedPeer::Tcp);
    QVERIFY(peer.isValid());
    // The splitter takes whatever has arrived as one complete request, since a web server knows
    // nothing of this protocol's frames.
    peer.setSplitter([](const QByteArray &buffer) { return int(buffer.size()); });
    ScriptedPeer::Reply http;
    http.bytes = "HTTP/1.1 400 Bad Request\r\n\r\n";
    http.close_after = true;
    peer.queueReply(http);
    const VhctlProcess::Result result = VhctlProcess::run(
        {QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:%1").arg(peer.port()), QStringLiteral("--json"),
         QStringLiteral("read"), QStringLiteral("D0")});
    QCOMPARE(result.exit_code, 1);
    QJsonObject object;   // the read's record (a link_lost record may come first)
    for (const QJsonObject &record : result.records()) {
        if (record.value("command") == QLatin1String("read"))
            object = record;
    }
    QCOMPARE(object.value("status_name").toString(), QStringLiteral("Protocol_Invalid_Length"));
    QCOMPARE(object.value("cause").toString(), QStringLiteral(
        "the reply had 28 bytes where 14 were expected: 48 54 54 50 2F 31 2E 31 20 34 30 30 20 42 61 64 20 52 65 71 75 "
        "65 73 74 0D 0A 0D 0A (\"HTTP/1.1 400 Bad Request....\")"));
    // toHex() gives lower-case digits while the record uses upper case.
    QCOMPARE(object.value("reply").toString(), QString::fromLatin1(http.bytes.toHex()).toUpper());
    // The answer is what failed; that the server then closed is said as well, when seen.
    QVERIFY2(result.errLines().last().startsWith(QLatin1String("vhctl: read D0 (1 word): Protocol_Invalid_Length (0x20010003): the reply had 28 bytes")),
             result.err.constData());
}

void TestVhctlOutput::timeStampsCarryTheOffset()
{
    // An offset of its own (a POSIX zone needs no zone files): +02:30 east of UTC.
    const QByteArray saved = qgetenv("TZ");
    // POSIX zones count westward, so the minus sign puts the zone east of UTC. The variable is set
    // before any process is started, since a child takes over the environment as it is at its
    // start.
    qputenv("TZ", "XYZ-2:30");
    FarEnd far(false, {});
    QVERIFY(far.start());
    const VhctlProcess::Result run = VhctlProcess::run(far.link() + words(QStringLiteral(
        "--timeout 5000 --json read D 0 -- write D 0 1 -- raw 02 3031 3531 31433030 3032 03 3036 -- version -- watch D 0 --cycles 1")));
    // Port 1 on the local host is expected to have no listener, so the connection is refused and
    // the record for a link that never opened gets its time checked too.
    const VhctlProcess::Result refused = VhctlProcess::run(words(QStringLiteral("--tcp 127.0.0.1:1 --json read D 0")));
    const VhctlProcess::Result csv = VhctlProcess::run(far.link() + words(QStringLiteral("--csv read D 0")));
    const VhctlProcess::Result text = VhctlProcess::run(far.link() + words(QStringLiteral("watch D 0 --cycles 1")));
    // The zone is put back before the comparisons below, because a failing QCOMPARE returns at
    // once and would leave it changed for later tests. A null array means that TZ was not set, and
    // then it must be removed: an empty TZ is a setting of its own.
    if (saved.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", saved);
    QCOMPARE(run.exit_code, 0);
    QList<QJsonObject> all = run.records();
    QCOMPARE(refused.exit_code, 3);
    QCOMPARE(refused.errLines().size(), 1);
    const QJsonObject connect = refused.records().value(0);
    QCOMPARE(connect.value("command").toString(), QStringLiteral("connect"));
    QCOMPARE(connect.value("status_name").toString(), QStringLiteral("Link_Unavailable"));
    // mid(7) drops "vhctl: ", so the record's cause must equal the rest of the line on standard
    // error.
    QCOMPARE(connect.value("cause").toString(), refused.errLines().first().mid(7));
    all << connect;
    QCOMPARE(all.size(), 7);   // read, write, raw, version, the poll, the summary, the refused connection
    for (const QJsonObject &record : all) {
        const QRegularExpressionMatch time = isoTime().match(record.value("time").toString());
        QVERIFY2(time.hasMatch() && time.captured(2) == QLatin1String("+02:30"),
                 QJsonDocument(record).toJson(QJsonDocument::Compact).constData());
    }
    QCOMPARE(isoTime().match(csv.outLines().value(1).section(QLatin1Char(','), 0, 0)).captured(2), QStringLiteral("+02:30"));
    // The line is "cycle 1 at TIME", so the time is section 3. Taken to the end of the line and
    // matched against an anchored pattern, it also shows that nothing follows it.
    QCOMPARE(isoTime().match(text.outLines().value(1).section(QLatin1Char(' '), 3)).captured(2), QStringLiteral("+02:30"));
}

void TestVhctlOutput::quietLeavesTheValues()
{
    FarEnd far(false, words(QStringLiteral("--set 1:0x1CC8=34127856 --set 1:0x0080=05")));
    QVERIFY(far.start());
    const VhctlProcess::Result result = VhctlProcess::run(far.link() + words(QStringLiteral(
        "-q write D 0 1 -- read D 100 2 M 0 3 -- read D 100 --format hex -- watch D 100 --interval 20 --cycles 2 -- version")));
    QCOMPARE(result.exit_code, 0);
    // The write prints nothing. The first read puts the values of both its ranges on one line:
    // 0x1234, 0x5678, then bits 1, 0, 1 from 0x05. Next come the hex read, one line for each of
    // the two polls, and the version.
    QCOMPARE(result.outLines(), (QStringList{"4660 22136 1 0 1", "0x1234", "4660", "4660", "1.6.72"}));
    // The summary of the watch goes to standard error.
    QCOMPARE(result.errLines().size(), 3);

    // A failed poll prints no values; its failure goes to standard error.
    FarEnd silent(false, words(QStringLiteral("--fault silence@2")));
    QVERIFY(silent.start());
    const VhctlProcess::Result failed = VhctlProcess::run(silent.link() + words(QStringLiteral(
        "--timeout 1000 -q watch D 0 --interval 10 --cycles 2")));
    QCOMPARE(failed.exit_code, 1);
    // The first poll reads 0 and the second fails, so there is one line and no empty placeholder
    // for the failure.
    QCOMPARE(failed.outLines(), QStringList{QStringLiteral("0")});
    QCOMPARE(failed.errLines().value(0), QStringLiteral("vhctl: cycle 2: D0 (1 word): Command_Timeout (0x400A0000): "
                                                        "nothing came back within 1000 ms (--timeout)"));
}

void TestVhctlOutput::watchEndsAfterFailedPolls()
{
    // The second, third and fourth polls go unanswered: the fourth is the third failure in a row.
    FarEnd far(false, words(QStringLiteral("--fault silence@2 --fault silence@3 --fault silence@4")));
    QVERIFY(far.start());
    // No --cycles is given, so the failure limit alone ends this watch. Only request 1 is
    // answered; requests 2 to 4 each wait out the 1000 ms.
    const VhctlProcess::Result result = VhctlProcess::run(
        far.link() + words(QStringLiteral("--timeout 1000 watch D 0 --interval 10 --max-failures 3")));
    QCOMPARE(result.exit_code, 1);
    // The whole of standard error is compared: without -q the failed polls leave no lines of their
    // own there, and the final line carries the last cause.
    QCOMPARE(result.errLines(), QStringList{QStringLiteral(
        "vhctl: watch ended after 3 failed polls in a row (--max-failures): D0 (1 word): Command_Timeout (0x400A0000): "
        "nothing came back within 1000 ms (--timeout)")});
    QCOMPARE(far.requests().size(), 4);
    QVERIFY(result.outLines().filter(QStringLiteral("watch summary: 4 polls")).size() == 1);
}

void TestVhctlOutput::fixedRateCountsMissedPeriods()
{
    // Every reply takes 200 ms, four periods of 50 ms: each poll covers at least three more.
    FarEnd far(false, words(QStringLiteral("--fault delay:200")));
    QVERIFY(far.start());
    const VhctlProcess::Result result = VhctlProcess::run(
        far.link() + words(QStringLiteral("--timeout 5000 watch D 0 --interval 50 --fixed-rate --cycles 3")));
    QCOMPARE(result.exit_code, 0);
    const QStringList lines = result.outLines();
    QCOMPARE(lines.value(0), QStringLiteral("watch D0 (1 word), u16, station 1, every 50 ms (fixed rate); Ctrl-C ends it"));
    // Cycle 1 has no earlier poll to be late against, so the pattern admits only cycles 2 and 3.
    const QRegularExpression missed(QStringLiteral("^cycle [23] at \\S+ \\((\\d+) periods missed since the last poll\\)$"));
    QCOMPARE(lines.filter(missed).size(), 2);   // after the first poll, each starts late
    QVERIFY(lines.value(1).startsWith(QLatin1String("cycle 1 at ")) && !lines.value(1).contains(QLatin1String("missed")));
    // The bounds are lower limits, because a slow machine can only miss more periods.
    for (const QString &line : lines.filter(missed))
        QVERIFY2(missed.match(line).captured(1).toInt() >= 3, qPrintable(line));
    const QRegularExpression summary(QStringLiteral("missed periods (\\d+)$"));
    const QString figures = lines.filter(summary).value(0);
    // Three polls with at least three missed periods each make 9. The cycle lines account for only
    // two of these gaps; the summary also counts the periods that passed during the last poll.
    QVERIFY2(summary.match(figures).captured(1).toInt() >= 9, qPrintable(figures));
    QCOMPARE(far.requests().size(), 3);   // missed periods are not made up
}

// The guiless main sets up a QCoreApplication, so the test needs no display. The moc file is
// included because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestVhctlOutput)
#include "tst_vhctl_output.moc"
