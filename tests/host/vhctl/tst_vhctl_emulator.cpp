// vhctl against the project's emulator as a separate process, over TCP and
// over a pseudo-terminal: values that survive between runs, preloaded memory,
// watch, the pass-through, faults and retries, and bad input that puts no
// frame on the line (the emulator's trace shows none).
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include "FarEnd.h"
#include "VhctlProcess.h"

// Each test starts an emulator of its own, so no memory, fault or trace carries over from another.
// It then runs vhctl one or more times and compares exit code and output, and in most cases the
// requests in the emulator's trace. A slot whose name ends in _data supplies the rows for the test
// of the same name.
class TestVhctlEmulator : public QObject
{
    Q_OBJECT

private slots:
    void valuesLastBetweenRuns_data();
    void valuesLastBetweenRuns();
    void preloadedMemory();
    void watchPolls();
    void raw_data();
    void raw();
    void faults_data();
    void faults();
    void retriesRecover();
    void badInputPutsNoFrameOnTheLine_data();
    void badInputPutsNoFrameOnTheLine();
    void gatewayConfigurationAsTags_data();
    void gatewayConfigurationAsTags();
};

namespace {
QStringList words(const char *text)
{
    return QString::fromLatin1(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// An index past the last line gives an empty object, so a missing line shows up as a failed
// comparison.
QJsonObject jsonLine(const VhctlProcess::Result &result, int index)
{
    return QJsonDocument::fromJson(result.outLines().value(index).toUtf8()).object();
}

void addLinkRows()
{
    QTest::addColumn<bool>("pty");
    QTest::newRow("tcp") << false;
    QTest::newRow("pty") << true;
}
} // namespace

void TestVhctlEmulator::valuesLastBetweenRuns_data()
{
    addLinkRows();
}

void TestVhctlEmulator::valuesLastBetweenRuns()
{
    QFETCH(bool, pty);
    FarEnd far(pty, {});
    QVERIFY(far.start());
    // Six bits from M 5 do not cover a whole byte: the driver reads, merges and writes back.
    const VhctlProcess::Result written = VhctlProcess::run(far.link() + words(
        "write D 100 0x1234 0x5678 -- write M 5 1 0 1 1 0 1 -- write CL 3 305419896 --format s32 -- write M 20 1"));
    QVERIFY(written.finished);
    QVERIFY2(written.err.isEmpty(), written.err.constData());
    QCOMPARE(written.exit_code, 0);
    QCOMPARE(written.outLines(), (QStringList{"wrote 2 words to D100..D101", "wrote 6 bits to M5..M10",
                                              "wrote 1 double word to CL3", "wrote 1 bit to M20"}));

    // A second process, so the values can come only from the emulator's memory.
    const VhctlProcess::Result read = VhctlProcess::run(far.link() + words(
        "--json read D 100 2 -- read M 0 24 -- read CL 3 --format hex"));
    QCOMPARE(read.exit_code, 0);
    // 4660 is 0x1234 and 22136 is 0x5678; the bytes show each word with its low byte first.
    QCOMPARE(jsonLine(read, 0).value("values").toArray(), (QJsonArray{4660, 22136}));
    QCOMPARE(jsonLine(read, 0).value("bytes").toString(), QStringLiteral("34127856"));
    // One byte per bit from M0: 01 00 01 01 00 01 at positions 5 to 10 is the six-bit write, and
    // the 01 at position 20 is M20. The zeros around them show that the merge left the neighbours
    // alone.
    QCOMPARE(jsonLine(read, 1).value("bytes").toString(), QStringLiteral("000000000001000101000100000000000000000001000000"));
    QCOMPARE(jsonLine(read, 2).value("values").toArray(), QJsonArray{"0x12345678"});

    // What went over the line, frame by frame.
    const QList<QByteArray> frames = far.requests();
    // Five for the writes, as M 5 takes a read and a write, and three for the reads.
    QCOMPARE(frames.size(), 8);
    // Station 01, command 61, address 1CC8 (0x1C00 + 2 * 100), 04 data bytes, then the data. The
    // bytes after STX up to and including ETX add up to 0x3C2, of which C2 is sent.
    QCOMPARE(frames.at(0), QByteArray("\x02" "01611CC80434127856" "\x03" "C2"));
    // M5 to M10 lie in two bytes, M0..M7 at 0x0080 and M8..M15 at 0x0081, hence the length 02.
    QVERIFY(frames.at(1).startsWith("\x02" "0151008002"));   // the read half of the widened bit write
    QVERIFY(frames.at(2).startsWith("\x02" "0161008002"));   // and its write half
    QVERIFY(frames.at(3).startsWith("\x02" "01611A0C0478563412"));   // CL 3 unshifted: 0x1A00 + 4 * 3
    QVERIFY(frames.at(4).startsWith("\x02" "01700414"));     // one bit: bit address 0x80 * 8 + 20
    QVERIFY(frames.at(5).startsWith("\x02" "01511CC804"));
}

void TestVhctlEmulator::preloadedMemory()
{
    // Each option reads station:address=bytes. The 04 at address 1 sets bit 2 of the byte that
    // holds X8 to X15, which is X10.
    FarEnd far(false, words("--set 1:0x1CC8=34127856 --set 7:0x1614=FFFF --set 1:0x0001=04"));
    QVERIFY(far.start());
    const VhctlProcess::Result result = VhctlProcess::run(far.link() + words(
        "read D 100 --format u32 -- read SD 9010 --station 7 --format s16 -- read X 10 -- read D100 --station 2"));
    QCOMPARE(result.exit_code, 0);
    // The bytes 34 12 78 56 are the words 0x1234 and 0x5678, and with the low word first they make
    // 0x56781234. Station 2 shows 0 for the same D100 because memory is kept per station.
    QCOMPARE(result.outLines(), (QStringList{"D100  1450709556  0x56781234", "SD9010  -1  0xFFFF", "X10  1",
                                             "D100  0  0x0000"}));
}

void TestVhctlEmulator::watchPolls()
{
    // 2A 00 is the word 0x002A, or 42, in T0.
    FarEnd far(false, words("--set 1:0x1400=2A00"));
    QVERIFY(far.start());
    const VhctlProcess::Result result = VhctlProcess::run(far.link() + words("watch T 0 --interval 10 --cycles 3"));
    QVERIFY(result.finished);
    QCOMPARE(result.exit_code, 0);
    // Counts the lines that hold the value, so the headings and the summary of the watch do not
    // matter.
    QCOMPARE(result.outLines().filter(QStringLiteral("T0  42  0x002A")).size(), 3);
    QCOMPARE(far.requests().size(), 3);
}

void TestVhctlEmulator::raw_data()
{
    addLinkRows();
}

void TestVhctlEmulator::raw()
{
    QFETCH(bool, pty);
    FarEnd far(pty, words("--set 1:0x1CC8=3412"));
    QVERIFY(far.start());
    // A whole read frame in hex: STX, "01" "51" "1CC8" "02", ETX and the checksum "1B". It asks
    // for the one word preset above.
    const VhctlProcess::Result result = VhctlProcess::run(far.link() + words("--json raw 02 3031 3531 31434338 3032 03 3142"));
    QCOMPARE(result.exit_code, 0);
    const QJsonObject object = jsonLine(result, 0);
    QCOMPARE(object.value("sent").toString(), QStringLiteral("02303135313143433830320331 42").remove(' '));
    QCOMPARE(object.value("status_name").toString(), QStringLiteral("Status_Ok"));
    // The emulator's reply as it traced it, and the same as text.
    QCOMPARE(object.value("bytes").toString(), far.events("rep").value(0).remove(' '));
    // Control characters appear as \x escapes and the rest as text. The checksum after the ETX is
    // left out of the comparison.
    QVERIFY(object.value("text").toString().startsWith(QLatin1String("\\x020151003412\\x03")));
    QCOMPARE(far.requests().size(), 1);
}

void TestVhctlEmulator::faults_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("status_name");
    QTest::newRow("silence") << "silence" << "Command_Timeout";
    // Error 30 ends in the general reply error, while error 12 has a status of its own.
    QTest::newRow("error 30") << "error:30" << "Protocol_Reply_Error";
    QTest::newRow("error 12") << "error:12" << "Protocol_Invalid_Device";
    QTest::newRow("checksum") << "checksum" << "Protocol_Invalid_Checksum";
    // Same status as a wrong checksum: the right digits in small letters are not accepted.
    QTest::newRow("lowercase checksum") << "lowercase" << "Protocol_Invalid_Checksum";
}

void TestVhctlEmulator::faults()
{
    QFETCH(QString, fault);
    QFETCH(QString, status_name);
    // The reply to D 3 (still zero) has the checksum EA: letters for the lowercase fault.
    FarEnd far(false, {QStringLiteral("--fault"), fault});
    QVERIFY(far.start());
    // The short timeout keeps the silence row quick; the other rows get a reply.
    const VhctlProcess::Result result = VhctlProcess::run(far.link() + words("--timeout 200 --json read D 3"));
    // 1 stands for a request that failed on the line; input refused beforehand gives 2, as
    // badInputPutsNoFrameOnTheLine() checks.
    QCOMPARE(result.exit_code, 1);
    QCOMPARE(jsonLine(result, 0).value("status_name").toString(), status_name);
    QCOMPARE(result.errLines().size(), 1);
    QVERIFY2(result.errLines().first().startsWith(QStringLiteral("vhctl: read D3 (1 word): %1").arg(status_name)),
             qPrintable(result.errLines().first()));
    // Without --retries a failed request is not sent again.
    QCOMPARE(far.requests().size(), 1);
}

void TestVhctlEmulator::retriesRecover()
{
    // Every second request goes unanswered; one retry gets the value all the same.
    FarEnd far(false, words("--fault silence@2 --set 1:0x1C02=0700"));
    QVERIFY(far.start());
    const VhctlProcess::Result result = VhctlProcess::run(far.link() + words(
        "--timeout 200 --retries 1 read D 1 -- read D 1 -- write D 1 8"));
    QCOMPARE(result.exit_code, 0);
    QCOMPARE(result.outLines(), (QStringList{"D1  7  0x0007", "D1  7  0x0007", "wrote 1 word to D1"}));
    // Request 1 is answered; 2 is silent and repeated as 3; the write goes out as 4, is silent,
    // and is repeated as 5.
    QCOMPARE(far.requests().size(), 5);
}

void TestVhctlEmulator::badInputPutsNoFrameOnTheLine_data()
{
    QTest::addColumn<bool>("pty");
    QTest::addColumn<QString>("command");
    for (const bool pty : {false, true}) {
        const char *link = pty ? "pty" : "tcp";
        QTest::addRow("%s unknown device", link) << pty << "read DX 1";
        QTest::addRow("%s count too large", link) << pty << "read D 0 200";
        QTest::addRow("%s malformed value", link) << pty << "write D 0 0x1g";
        // The first command is valid by itself, so this row shows that the whole command line is
        // checked before anything is sent.
        QTest::addRow("%s good write, then a bad read", link) << pty << "write D 0 1 -- read D 0 1 2";
        QTest::addRow("%s station", link) << pty << "--station 300 read D 0";
    }
}

void TestVhctlEmulator::badInputPutsNoFrameOnTheLine()
{
    QFETCH(bool, pty);
    QFETCH(QString, command);
    FarEnd far(pty, {});
    QVERIFY(far.start());
    const VhctlProcess::Result result = VhctlProcess::run(far.link() + command.split(QLatin1Char(' ')));
    QCOMPARE(result.exit_code, 2);
    QCOMPARE(result.errLines().size(), 1);
    // A probe afterwards proves the trace is written and the line still works.
    const VhctlProcess::Result probe = VhctlProcess::run(far.link() + words("read D 0"));
    // D0 still reads 0, so the valid write in front of the bad read did not reach the emulator
    // either.
    QCOMPARE(probe.exit_code, 0);
    QCOMPARE(probe.outLines(), QStringList{QStringLiteral("D0  0  0x0000")});
    // The one request is the probe's own.
    QCOMPARE(far.requests().size(), 1);
    if (!pty)
        QCOMPARE(far.events("open").size(), 1);   // the bad run did not even connect
}

void TestVhctlEmulator::gatewayConfigurationAsTags_data()
{
    QTest::addColumn<bool>("from_readme");
    QTest::newRow("README's example") << true;
    QTest::newRow("examples/gateway/gateway.yaml") << false;
}

void TestVhctlEmulator::gatewayConfigurationAsTags()
{
    // The gateway's configuration of README's complete example, as README has
    // it, and the package's example file, against the emulator started as
    // README says: the link's tags are polled.
    QFETCH(bool, from_readme);
    QFile readme(QStringLiteral(README_FILE));
    QVERIFY(readme.open(QIODevice::ReadOnly));
    const QByteArray text = readme.readAll();
    const QByteArray start = "cat > gateway.yaml <<'YAML'\n";
    const int from = text.indexOf(start);
    const int to = text.indexOf("\nYAML\n", from);
    // Also catches a missing start marker, for which the search for the end has no meaningful
    // starting point.
    QVERIFY2(from >= 0 && to > from, "README has no gateway.yaml example");
    // Ties the README's command to the --set option given to the emulator below; a change to one
    // alone fails here.
    QVERIFY(text.contains("vigorvh-emulator --tcp 5020 --set 1:0x1CC8=3412 &"));
    FarEnd far(false, words("--set 1:0x1CC8=3412"));
    QVERIFY(far.start());
    const QString config = far.path(QStringLiteral("gateway.yaml"));
    // The extra 1 keeps the newline before the closing YAML. With from at 100, to at 200 and a
    // start marker of 28 characters, this takes 73 characters from position 128.
    QByteArray yaml = text.mid(from + start.size(), to + 1 - from - start.size());
    if (!from_readme) {
        QFile example(QStringLiteral(EXAMPLE_FILE));
        QVERIFY(example.open(QIODevice::ReadOnly));
        yaml = example.readAll();
    }
    QFile file(config);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(yaml), qint64(yaml.size()));
    // Closing flushes the data, so vhctl reads the complete file.
    file.close();
    // The line number, counted from 1, that the error message below has to name. With links: on
    // the third line, the text before it holds two newlines, giving 3. If it is the very first
    // line the search returns -1, no text is left to count, and the result is 1.
    const int links_line = yaml.left(yaml.indexOf("\nlinks:") + 1).count('\n') + 1;

    const QStringList tags{QStringLiteral("--tags"), config};
    // The read names no device: the tags in the file decide what is read.
    const VhctlProcess::Result result = VhctlProcess::run(far.link() + tags + words("--json read"));
    QVERIFY2(result.exit_code == 0, result.err.constData());
    QVERIFY2(result.err.isEmpty(), result.err.constData());
    const QList<QJsonObject> records = result.records();
    QCOMPARE(records.size(), 3);
    // Only D100 was preset, with 34 12 or 4660; the other two tags read as zero.
    const QStringList expected{"speed D100 [4660]", "total CL200 [0]", "run M8 [0]"};
    for (int i = 0; i < records.size(); ++i) {
        const QJsonObject &r = records.at(i);
        const QString seen = QStringLiteral("%1 %2%3 %4").arg(r.value("name").toString(), r.value("device").toString())
                                 .arg(r.value("number").toInt())
                                 .arg(QString::fromUtf8(QJsonDocument(r.value("values").toArray()).toJson(QJsonDocument::Compact)));
        QCOMPARE(seen, expected.at(i));
        QCOMPARE(r.value("status_name").toString(), QStringLiteral("Status_Ok"));
    }
    QCOMPARE(far.requests().size(), 3);

    // Named by --link, the same link; a name it does not have is refused before anything is sent.
    const VhctlProcess::Result named = VhctlProcess::run(far.link() + tags + words("--link line1 --quiet watch --cycles 1"));
    QVERIFY2(named.exit_code == 0, named.err.constData());
    QCOMPARE(named.outLines().value(0), QStringLiteral("4660 0 0"));
    const VhctlProcess::Result other = VhctlProcess::run(far.link() + tags + words("--link line2 read"));
    QCOMPARE(other.exit_code, 2);
    QCOMPARE(other.errLines(), QStringList{QStringLiteral("vhctl: %1:%2: key 'links': no link named 'line2' (links: line1)")
                                               .arg(config).arg(links_line)});
    // Three from the first read, three from the single watch cycle and none from the refused link
    // name.
    QCOMPARE(far.requests().size(), 6);
}

QTEST_GUILESS_MAIN(TestVhctlEmulator)
#include "tst_vhctl_emulator.moc"
