// The gateway's value code on its own: which tags share a request, when a
// request is due, what a set message may write, what is published, and when
// the gateway counts as alive, and how a serial setting that the port refuses
// is named.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include "ConfigKeys.h"
#include "ConfigReader.h"
#include "ConsoleEvents.h"
#include "Payloads.h"

#include "ConsoleModel.h"
#include "DeviceTable.h"
#include "LinearScale.h"
#include "Liveness.h"
#include "Payloads.h"
#include "PollPlan.h"
#include "PollTime.h"
#include "RequestSchedule.h"
#include "TagBoard.h"
#include "TagCodec.h"
#include "TagReader.h"
#include "TopicNames.h"
#include "WriteRequest.h"

namespace {
// Like a tag read from a file, with the two settings that also decide whether tags share a
// request: the poll period and the station. The defaults are equal for all tags, so a merging row
// names them only when they are meant to differ.
TagConfig tag(const QString &name, const char *device, int number, ValueCodec::Format format = ValueCodec::Default,
              int poll_ms = 100, int station = 1)
{
    TagConfig config;
    config.name = name;
    config.device = DeviceTable::find(QLatin1String(device));
    config.number = number;
    config.format = format;
    config.poll_ms = poll_ms;
    config.station = station;
    config.writable = true;
    return config;
}

// "D100+4 [a b]" for each request: device, first number, count, tag names.
QStringList describe(const QList<PollGroup> &groups, const QList<TagConfig> &tags)
{
    // Turns the plan into text, so a failed comparison shows readable requests instead of
    // structures. A group holds indexes into the tag list it was built from, so tags must be that
    // same list in the same order.
    QStringList lines;
    for (const PollGroup &group : groups) {
        QStringList names;
        for (int index : group.tags)
            names << tags.at(index).name;
        lines << QStringLiteral("%1%2+%3 [%4]").arg(group.range.device->nameString()).arg(group.range.number)
                     .arg(group.range.count).arg(names.join(QLatin1Char(' ')));
    }
    return lines;
}

QList<TagConfig> run(const char *device, int first, int count, int step = 1,
                     ValueCodec::Format format = ValueCodec::Default)
{
    // Makes count tags named t0, t1 and so on, each step numbers after the one before. The rows at
    // the size limits of a request need far more tags than can be written out.
    QList<TagConfig> tags;
    for (int i = 0; i < count; ++i)
        tags << tag(QStringLiteral("t%1").arg(i), device, first + i * step, format);
    return tags;
}
} // namespace

// QList<TagConfig> is used as a test column, which needs a metatype. The macro specialises a
// template of Qt's, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(QList<TagConfig>)

class TestGatewayParts : public QObject
{
    Q_OBJECT

private slots:
    void refusedSettingWords_data();
    void refusedSettingWords();
    void keyTableStatesBounds_data();
    void keyTableStatesBounds();
    void merging_data();
    void merging();
    void mergedOffsets();
    void schedulePutsWaitingFirst();
    void slowLinkStretchesPeriods();
    void writeMakesDue();
    void setPayloads_data();
    void setPayloads();
    void engineeringValues_data();
    void engineeringValues();
    void arrays_data();
    void arrays();
    void arraysShareRequests();
    void bitForms_data();
    void bitForms();
    void deadbandAndHeartbeat();
    void bareValues();
    void payloadFormsOfTheFile();
    void consoleTakesBareValues();
    void names_data();
    void names();
    void setTopics_data();
    void setTopics();
    void publishesOnChangeAndEvery();
    void failureKeepsLastGoodValue();
    void tagKeysAreTheTagReaders();
    void replyWait_data();
    void replyWait();
    void payloadsAsTheJsonWriterWrites();
    void timesAsQtWritesThem();
    void pollTimesAsLocalTimes();
    void decodesAsTheFormatReads_data();
    void decodesAsTheFormatReads();
    void statusesOfAnyNumber();
    void livenessCountsStuckParts();
    void consoleStreamBehindStartsAfresh();
};

void TestGatewayParts::merging_data()
{
    // Each row gives tags and the requests expected for them in the notation of describe(). Tags
    // share a request when station, device and period are equal and their numbers touch or
    // overlap.
    QTest::addColumn<QList<TagConfig>>("tags");
    QTest::addColumn<QStringList>("requests");

    QTest::newRow("adjacent words") << QList<TagConfig>{tag("a", "D", 100), tag("b", "D", 101), tag("c", "D", 102)}
                                    << QStringList{QStringLiteral("D100+3 [a b c]")};
    // Requests follow the device numbers, so the names come out as a b c although c stands first
    // in the file.
    QTest::newRow("order of the file does not matter")
        << QList<TagConfig>{tag("c", "D", 102), tag("a", "D", 100), tag("b", "D", 101)}
        << QStringList{QStringLiteral("D100+3 [a b c]")};
    // D101 belongs to no tag, so it is not read just to save a request.
    QTest::newRow("a gap splits") << QList<TagConfig>{tag("a", "D", 100), tag("b", "D", 102)}
                                  << QStringList{QStringLiteral("D100+1 [a]"), QStringLiteral("D102+1 [b]")};
    // A u32 at D100 also covers D101, which makes D102 its direct neighbour: three words in all.
    QTest::newRow("u32 spans two words") << QList<TagConfig>{tag("a", "D", 100, ValueCodec::U32), tag("b", "D", 102)}
                                         << QStringList{QStringLiteral("D100+3 [a b]")};
    // D101 is both the upper half of a and the whole of b. It is read once and each tag decodes
    // its own view of it, so the count is 2 and not 3.
    QTest::newRow("overlapping views") << QList<TagConfig>{tag("a", "D", 100, ValueCodec::U32), tag("b", "D", 101)}
                                       << QStringList{QStringLiteral("D100+2 [a b]")};
    QTest::newRow("other period") << QList<TagConfig>{tag("a", "D", 100), tag("b", "D", 101, ValueCodec::Default, 500)}
                                  << QStringList{QStringLiteral("D100+1 [a]"), QStringLiteral("D101+1 [b]")};
    QTest::newRow("other station")
        << QList<TagConfig>{tag("a", "D", 100), tag("b", "D", 101, ValueCodec::Default, 100, 2)}
        << QStringList{QStringLiteral("D100+1 [a]"), QStringLiteral("D101+1 [b]")};
    // The requests come out sorted by device, C before D, although the file names D first.
    QTest::newRow("other device") << QList<TagConfig>{tag("a", "D", 100), tag("b", "C", 101)}
                                  << QStringList{QStringLiteral("C101+1 [b]"), QStringLiteral("D100+1 [a]")};
    // 255 data bytes at most: 127 words, 63 double words.
    QTest::newRow("128 words") << run("D", 0, 128)
                               << QStringList{QStringLiteral("D0+127 [...]"), QStringLiteral("D127+1 [t127]")};
    // A CL number stands for four bytes: 63 of them take 252 bytes and fit, while 64 would take
    // 256, one more than the limit.
    QTest::newRow("64 double words") << run("CL", 0, 64)
                                     << QStringList{QStringLiteral("CL0+63 [...]"), QStringLiteral("CL63+1 [t63]")};
    // Bits: 255 bytes of bits from the first one's byte.
    QTest::newRow("2041 bits") << run("M", 0, 2041)
                               << QStringList{QStringLiteral("M0+2040 [...]"), QStringLiteral("M2040+1 [t2040]")};
    // The first byte holds M0 to M7, so starting at M5 wastes five of its bits. 255 bytes end at
    // M2039, which leaves 2040 - 5 = 2035 bits for the first request and five for the second.
    QTest::newRow("bits from mid-byte") << run("M", 5, 2040)
                                        << QStringList{QStringLiteral("M5+2035 [...]"), QStringLiteral("M2040+5 [...]")};
}

void TestGatewayParts::merging()
{
    QFETCH(QList<TagConfig>, tags);
    QFETCH(QStringList, requests);
    // Builds the plan and describes it against the same list, as the indexes in the groups
    // require.
    QStringList got = describe(PollPlan::build(tags), tags);
    // "[...]" in the table: a long list of names, left out.
    for (int i = 0; i < got.size() && i < requests.size(); ++i) {
        // Both lists bound the loop, so a missing or surplus request is reported by the comparison
        // below and not by an index out of range. The text before the bracket, with device, first
        // number and count, is still compared in full.
        if (requests.at(i).endsWith(QLatin1String("[...]")))
            got[i] = got.at(i).section(QLatin1Char('['), 0, 0) + QLatin1String("[...]");
    }
    QCOMPARE(got, requests);
}

void TestGatewayParts::mergedOffsets()
{
    // Each tag finds its own bytes in the merged data array.
    const QList<TagConfig> tags{tag("w", "D", 101), tag("d", "D", 102, ValueCodec::U32), tag("x", "D", 100)};
    // In the order of their numbers the tags are x at D100, w at D101 and d at D102 to D103.
    // Offsets count bytes from the start of the data, hence 0, 2 and 4, whatever the order of the
    // list.
    const QList<PollGroup> groups = PollPlan::build(tags);
    QCOMPARE(groups.size(), 1);
    QCOMPARE(groups.first().offsetOf(tags.at(2)), 0);
    QCOMPARE(groups.first().offsetOf(tags.at(0)), 2);
    QCOMPARE(groups.first().offsetOf(tags.at(1)), 4);
    const QList<TagConfig> bits{tag("b", "M", 11), tag("a", "M", 8)};
    const QList<PollGroup> bit_groups = PollPlan::build(bits);
    QCOMPARE(bit_groups.size(), 2);   // 8 and 11 do not touch
    const QList<TagConfig> touching{tag("b", "M", 9), tag("a", "M", 8)};
    // For bits the data array has one byte for each bit, so M9 in a request from M8 is at offset
    // 1.
    QCOMPARE(PollPlan::build(touching).first().offsetOf(touching.at(0)), 1);
}

void TestGatewayParts::schedulePutsWaitingFirst()
{
    // Three requests with periods of 100, 100 and 1000 ms. All times are handed in by the test, so
    // the schedule is walked through without waiting.
    RequestSchedule schedule({100, 100, 1000});
    // From here every request is due at 0. next() only chooses; a request's following due time is
    // set by started(), so each choice below has to be followed by that call.
    schedule.restart(0);
    qint64 wait = 0;
    QCOMPARE(schedule.next(0, &wait), 0);
    schedule.started(0, 0);
    QCOMPARE(schedule.next(30, &wait), 1);
    schedule.started(1, 30);
    QCOMPARE(schedule.next(60, &wait), 2);
    schedule.started(2, 60);
    // -1 means that nothing is due, and wait then says for how long: request 0 started at 0 and is
    // due at 100, which is 30 ms after 70.
    QCOMPARE(schedule.next(70, &wait), -1);
    QCOMPARE(wait, 30);   // 0 is due at 100
    QCOMPARE(schedule.takeLagMs(70), 0);      // the first round was due all at once
    QCOMPARE(schedule.next(131, &wait), 0);   // both due: the one due longer goes first
    // The next due time is counted from this start and not from the missed one: 131 + 100 = 231.
    // Lost time is therefore not made up by polling faster.
    schedule.started(0, 131);
    schedule.started(1, 150);
    // Request 0 was due at 100 and started at 131, 31 ms late; request 1 was due at 130 and
    // started at 150, 20 ms late. The larger one is reported.
    QCOMPARE(schedule.takeLagMs(150), 31);
    // Polls held up (by writes, say) count while they wait, not once they run.
    QCOMPARE(schedule.takeLagMs(400), 169);
    QVERIFY(schedule.anyDue(400));
    // The earliest due times are 231 and 250, so nothing is due at 200.
    QVERIFY(!schedule.anyDue(200));
}

void TestGatewayParts::slowLinkStretchesPeriods()
{
    // Every request takes 50 ms, four of them want a 20 ms period: each is
    // polled once in four, nothing is skipped or polled twice in a row, and
    // the lag stays bounded however long it runs.
    RequestSchedule schedule({20, 20, 20, 20});
    schedule.restart(0);
    // One counter for each request. At the end they must be equal, which shows that none is
    // starved by the others.
    QVector<int> polls(4, 0);
    qint64 now = 0;
    qint64 largest_lag = 0;
    int previous = -1;
    for (int i = 0; i < 4000; ++i) {
        qint64 wait = 0;
        const int index = schedule.next(now, &wait);
        // Something must be due on each turn, because each period is shorter than the 50 ms a
        // request takes. The request that has just run may not come first again while others are
        // waiting.
        QVERIFY(index >= 0 && index != previous);
        schedule.started(index, now);
        ++polls[index];
        previous = index;
        now += 50;
        // Asked after every step, since a lag that is taken is reported once. The largest of all
        // answers shows whether it grows over the run.
        largest_lag = qMax(largest_lag, schedule.takeLagMs(now));
    }
    // 4000 turns shared by four requests.
    QCOMPARE(polls, QVector<int>(4, 1000));
    // A request comes round again after 4 x 50 = 200 ms and was due 20 ms after its last start, so
    // it waits 180 ms. A higher number would mean that delays pile up.
    QCOMPARE(largest_lag, 180);   // a cycle of four requests, less its own period
    QCOMPARE(schedule.takeCycleMs(), 200.0);
}

void TestGatewayParts::writeMakesDue()
{
    RequestSchedule schedule({1000});
    schedule.restart(0);
    qint64 wait = 0;
    // The only request runs at 0, so by itself it is next due at 1000 and the question at 10 gets
    // -1.
    schedule.started(schedule.next(0, &wait), 0);
    QCOMPARE(schedule.next(10, &wait), -1);
    // Brings the request forward to now, so that a written value is read back without waiting for
    // the rest of the period.
    schedule.makeDue(0, 10);
    QCOMPARE(schedule.next(10, &wait), 0);
}

void TestGatewayParts::setPayloads_data()
{
    // Each row is one set message for one tag: the payload as it arrives, and the bytes to be
    // written, low byte first. An empty data column stands for a refusal, so the last column has
    // two uses, the end of the message or the value expected back.
    QTest::addColumn<QString>("device");
    QTest::addColumn<int>("format");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("data");       // hex; empty: refused
    QTest::addColumn<QString>("reason");        // the refusal's end, or the value read back

    // Short names as ints, the type of the format column. bit is the Default format, which is a
    // bit on M but a double word on CL.
    const int u16 = ValueCodec::U16, s16 = ValueCodec::S16, u32 = ValueCodec::U32, s32 = ValueCodec::S32,
              flt = ValueCodec::Float, hex = ValueCodec::Hex, bit = ValueCodec::Default;
    const QString number = QStringLiteral("not a whole number (decimal, 0x hex or 0b binary)");
    // 4660 is 0x1234, so the low byte 34 goes first. The rows below it write numbers in other
    // forms that end in the same kind of word.
    QTest::newRow("json number") << "D" << u16 << QByteArray("4660") << QByteArray("3412") << "4660";
    QTest::newRow("plain hex") << "D" << u16 << QByteArray("0x1234") << QByteArray("3412") << "4660";
    // Underscores may group the digits: 0001_0010 is 18, or 0x12.
    QTest::newRow("plain binary") << "D" << u16 << QByteArray("0b0001_0010") << QByteArray("1200") << "18";
    QTest::newRow("json string") << "D" << u16 << QByteArray("\"0x10\"") << QByteArray("1000") << "16";
    QTest::newRow("value object") << "D" << u16 << QByteArray("{\"value\": 7}") << QByteArray("0700") << "7";
    QTest::newRow("spaces and newline") << "D" << u16 << QByteArray(" 7\n") << QByteArray("0700") << "7";
    // A whole number may be written with a decimal point; what counts is the value, as the 1.5
    // further down shows.
    QTest::newRow("integral double") << "D" << u16 << QByteArray("7.0") << QByteArray("0700") << "7";
    QTest::newRow("u16 max") << "D" << u16 << QByteArray("65535") << QByteArray("ffff") << "65535";
    QTest::newRow("u16 too large") << "D" << u16 << QByteArray("65536") << QByteArray() << "65536 is out of range (0 to 65535)";
    QTest::newRow("u16 negative") << "D" << u16 << QByteArray("-1") << QByteArray() << "-1 is out of range (0 to 65535)";
    QTest::newRow("u16 fraction") << "D" << u16 << QByteArray("1.5") << QByteArray() << number;
    QTest::newRow("u16 text fraction") << "D" << u16 << QByteArray("\"1.5\"") << QByteArray() << number;
    QTest::newRow("s16 negative") << "D" << s16 << QByteArray("-2") << QByteArray("feff") << "-2";
    QTest::newRow("s16 too small") << "D" << s16 << QByteArray("-32769") << QByteArray() << "-32769 is out of range (-32768 to 32767)";
    QTest::newRow("s16 too large") << "D" << s16 << QByteArray("40000") << QByteArray() << "40000 is out of range (-32768 to 32767)";
    // The value read back is the hex text, as a poll of this tag would publish it, and not the
    // number 48879.
    QTest::newRow("hex word") << "D" << hex << QByteArray("0xBEEF") << QByteArray("efbe") << "0xBEEF";
    QTest::newRow("u32 words") << "D" << u32 << QByteArray("305419896") << QByteArray("78563412") << "305419896";
    QTest::newRow("u32 too large") << "D" << u32 << QByteArray("4294967296") << QByteArray()
                                   << "4294967296 is out of range (0 to 4294967295)";
    QTest::newRow("s32") << "D" << s32 << QByteArray("-1") << QByteArray("ffffffff") << "-1";
    QTest::newRow("CL u32") << "CL" << bit << QByteArray("1") << QByteArray("01000000") << "1";
    // The value is whole but has far more digits than any word format. It gets the same reason as
    // a fraction, and so does 1e400, which not even a double can hold.
    QTest::newRow("huge number") << "D" << u32 << QByteArray("1e300") << QByteArray() << number;
    QTest::newRow("number beyond double") << "D" << u32 << QByteArray("1e400") << QByteArray() << number;
    QTest::newRow("float") << "D" << flt << QByteArray("3.5") << QByteArray("00006040") << "3.5";
    QTest::newRow("float text") << "D" << flt << QByteArray("-0.25") << QByteArray("000080be") << "-0.25";
    QTest::newRow("float too large") << "D" << flt << QByteArray("1e39") << QByteArray()
                                     << "not a number within the range of a 32-bit float";
    QTest::newRow("float nan") << "D" << flt << QByteArray("nan") << QByteArray()
                               << "not a number within the range of a 32-bit float";
    QTest::newRow("float inf") << "D" << flt << QByteArray("inf") << QByteArray()
                               << "not a number within the range of a 32-bit float";
    QTest::newRow("bit 1") << "M" << bit << QByteArray("1") << QByteArray("01") << "1";
    QTest::newRow("bit true") << "M" << bit << QByteArray("true") << QByteArray("01") << "1";
    QTest::newRow("bit false text") << "M" << bit << QByteArray("\"false\"") << QByteArray("00") << "0";
    QTest::newRow("bit 2") << "M" << bit << QByteArray("2") << QByteArray() << "a bit is 0, 1, true, false, ON or OFF";
    // The words are case-sensitive: ON is taken, on is not. The JSON words true and false are
    // taken for any bit tag.
    QTest::newRow("bit on") << "M" << bit << QByteArray("on") << QByteArray() << "a bit is 0, 1, true, false, ON or OFF";
    QTest::newRow("bit ON") << "M" << bit << QByteArray("ON") << QByteArray("01") << "1";
    QTest::newRow("bit OFF as JSON") << "M" << bit << QByteArray("\"OFF\"") << QByteArray("00") << "0";
    // true is a value for a bit only. For a word it is not turned into 1.
    QTest::newRow("word true") << "D" << u16 << QByteArray("true") << QByteArray() << number;
    QTest::newRow("empty") << "D" << u16 << QByteArray() << QByteArray() << "the payload is empty";
    // Blanks are trimmed before the payload is judged, so blanks alone count as empty.
    QTest::newRow("blank") << "D" << u16 << QByteArray(" \t\r\n") << QByteArray() << "the payload is empty";
    QTest::newRow("null") << "D" << u16 << QByteArray("null") << QByteArray()
                          << "a value is a number, true, false or a string";
    QTest::newRow("array") << "D" << u16 << QByteArray("[1]") << QByteArray()
                           << "a value is a number, true, false or a string";
    QTest::newRow("two values") << "D" << u16 << QByteArray("1,2") << QByteArray()
                                << "the payload holds more than one value";
    // If the payload were simply put in brackets to parse it as JSON, this text would close the
    // bracket early and open another. It must fail as one bad value and not be read as 1 or 2.
    QTest::newRow("bracket games") << "D" << u16 << QByteArray("1],[2") << QByteArray() << number;
    QTest::newRow("object of another key") << "D" << u16 << QByteArray("{\"v\":1}") << QByteArray()
                                           << "an object must hold exactly one key, \"value\"";
    QTest::newRow("object of two keys") << "D" << u16 << QByteArray("{\"value\":1,\"x\":2}") << QByteArray()
                                        << "an object must hold exactly one key, \"value\"";
    // A JSON object that keeps one of two equal keys would look like a proper single-key object.
    // Which of the two values was meant cannot be known, so the message is refused.
    QTest::newRow("key given twice") << "D" << u16 << QByteArray("{\"value\":1, \"value\" :2}") << QByteArray()
                                     << "an object must hold exactly one key, \"value\"";
    // The text of the key appears inside the string value and must not be counted as a second key.
    // The object is accepted as such, and its string is then no number.
    QTest::newRow("key inside a string") << "D" << u16 << QByteArray("{\"value\":\"\\\"value\\\":\"}") << QByteArray()
                                         << number;
    QTest::newRow("nested object") << "D" << u16 << QByteArray("{\"value\":{\"value\":1}}") << QByteArray()
                                   << "an object must hold exactly one key, \"value\"";
    // The literal is split because "\02" would be read as one octal escape. The length is given
    // because otherwise the array would end at the NUL.
    QTest::newRow("NUL") << "D" << u16 << QByteArray("1\0" "2", 3) << QByteArray()
                         << "the payload is not text (UTF-8 without control characters)";
    QTest::newRow("bad UTF-8") << "D" << u16 << QByteArray("\xff\xfe") << QByteArray()
                               << "the payload is not text (UTF-8 without control characters)";
    QTest::newRow("escape") << "D" << u16 << QByteArray("\x1b[2J") << QByteArray()
                            << "the payload is not text (UTF-8 without control characters)";
    // One byte over the limit; the row with 255 zeros and a 7 has exactly 256 bytes and is
    // accepted. Leading zeros add nothing to the value and do not make it octal.
    QTest::newRow("long") << "D" << u16 << QByteArray(257, '1') << QByteArray()
                          << "the payload has 257 bytes, more than the 256 a value may have";
    QTest::newRow("long zeros") << "D" << u16 << (QByteArray(255, '0') + '7') << QByteArray("0700") << "7";
    // About 1.0e20, above the largest unsigned 64-bit number of about 1.8e19. It must be refused
    // and not wrap round to some smaller value.
    QTest::newRow("digits beyond 64 bits") << "D" << u16 << QByteArray("\"99999999999999999999\"") << QByteArray() << number;
    // Read as written, not through a double: nothing is rounded on the way.
    QTest::newRow("key twice after unescaping") << "D" << u16 << QByteArray("{\"value\":5,\"valu\\u0065\":6}")
                                                << QByteArray() << "an object must hold exactly one key, \"value\"";
    // The double nearest to this text is exactly 5, so a check made on a double would write 5.
    // Judged by its digits, it is a fraction.
    QTest::newRow("almost 5") << "D" << u16 << QByteArray("4.9999999999999999") << QByteArray() << number;
    QTest::newRow("tiny") << "D" << u16 << QByteArray("1e-50") << QByteArray() << number;
    // 5 x 100 = 500, which is 0x01f4, low byte first f4 01. The next row is 12.500 x 10 = 125, or
    // 0x7d: zeros at the end do not make it a fraction.
    QTest::newRow("exponent") << "D" << u16 << QByteArray("5e2") << QByteArray("f401") << "500";
    QTest::newRow("trailing zeros") << "D" << u16 << QByteArray("{\"value\":12.500e1}") << QByteArray("7d00") << "125";
    QTest::newRow("huge exponent") << "D" << u16 << QByteArray("1e999999999999") << QByteArray() << number;
    // 0x80000000: the sign bit lies in the last byte, since low bytes and the low word go first.
    QTest::newRow("s32 smallest") << "D" << s32 << QByteArray("-2147483648") << QByteArray("00000080") << "-2147483648";
    // The nearest double is 1, but the digits are not, so it is no bit. 1.0 below is exactly 1 and
    // passes.
    QTest::newRow("bit almost 1") << "M" << bit << QByteArray("0.99999999999999999") << QByteArray()
                                  << "a bit is 0, 1, true, false, ON or OFF";
    QTest::newRow("bit 1.0") << "M" << bit << QByteArray("1.0") << QByteArray("01") << "1";
    // What the gateway publishes must be accepted when it is sent back. This is the largest 32-bit
    // float, 0x7f7fffff, in its shortest text; one more in the last digit is already beyond the
    // range.
    QTest::newRow("float max as published") << "D" << flt << QByteArray("3.4028235e+38") << QByteArray("ffff7f7f")
                                            << "3.4028235e+38";
    QTest::newRow("float beyond max") << "D" << flt << QByteArray("3.4028236e+38") << QByteArray()
                                      << "not a number within the range of a 32-bit float";
    // No float is exactly 0.1, yet the nearest one is shown as 0.1 again, so what is read back
    // matches what was sent. That is the meaning of exact in these rows.
    QTest::newRow("float 0.1") << "D" << flt << QByteArray("0.1") << QByteArray("cdcccc3d") << "0.1";
    QTest::newRow("float smallest") << "D" << flt << QByteArray("1e-45") << QByteArray("01000000") << "1e-45";
    // The nearest float is shown as 0.12345679, which differs from the text sent, so the write is
    // refused and the message names that neighbour.
    QTest::newRow("float too precise") << "D" << flt << QByteArray("0.123456789") << QByteArray()
                                       << "0.123456789 cannot be written exactly as a 32-bit float (the nearest is 0.12345679)";
    // The nearest float is 0. Writing it would quietly turn a small value into none.
    QTest::newRow("float underflow") << "D" << flt << QByteArray("1e-50") << QByteArray()
                                     << "1e-50 cannot be written exactly as a 32-bit float (the nearest is 0)";
    QTest::newRow("float word") << "D" << flt << QByteArray("true") << QByteArray()
                                << "not a number within the range of a 32-bit float";
}

void TestGatewayParts::engineeringValues_data()
{
    // Each row is used in both directions: raw is decoded and compared with published, and set is
    // turned back into written. The value is raw x scale + offset.
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("scale");
    QTest::addColumn<QString>("offset");
    QTest::addColumn<QByteArray>("raw");         // hex, as the PLC holds it
    QTest::addColumn<QByteArray>("published");   // the value's JSON text
    QTest::addColumn<QByteArray>("set");         // a set payload
    QTest::addColumn<QByteArray>("written");     // hex; empty: refused
    QTest::addColumn<QString>("reason");         // the refusal's end

    const int u16 = ValueCodec::U16, s16 = ValueCodec::S16, u32 = ValueCodec::U32;
    // Takes plain C strings to keep the rows short. An empty written stands for a refusal, and
    // only such rows give a reason.
    const auto row = [](const char *name, int format, const char *scale, const char *offset, const char *raw,
                        const char *published, const char *set, const char *written, const char *reason = "") {
        QTest::newRow(name) << format << QString::fromLatin1(scale) << QString::fromLatin1(offset) << QByteArray(raw)
                            << QByteArray(published) << QByteArray(set) << QByteArray(written)
                            << QString::fromLatin1(reason);
    };
    // d7 00 is 0x00d7 = 215, and 215 x 0.1 = 21.5.
    row("tenths", u16, "0.1", "0", "d700", "21.5", "21.5", "d700");
    // 3 x 0.1 in doubles gives 0.30000000000000004. The product is formed in decimals and only the
    // result becomes a double, so 0.3 is published.
    row("tenths exactly, not 0.30000000000000004", u16, "0.1", "0", "0300", "0.3", "0.3", "0300");
    // 21.55 / 0.1 = 215.5 lies between the raw values 215 and 216. Rather than rounding, the
    // refusal names what those two give, 21.5 and 21.6.
    row("between two raw values", u16, "0.1", "0", "d700", "21.5", "21.55", "",
        "no raw value gives exactly this (raw x 0.1 + 0): the nearest are 21.5 and 21.6");
    // The excess is far below what a double can tell apart from 21.5, so this passes only if the
    // text is compared as a decimal.
    row("finer than any raw value", u16, "0.1", "0", "d700", "21.5", "21.500000000000000000001", "",
        "no raw value gives exactly this (raw x 0.1 + 0): the nearest are 21.5 and 21.6");
    row("exponent form", u16, "0.1", "0", "d700", "21.5", "2.15e1", "d700");
    row("as JSON text", u16, "0.1", "0", "d700", "21.5", "\"21.5\"", "d700");
    row("as value object", u16, "0.1", "0", "d700", "21.5", "{\"value\": 21.5}", "d700");
    // The highest raw value gives 65535 x 0.1 = 6553.5. The range in the message is in engineering
    // units, as the sender wrote them.
    row("above the range", u16, "0.1", "0", "ffff", "6553.5", "6553.6", "", "out of range (0 to 6553.5)");
    row("far above the range", u16, "0.1", "0", "0000", "0", "1e300", "", "out of range (0 to 6553.5)");
    // Hex describes the raw word, while a scaled tag takes engineering values. It is refused,
    // since it could be meant either way.
    row("hex is raw, not engineering", u16, "0.1", "0", "0000", "0", "0x10", "", "not a decimal number");
    row("a word for a number", u16, "0.1", "0", "0000", "0", "true", "", "not a decimal number");
    // fe ff is -2, and -2 x 0.5 - 40 = -41.
    row("offset", s16, "0.5", "-40", "feff", "-41", "-41", "feff");
    row("offset, between", s16, "0.5", "-40", "feff", "-41", "-40.25", "",
        "no raw value gives exactly this (raw x 0.5 + -40): the nearest are -40.5 and -40");
    // The limits are -32768 x 0.5 - 40 = -16424 and 32767 x 0.5 - 40 = 16343.5. The first is
    // published from raw 00 80 in this same row.
    row("offset, below the range", s16, "0.5", "-40", "0080", "-16424", "-16424.5", "",
        "out of range (-16424 to 16343.5)");
    row("negative scale", s16, "-2", "10", "0300", "4", "4", "0300");
    // (5 - 10) / -2 = 2.5. Raw 3 gives 4 and raw 2 gives 6; the message names the smaller value
    // first although with a negative scale the raw values run the other way.
    row("negative scale, between", s16, "-2", "10", "0300", "4", "5", "",
        "no raw value gives exactly this (raw x -2 + 10): the nearest are 4 and 6");
    row("whole scale", u16, "100", "0", "0700", "700", "7e2", "0700");
    row("whole scale, between", u16, "100", "0", "0700", "700", "750", "",
        "no raw value gives exactly this (raw x 100 + 0): the nearest are 700 and 800");
    // The scale is exactly 1/65536, so 0x8000 = 32768 gives 0.5. All sixteen decimals of the scale
    // have to be kept for that.
    row("1/65536", u16, "0.0000152587890625", "0", "0080", "0.5", "0.5", "0080");
    row("thousandths of a u32", u32, "0.001", "0", "ffffffff", "4294967.295", "4294967.295", "ffffffff");
    // A scale of 1 with an offset is still a scaled tag: raw 1 stands for 274.15.
    row("offset alone", u16, "1", "273.15", "0000", "273.15", "274.15", "0100");
}

void TestGatewayParts::engineeringValues()
{
    QFETCH(int, format);
    QFETCH(QString, scale);
    QFETCH(QString, offset);
    QFETCH(QByteArray, raw);
    QFETCH(QByteArray, published);
    QFETCH(QByteArray, set);
    QFETCH(QByteArray, written);
    QFETCH(QString, reason);
    LinkConfig link;
    link.name = QStringLiteral("line1");
    link.tags << tag(QStringLiteral("t"), "D", 100, ValueCodec::Format(format));
    QString error;
    QVERIFY2(LinearScale::parse(scale, offset, &link.tags[0].scale, &error), qPrintable(error));
    // Published as the exact decimal's nearest double, in its shortest form.
    const QJsonValue value = TagCodec::decode(link.tags.at(0), QByteArray::fromHex(raw), 0);
    // Compares the JSON text and not the number, because the point is how the value is spelled:
    // two doubles can differ by a digit that a numeric comparison would be lenient about.
    QCOMPARE(Payloads::compact(QJsonObject{{QStringLiteral("v"), value}}), "{\"v\":" + published + '}');
    WriteRequest write;
    const bool accepted = WriteRequest::prepare(link, QStringLiteral("t"), set, false, &write, &error);
    if (written.isEmpty()) {
        QVERIFY(!accepted);
        // The row holds just the end of the message, after the last ": ". The part before it,
        // which names the tag, is checked in setPayloads().
        QVERIFY2(error.endsWith(QLatin1String(": ") + reason), qPrintable(error));
        return;
    }
    QVERIFY2(accepted, qPrintable(error));
    QCOMPARE(write.data.toHex(), written);
    // The result shows what will be read back: the value asked for.
    QCOMPARE(write.value, TagCodec::decode(link.tags.at(0), write.data, 0));
    // A scaled value is a JSON number, even when it was sent as a JSON string.
    QVERIFY(write.value.isDouble());
}

void TestGatewayParts::arrays_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("count");
    QTest::addColumn<QByteArray>("raw");         // hex, as the PLC holds it
    QTest::addColumn<QByteArray>("published");   // the array's JSON text
    QTest::addColumn<QByteArray>("set");
    QTest::addColumn<QByteArray>("written");     // hex; empty: refused
    QTest::addColumn<QString>("reason");         // the refusal's end

    const int u16 = ValueCodec::U16, u32 = ValueCodec::U32, flt = ValueCodec::Float, bit = ValueCodec::Default;
    // Shared by the rows that give fewer values than the tag has. An array is written as a whole;
    // a shorter one is not filled up.
    const QString whole = QStringLiteral("the tag is an array: write all 3 values at once, as a JSON array");
    const auto row = [](const char *name, const char *device, int format, int count, const char *raw,
                        const char *published, const QByteArray &set, const char *written, const QString &reason = {}) {
        QTest::newRow(name) << QString::fromLatin1(device) << format << count << QByteArray(raw) << QByteArray(published)
                            << set << QByteArray(written) << reason;
    };
    // The elements may mix the forms that a single value may have; here a hex string stands among
    // numbers.
    row("words", "D", u16, 3, "010002000300", "[1,2,3]", "[4, 5, \"0x6\"]", "040005000600");
    row("as value object", "D", u16, 3, "010002000300", "[1,2,3]", "{\"value\": [4, 5, 6]}", "040005000600");
    row("too few", "D", u16, 3, "010002000300", "[1,2,3]", "[4, 5]", "", whole);
    row("one value", "D", u16, 3, "010002000300", "[1,2,3]", "4", "", whole);
    // The position in the message counts from 0, so "value 2" is the third element. One bad
    // element refuses the whole write, not just its own word.
    row("one out of range", "D", u16, 3, "010002000300", "[1,2,3]", "[4, 5, 70000]", "",
        QStringLiteral("value 2: 70000 is out of range (0 to 65535)"));
    row("nested", "D", u16, 3, "010002000300", "[1,2,3]", "[[4], 5, 6]", "",
        QStringLiteral("a value is a number, true, false or a string"));
    row("double words", "D", u32, 2, "0100000002000000", "[1,2]", "[4294967295, 0]", "ffffffff00000000");
    // Each element is judged like a single float: 0.1 is accepted as cd cc cc 3d.
    row("floats", "D", flt, 2, "0000c03f000080bf", "[1.5,-1]", "[0.1, 2]", "cdcccc3d00000040");
    // Three forms of a bit in one array, and one byte for each bit in the data.
    row("bits", "M", bit, 3, "010001", "[1,0,1]", "[\"OFF\", 1, true]", "000101");
    // A long array's payload is longer than a single value's may be.
    QByteArray many = "[";
    // 120 numbers of five digits with separators and brackets make 600 + 238 + 2 = 840 bytes, well
    // over the 256 bytes a single value may have. The limit therefore has to grow with the tag's
    // count.
    for (int i = 0; i < 120; ++i)
        many += QByteArray(i ? ", " : "") + "65535";
    // With raw empty the test skips decoding. With both written and reason empty it expects
    // acceptance and builds the bytes itself.
    row("120 words", "D", u16, 120, "", "", many + "]", "");
}

void TestGatewayParts::arrays()
{
    QFETCH(QString, device);
    QFETCH(int, format);
    QFETCH(int, count);
    QFETCH(QByteArray, raw);
    QFETCH(QByteArray, published);
    QFETCH(QByteArray, set);
    QFETCH(QByteArray, written);
    QFETCH(QString, reason);
    LinkConfig link;
    link.name = QStringLiteral("line1");
    link.tags << tag(QStringLiteral("t"), qPrintable(device), 100, ValueCodec::Format(format));
    // Makes the tag an array; without it the same payloads would be judged as single values.
    link.tags[0].count = count;
    if (!raw.isEmpty()) {
        const QJsonValue value = TagCodec::decode(link.tags.at(0), QByteArray::fromHex(raw), 0);
        // An array is published as one JSON array in the order of the device numbers.
        QCOMPARE(Payloads::compact(QJsonObject{{QStringLiteral("v"), value}}), "{\"v\":" + published + '}');
        // One byte short is no value.
        QVERIFY(TagCodec::decode(link.tags.at(0), QByteArray::fromHex(raw).chopped(1), 0).isNull());
    }
    WriteRequest write;
    QString error;
    const bool accepted = WriteRequest::prepare(link, QStringLiteral("t"), set, false, &write, &error);
    // Here the reason marks a refusal and not an empty written column, because the row of 120
    // words leaves that column empty and is accepted.
    if (!reason.isEmpty()) {
        QVERIFY(!accepted);
        QVERIFY2(error.endsWith(QLatin1String(": ") + reason), qPrintable(error));
        return;
    }
    QVERIFY2(accepted, qPrintable(error));
    if (written.isEmpty()) {
        // Each 65535 is ff ff, so the data is that pair repeated once for every element.
        QCOMPARE(write.data, QByteArray::fromHex(QByteArray("ffff").repeated(count)));
        return;
    }
    QCOMPARE(write.data.toHex(), written);
    QCOMPARE(write.value, TagCodec::decode(link.tags.at(0), write.data, 0));
    QVERIFY(write.value.isArray());
}

// An array is read with its neighbours, like any tag.
void TestGatewayParts::arraysShareRequests()
{
    QList<TagConfig> tags;
    tags << tag(QStringLiteral("levels"), "D", 100) << tag(QStringLiteral("after"), "D", 104)
         << tag(QStringLiteral("apart"), "D", 106);
    // levels now covers D100 to D103, which makes D104 its neighbour. D105 belongs to no tag, so
    // D106 needs a request of its own.
    tags[0].count = 4;
    QCOMPARE(describe(PollPlan::build(tags), tags),
             (QStringList{QStringLiteral("D100+5 [levels after]"), QStringLiteral("D106+1 [apart]")}));
    TagBoard board(LinkConfig{QStringLiteral("line1"), {}, tags, {}}, QStringLiteral("plant"));
    const QList<TagBoard::Message> out = board.polled(PollPlan::build(tags).first(), QByteArray::fromHex("01000200030004000500"),
                                                      QStringLiteral("Status_Ok"), 0, QDateTime::currentDateTime());
    // Both tags are published, since nothing was published before. The ten bytes hold five words:
    // levels takes the first four from offset 0, after takes the last from offset 8.
    QCOMPARE(out.size(), 2);
    QCOMPARE(QJsonDocument::fromJson(out.at(0).payload).object().value(QLatin1String("value")),
             QJsonValue(QJsonArray{1, 2, 3, 4}));
    QCOMPARE(QJsonDocument::fromJson(out.at(1).payload).object().value(QLatin1String("value")), QJsonValue(5));
}

void TestGatewayParts::bitForms_data()
{
    QTest::addColumn<int>("form");
    QTest::addColumn<QString>("on");
    QTest::addColumn<QByteArray>("set");
    QTest::addColumn<QByteArray>("published");   // the JSON text of the value written; empty: refused
    // The form decides how a bit is published, not how it may be written. The rows mix the two on
    // purpose: a number tag is set with ON, a text tag with true.
    const int number = TagConfig::BitNumber, boolean = TagConfig::BitBoolean, text = TagConfig::BitText;
    QTest::newRow("number") << number << "ON" << QByteArray("ON") << QByteArray("1");
    QTest::newRow("boolean") << boolean << "ON" << QByteArray("1") << QByteArray("true");
    QTest::newRow("text") << text << "ON" << QByteArray("true") << QByteArray("\"ON\"");
    QTest::newRow("text off") << text << "ON" << QByteArray("OFF") << QByteArray("\"OFF\"");
    QTest::newRow("own word") << text << "Auf" << QByteArray("Auf") << QByteArray("\"Auf\"");
    // A configured word is matched as it stands. Auf is taken, auf is not, just as On is not taken
    // for ON in the next row.
    QTest::newRow("own word, as configured only") << text << "Auf" << QByteArray("auf") << QByteArray();
    QTest::newRow("default word, not in another case") << number << "ON" << QByteArray("On") << QByteArray();
}

void TestGatewayParts::bitForms()
{
    QFETCH(int, form);
    QFETCH(QString, on);
    QFETCH(QByteArray, set);
    QFETCH(QByteArray, published);
    LinkConfig link;
    link.name = QStringLiteral("line1");
    link.tags << tag(QStringLiteral("run"), "M", 8);
    link.tags[0].bit_form = TagConfig::BitForm(form);
    link.tags[0].on_text = on;
    WriteRequest write;
    QString error;
    const bool accepted = WriteRequest::prepare(link, QStringLiteral("run"), set, false, &write, &error);
    if (published.isEmpty()) {
        QVERIFY(!accepted);
        // The message names the tag's own word for on, so the sender learns what this tag accepts.
        QVERIFY2(error.endsWith(QStringLiteral("a bit is 0, 1, true, false, %1 or OFF").arg(on)), qPrintable(error));
        return;
    }
    QVERIFY2(accepted, qPrintable(error));
    // The value of the write is already in the tag's form, so the result of a set message and the
    // next published value look alike.
    QCOMPARE(Payloads::compact(QJsonObject{{QStringLiteral("v"), write.value}}), "{\"v\":" + published + '}');
    // Published in the same form; the other outputs still get 0 or 1.
    TagBoard board(link, QStringLiteral("plant"));
    // Feeds the written bytes back as if they had been polled, which closes the circle from the
    // set message to what is published.
    const QList<TagBoard::Message> out =
        board.polled(PollPlan::build(link.tags).first(), write.data, QStringLiteral("Status_Ok"), 0, QDateTime::currentDateTime());
    QCOMPARE(out.size(), 1);
    QCOMPARE(QJsonDocument::fromJson(out.first().payload).object().value(QLatin1String("value")), write.value);
    QVERIFY(out.first().value.isDouble());
}

void TestGatewayParts::deadbandAndHeartbeat()
{
    LinkConfig link;
    link.name = QStringLiteral("line1");
    link.tags << tag(QStringLiteral("temp"), "D", 100, ValueCodec::S16);
    // A reference into the list, valid as long as the list is not changed. All settings are made
    // through it before the board is built from the link.
    TagConfig &temp = link.tags[0];
    QString error;
    QVERIFY(LinearScale::parse(QStringLiteral("0.1"), QStringLiteral("0"), &temp.scale, &error));
    temp.deadband = 0.5;
    temp.unit = QStringLiteral("\u00b0C");
    temp.publish_every_ms = 10000;
    TagBoard board(link, QStringLiteral("plant"));
    const PollGroup group = PollPlan::build(link.tags).first();
    const QDateTime now = QDateTime::currentDateTime();
    // Polls one signed word, low byte first, at a time chosen by the test. An empty object means
    // that nothing was published, so isEmpty() below reads as "held back".
    const auto poll = [&](qint16 raw, qint64 now_ms) {
        QByteArray data(2, '\0');
        data[0] = char(raw & 0xFF);
        data[1] = char((raw >> 8) & 0xFF);
        const QList<TagBoard::Message> out = board.polled(group, data, QStringLiteral("Status_Ok"), now_ms, now);
        return out.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(out.first().payload).object();
    };
    const QJsonObject first = poll(200, 0);
    QCOMPARE(first.value(QLatin1String("value")), QJsonValue(20.0));
    QCOMPARE(first.value(QLatin1String("unit")), QJsonValue(QStringLiteral("\u00b0C")));
    // Measured from the value last published, so that slow drifts add up.
    QVERIFY(poll(204, 100).isEmpty());              // 0.4 below it
    QVERIFY(poll(196, 200).isEmpty());              // -0.4
    // 20.5 differs from the published 20.0 by exactly 0.5 and goes out, which makes 20.5 the new
    // reference. That is why 20.1 is held back in the next line, only 0.4 away, and 20.0 is
    // published again.
    QCOMPARE(poll(205, 300).value(QLatin1String("value")), QJsonValue(20.5));   // 0.5: as large as the deadband
    QVERIFY(poll(201, 400).isEmpty());
    QCOMPARE(poll(200, 500).value(QLatin1String("value")), QJsonValue(20.0));
    // The heartbeat publishes the latest value, however small its change.
    QVERIFY(poll(202, 10499).isEmpty());
    // The last publication was at 500, so the 10000 ms are over at 10500 and not a millisecond
    // before. 20.2 goes out although it is within the deadband of 20.0.
    QCOMPARE(poll(202, 10500).value(QLatin1String("value")), QJsonValue(20.2));
    // A change of status is always news.
    QVERIFY(!board.polled(group, QByteArray(), QStringLiteral("Command_Timeout"), 10600, now).isEmpty());
}

void TestGatewayParts::bareValues()
{
    LinkConfig link;
    link.name = QStringLiteral("line1");
    link.tags << tag(QStringLiteral("temp"), "D", 100, ValueCodec::S16) << tag(QStringLiteral("pump"), "M", 8)
              << tag(QStringLiteral("speed"), "D", 200);
    QString error;
    QVERIFY(LinearScale::parse(QStringLiteral("0.1"), QStringLiteral("0"), &link.tags[0].scale, &error));
    link.tags[0].unit = QStringLiteral("\u00b0C");
    link.tags[1].bit_form = TagConfig::BitText;
    // temp and pump publish bare values. speed keeps the JSON form, so both kinds are on one
    // board.
    for (int i = 0; i < 2; ++i)
        link.tags[i].payload = TagConfig::ValuePayload;
    TagBoard board(link, QStringLiteral("plant"));
    const QList<PollGroup> groups = PollPlan::build(link.tags);
    // D100, M8 and D200 have nothing in common to merge, so each tag has its own request.
    QCOMPARE(groups.size(), 3);
    const QDateTime now = QDateTime::currentDateTime();
    // A tag that never read well has no value to show: its status alone.
    QList<TagBoard::Message> out = board.failedAll(QStringLiteral("Link_Unavailable"), 0, now);
    // One message for each tag: the status alone for the two bare ones, and the usual JSON object
    // for speed.
    QCOMPARE(out.size(), 3);
    QCOMPARE(out.at(0).topic, QStringLiteral("plant/line1/temp/status"));
    // The status message carries the tag's index. The bare value's message has -1 instead, as the
    // lists below show, so each tag is named by one of its two messages.
    QCOMPARE(out.at(0).tag, 0);
    const QJsonObject never = QJsonDocument::fromJson(out.at(0).payload).object();
    QCOMPARE(never.value(QLatin1String("status")), QJsonValue(QStringLiteral("Link_Unavailable")));
    QVERIFY(!never.contains(QLatin1String("value")));
    QCOMPARE(never.value(QLatin1String("unit")), QJsonValue(QStringLiteral("\u00b0C")));
    out.clear();
    // Each request gets data that fits its device: a single byte for the bit, and the word 0x00d7
    // = 215 for the others. Here 215 becomes 21.5 for temp and stays 215 for speed.
    for (const PollGroup &group : groups)
        out << board.polled(group, group.range.device->kind == DeviceInfo::Bit ? QByteArray(1, '\1')
                                                                                : QByteArray::fromHex("d700"),
                            QStringLiteral("Status_Ok"), 100, now);
    // Writes topic, payload and tag index in one string and sorts, so the checks do not depend on
    // the order of the requests.
    QStringList seen;
    for (const TagBoard::Message &message : out)
        seen << QStringLiteral("%1 %2 %3").arg(message.topic, QString::fromUtf8(message.payload)).arg(message.tag);
    seen.sort();
    // Two messages each for temp and pump, and one for speed.
    QCOMPARE(seen.size(), 5);
    QCOMPARE(seen.at(0), QStringLiteral("plant/line1/pump ON -1"));
    QVERIFY2(seen.at(1).startsWith(QLatin1String("plant/line1/pump/status {")), qPrintable(seen.at(1)));
    // JSON payloads where the tag says nothing.
    QVERIFY2(seen.at(2).startsWith(QLatin1String("plant/line1/speed {\"status\":\"Status_Ok\",\"time\":"))
                 && seen.at(2).endsWith(QLatin1String("\"value\":215} 2")), qPrintable(seen.at(2)));
    // The bare payload has no unit and no quotes; the unit is in the status message.
    QCOMPARE(seen.at(3), QStringLiteral("plant/line1/temp 21.5 -1"));
    QVERIFY2(seen.at(4).startsWith(QLatin1String("plant/line1/temp/status {\"status\":\"Status_Ok\",\"time\":\""))
                 && seen.at(4).endsWith(QStringLiteral("\",\"unit\":\"\u00b0C\"} 0")), qPrintable(seen.at(4)));
    // After a failure the value topic keeps the last good value; the status says it is stale.
    PollGroup temp;
    // The groups are in the plan's order and not in the order of the tags, so temp's group is
    // found by its tag index.
    for (const PollGroup &group : groups) {
        if (group.tags.contains(0))
            temp = group;
    }
    out = board.polled(temp, QByteArray(), QStringLiteral("Command_Timeout"), 200, now);
    // A failed poll sends both topics. The value is the last good one, and the stale mark next to
    // it is all that tells a reader it is old.
    QCOMPARE(out.size(), 2);
    QCOMPARE(out.at(0).payload, QByteArray("21.5"));
    const QJsonObject stale = QJsonDocument::fromJson(out.at(1).payload).object();
    QCOMPARE(stale.value(QLatin1String("stale")), QJsonValue(true));
    QVERIFY(stale.contains(QLatin1String("good_time")));
    // The snapshot holds every topic's latest message: again two for each bare tag and one for
    // speed.
    QCOMPARE(board.snapshot().size(), 5);
}

void TestGatewayParts::payloadFormsOfTheFile()
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("gateway.yaml")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // payload at the top level is the default for all tags. Tag b has its own, which wins; tag a
    // has none and takes the default.
    file.write("topic_prefix: plant\npayload: value\nlinks:\n  - name: line1\n    tcp: 127.0.0.1:5020\n"
               "    tags:\n      - {name: a, device: D, number: 100}\n"
               "      - {name: b, device: D, number: 101, payload: json}\n");
    // Closed before reading, so that everything written is in the file and not in a buffer.
    file.close();
    GatewayConfig config;
    ConfigReader reader(file.fileName());
    QVERIFY2(reader.read(&config), qPrintable(reader.errors().join(QLatin1Char('\n'))));
    QCOMPARE(int(config.links.first().tags.at(0).payload), int(TagConfig::ValuePayload));
    QCOMPARE(int(config.links.first().tags.at(1).payload), int(TagConfig::JsonPayload));
}

// The console shows a bare value's tag as any other: value and status
// come on two topics and each updates its share.
void TestGatewayParts::consoleTakesBareValues()
{
    LinkConfig link;
    link.name = QStringLiteral("line1");
    link.tags << tag(QStringLiteral("level"), "D", 100) << tag(QStringLiteral("mode"), "D", 101, ValueCodec::Hex);
    link.tags[0].payload = TagConfig::ValuePayload;
    link.tags[1].payload = TagConfig::ValuePayload;
    const Liveness liveness;
    // The model keeps a place for each tag from the start, and published() then sorts each topic
    // into one of them. Messages may come in either order: level gets its value first, mode its
    // status.
    ConsoleModel model(QStringLiteral("plant"), {link}, {QVector<bool>(2, true)}, liveness);
    model.published(QStringLiteral("plant/line1/level"), "7");
    model.published(QStringLiteral("plant/line1/level/status"), "{\"status\":\"Status_Ok\",\"time\":\"t1\"}");
    model.published(QStringLiteral("plant/line1/mode/status"), "{\"status\":\"Link_Unavailable\",\"stale\":true,\"time\":\"t1\"}");
    // A value that is no JSON, like this hex text, is kept as a string, while the 7 above becomes
    // a number.
    model.published(QStringLiteral("plant/line1/mode"), "0x00FF");
    // This message has no value in it. It must update status, time and stale and leave the 7
    // alone, as the checks on level show.
    model.published(QStringLiteral("plant/line1/level/status"), "{\"status\":\"Command_Timeout\",\"stale\":true,\"time\":\"t2\"}");
    const QJsonArray tags = model.tagsJson().value(QLatin1String("tags")).toArray();
    const QJsonObject level = tags.at(0).toObject();
    QCOMPARE(level.value(QLatin1String("value")), QJsonValue(7));
    QCOMPARE(level.value(QLatin1String("status")), QJsonValue(QStringLiteral("Command_Timeout")));
    QCOMPARE(level.value(QLatin1String("time")), QJsonValue(QStringLiteral("t2")));
    QCOMPARE(level.value(QLatin1String("stale")), QJsonValue(true));
    const QJsonObject mode = tags.at(1).toObject();
    QCOMPARE(mode.value(QLatin1String("value")), QJsonValue(QStringLiteral("0x00FF")));
    QCOMPARE(mode.value(QLatin1String("status")), QJsonValue(QStringLiteral("Link_Unavailable")));
}

void TestGatewayParts::names_data()
{
    // The expected problem is the full text, since it names the code point. Some of these
    // characters cannot be seen in a configuration file, so the number is the only help in finding
    // them.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("problem");   // empty: a valid name
    QTest::newRow("plain") << QStringLiteral("speed_1") << QString();
    QTest::newRow("accents") << QStringLiteral("F\u00f6rderband") << QString();
    QTest::newRow("CJK") << QStringLiteral("\u30e9\u30a4\u30f3") << QString();
    // Outside the basic plane, so UTF-16 holds it as two surrogates. The pair must count as one
    // character; a half alone is refused further down.
    QTest::newRow("emoji") << QString::fromUtf8("pump\xf0\x9f\x9a\x80") << QString();
    QTest::newRow("blank inside") << QStringLiteral("line 1") << QString();
    QTest::newRow("tab") << QStringLiteral("a\tb") << QStringLiteral("the name holds a control character (U+0009)");
    QTest::newRow("DEL") << QStringLiteral("a\x7f") << QStringLiteral("the name holds a control character (U+007F)");
    QTest::newRow("C1 control") << QStringLiteral("a\u0085") << QStringLiteral("the name holds a control character (U+0085)");
    const QString format = QStringLiteral("the name holds a format character (a direction mark or an invisible one) (U+%1)");
    QTest::newRow("right-to-left override") << QStringLiteral("abc\u202edef") << format.arg(QStringLiteral("202E"));
    QTest::newRow("right-to-left isolate") << QStringLiteral("abc\u2067") << format.arg(QStringLiteral("2067"));
    QTest::newRow("zero-width space") << QStringLiteral("a\u200bb") << format.arg(QStringLiteral("200B"));
    QTest::newRow("lone surrogate") << (QStringLiteral("a") + QChar(0xD83D))
                                    << QStringLiteral("the name holds a lone surrogate (U+D83D)");
    QTest::newRow("line separator") << QStringLiteral("a\u2028") << QStringLiteral("the name holds a line or paragraph separator (U+2028)");
    QTest::newRow("private use") << QStringLiteral("a\ue000") << QStringLiteral("the name holds a private-use character (U+E000)");
    QTest::newRow("noncharacter") << QStringLiteral("a\uffff") << QStringLiteral("the name holds an unassigned character (U+FFFF)");
    // A slash would split the name into two topic levels, and parseSet() could no longer tell the
    // tag from the link.
    QTest::newRow("slash") << QStringLiteral("a/b") << QStringLiteral("'a/b' holds '/', which MQTT topics reserve");
}

void TestGatewayParts::names()
{
    QFETCH(QString, name);
    QFETCH(QString, problem);
    QCOMPARE(TopicNames::checkName(name), problem);
}

void TestGatewayParts::setPayloads()
{
    QFETCH(QString, device);
    QFETCH(int, format);
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, data);
    QFETCH(QString, reason);
    LinkConfig link;
    link.name = QStringLiteral("line1");
    link.tags << tag(QStringLiteral("t"), qPrintable(device), 100, ValueCodec::Format(format));
    WriteRequest write;
    QString error;
    // One writable tag named t on a link; prepare() gets the raw payload and gives either the data
    // with the value to be read back, or an error.
    const bool accepted = WriteRequest::prepare(link, QStringLiteral("t"), payload, false, &write, &error);
    if (data.isEmpty()) {
        QVERIFY(!accepted);
        QVERIFY2(error.endsWith(QLatin1String(": ") + reason), qPrintable(error));
        // The message begins with the tag's name and what it takes, so with the ending above both
        // ends are pinned.
        QVERIFY(error.startsWith(QLatin1String("not a value for tag t (")));
        return;
    }
    QVERIFY2(accepted, qPrintable(error));
    QCOMPARE(write.data.toHex(), data);
    // The column is text, but the value may be a number or a string. Put in brackets, 4660 parses
    // as JSON and is compared as a number; 0xBEEF does not parse and is compared as a string. The
    // brackets are there because a document needs an array or object at the top.
    const QJsonValue expected = QJsonDocument::fromJson("[" + reason.toUtf8() + "]").isNull()
                                    ? QJsonValue(reason)
                                    : QJsonDocument::fromJson("[" + reason.toUtf8() + "]").array().at(0);
    QCOMPARE(write.value, expected);
}

void TestGatewayParts::setTopics_data()
{
    QTest::addColumn<QString>("topic");
    QTest::addColumn<QString>("tag");   // empty: not a set topic of link line1
    // The prefix plant/a has two levels itself, so the position of link and tag cannot be counted
    // from a fixed start.
    QTest::newRow("set") << QStringLiteral("plant/a/line1/speed/set") << QStringLiteral("speed");
    QTest::newRow("other link") << QStringLiteral("plant/a/line2/speed/set") << QString();
    QTest::newRow("value topic") << QStringLiteral("plant/a/line1/speed") << QString();
    QTest::newRow("result topic") << QStringLiteral("plant/a/line1/speed/result") << QString();
    // A tag name holds no slash, so an extra level means that the topic is not a tag's.
    QTest::newRow("deeper") << QStringLiteral("plant/a/line1/x/speed/set") << QString();
    // Two slashes in a row make an empty level. It still has the shape of a set topic, unlike the
    // next row, where the level is missing.
    QTest::newRow("empty tag") << QStringLiteral("plant/a/line1//set") << QStringLiteral("(none)");
    QTest::newRow("prefix alone") << QStringLiteral("plant/a/line1/set") << QString();
    QTest::newRow("shorter prefix") << QStringLiteral("plant/line1/speed/set") << QString();
}

void TestGatewayParts::setTopics()
{
    QFETCH(QString, topic);
    QFETCH(QString, tag);
    // "(none)": a set topic of line1 that names no tag (it gets a result saying so).
    QString found = QStringLiteral("(unchanged)");
    // Returns whether the topic is a set topic of this link, which is not the same as naming a
    // tag: for the empty level it is true with an empty name.
    QCOMPARE(TopicNames::parseSet(QStringLiteral("plant/a"), QStringLiteral("line1"), topic, &found), !tag.isEmpty());
    // When the topic is not one, the output must be left as it was, which the starting text makes
    // visible.
    if (tag.isEmpty())
        QCOMPARE(found, QStringLiteral("(unchanged)"));
    else
        QCOMPARE(found, tag == QLatin1String("(none)") ? QString() : tag);
}

void TestGatewayParts::publishesOnChangeAndEvery()
{
    LinkConfig link;
    link.name = QStringLiteral("line1");
    link.tags << tag(QStringLiteral("speed"), "D", 100) << tag(QStringLiteral("flow"), "D", 101);
    link.tags[0].publish_every_ms = 1000;
    link.tags[1].publish_every_ms = 0;   // every poll
    TagBoard board(link, QStringLiteral("plant"));
    const PollGroup group = PollPlan::build(link.tags).first();
    const QDateTime now = QDateTime::currentDateTime();
    // Two words in one request: 0x1234 for speed and 1 for flow.
    const QByteArray data = QByteArray::fromHex("34120100");
    QCOMPARE(board.polled(group, data, QStringLiteral("Status_Ok"), 0, now).size(), 2);
    // Unchanged: only the tag that publishes every poll.
    const QList<TagBoard::Message> again = board.polled(group, data, QStringLiteral("Status_Ok"), 500, now);
    // At 500 speed is unchanged and its 1000 ms are not over, so only flow goes out.
    QCOMPARE(again.size(), 1);
    QCOMPARE(again.first().topic, QStringLiteral("plant/line1/flow"));
    // A change, or the period over: published.
    QCOMPARE(board.polled(group, QByteArray::fromHex("35120100"), QStringLiteral("Status_Ok"), 600, now).size(), 2);
    // speed was last published at 600, on its change, and the period counts from there: 999 ms
    // later it is held back, and at 1600 it is sent. Counted from the first poll at 0, it would
    // have been due at 1000.
    QCOMPARE(board.polled(group, QByteArray::fromHex("35120100"), QStringLiteral("Status_Ok"), 1599, now).size(), 1);
    const QList<TagBoard::Message> late = board.polled(group, QByteArray::fromHex("35120100"), QStringLiteral("Status_Ok"), 1600, now);
    QCOMPARE(late.size(), 2);
    const QJsonObject speed = QJsonDocument::fromJson(late.first().payload).object();
    // 0x1235 = 4661, the value after the change.
    QCOMPARE(speed.value(QLatin1String("value")), QJsonValue(4661));
    QCOMPARE(speed.value(QLatin1String("status")), QJsonValue(QStringLiteral("Status_Ok")));
    QVERIFY(!speed.contains(QLatin1String("stale")));
    // The time in the payload has milliseconds and an offset, so it parses back to the same
    // instant.
    QCOMPARE(QDateTime::fromString(speed.value(QLatin1String("time")).toString(), Qt::ISODateWithMs), now);
    QVERIFY(board.allGood());
    QCOMPARE(board.snapshot().size(), 2);
}

void TestGatewayParts::failureKeepsLastGoodValue()
{
    LinkConfig link;
    link.name = QStringLiteral("line1");
    link.tags << tag(QStringLiteral("speed"), "D", 100);
    // A minute, far longer than the test's times, so whatever is published after the first poll is
    // due to a change of status and not to the period.
    link.tags[0].publish_every_ms = 60000;
    TagBoard board(link, QStringLiteral("plant"));
    const PollGroup group = PollPlan::build(link.tags).first();
    const QDateTime good = QDateTime::currentDateTime();
    // Gives the board a good value to remember, with its time.
    board.polled(group, QByteArray::fromHex("0700"), QStringLiteral("Status_Ok"), 0, good);
    const QList<TagBoard::Message> failed =
        board.polled(group, QByteArray(), QStringLiteral("Command_Timeout"), 100, good.addSecs(1));
    QCOMPARE(failed.size(), 1);
    const QJsonObject payload = QJsonDocument::fromJson(failed.first().payload).object();
    QCOMPARE(payload.value(QLatin1String("value")), QJsonValue(7));
    QCOMPARE(payload.value(QLatin1String("status")), QJsonValue(QStringLiteral("Command_Timeout")));
    QCOMPARE(payload.value(QLatin1String("stale")), QJsonValue(true));
    // The time of the last good read, a second before the failed poll. It tells a reader how old
    // the value is, while time says when the failure was seen.
    QCOMPARE(QDateTime::fromString(payload.value(QLatin1String("good_time")).toString(), Qt::ISODateWithMs), good);
    // Only the failure is listed: the first good read made no entry. Taking the changes also
    // empties the list, on which the checks below rely.
    QCOMPARE(board.takeChanges(), QStringList{QStringLiteral("speed: Command_Timeout")});
    // The same failure again is no news; the link going down is its own.
    QVERIFY(board.polled(group, QByteArray(), QStringLiteral("Command_Timeout"), 200, good).isEmpty());
    // A different status, so it is published although the value is the same. No change line is
    // added for the tag, since the link reports its own failure.
    QCOMPARE(board.failedAll(QStringLiteral("Link_Unavailable"), 300, good).size(), 1);
    QVERIFY(board.takeChanges().isEmpty());
    // Success with too few bytes is no success.
    board.polled(group, QByteArray::fromHex("07"), QStringLiteral("Status_Ok"), 400, good);
    // One byte cannot hold a word. The status said Ok, but the tag has no value from this poll and
    // must not count as good.
    QVERIFY(!board.allGood());
    // A tag that never read well shows null.
    TagBoard fresh(link, QStringLiteral("plant"));
    const QJsonObject never = QJsonDocument::fromJson(
        fresh.failedAll(QStringLiteral("Link_Unavailable"), 0, good).first().payload).object();
    // A null instead of a missing key or a 0, which could be taken for a real reading. Without a
    // good read there is no good_time either.
    QVERIFY(never.value(QLatin1String("value")).isNull());
    QVERIFY(!never.contains(QLatin1String("good_time")));
}

void TestGatewayParts::tagKeysAreTheTagReaders()
{
    // The table of keys (and so the manual page) names exactly the keys of the
    // hosts' one tag reader and the gateway's publication keys, which vhctl
    // leaves alone when it reads a gateway configuration as a tag file.
    QStringList expected = TagReader::keys() + TagReader::publicationKeys();
    QStringList keys = ConfigKeys::names("links[].tags[]");
    // Sorted on both sides because only the set of keys matters, not their order. A key listed
    // twice in either place would still show up as a difference.
    expected.sort();
    keys.sort();
    QCOMPARE(keys, expected);
}

void TestGatewayParts::replyWait_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("expected");
    // Leaving the key out must give the same as length, so that a change of the default is noticed
    // here.
    QTest::newRow("default") << QString() << int(LinkSettings::LengthDrivenWait);
    QTest::newRow("length") << QStringLiteral("    reply_wait: length\n") << int(LinkSettings::LengthDrivenWait);
    QTest::newRow("prescribed") << QStringLiteral("    reply_wait: prescribed\n") << int(LinkSettings::PrescribedWait);
}

void TestGatewayParts::replyWait()
{
    QFETCH(QString, line);
    QFETCH(int, expected);
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("gateway.yaml")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The row's line carries its own indentation and line break, so an empty one leaves no trace
    // in the file, and a given one lands among the link's keys.
    file.write(QStringLiteral("topic_prefix: plant\nlinks:\n  - name: line1\n    tcp: 127.0.0.1:5020\n%1"
                              "    tags:\n      - {name: speed, device: D, number: 100}\n").arg(line).toUtf8());
    file.close();
    GatewayConfig config;
    ConfigReader reader(file.fileName());
    QVERIFY2(reader.read(&config), qPrintable(reader.errors().join(QLatin1Char('\n'))));
    QCOMPARE(int(config.links.first().link.reply_wait), expected);
}

void TestGatewayParts::livenessCountsStuckParts()
{
    // The clock is this variable, which the lambda reads by reference. Time moves only when the
    // test moves it, so limits can be hit to the millisecond.
    qint64 now_ms = 100000;
    Liveness liveness([&now_ms] { return now_ms; });
    QVERIFY(liveness.alive());
    // The number returned is the handle for busy(), idle() and removeThread(). The second argument
    // is the thread's budget for one command in milliseconds.
    const int line1 = liveness.addThread(QStringLiteral("line1"), 1000);
    const int fast = liveness.addThread(QStringLiteral("fast"), 10);   // counted as the least budget
    liveness.busy(line1);
    liveness.busy(fast);
    // Exactly twice the budget is still alive. fast asked for 10 ms but has the least budget of
    // 500, so its limit is 1000 ms; line1's is 2000 ms.
    now_ms += 2 * Liveness::kLeastBudgetMs;
    QVERIFY(liveness.alive());
    now_ms += 1;
    // Only fast is past its limit at 1001 ms. The message shows the raised budget and not the 10
    // ms it asked for.
    QCOMPARE(liveness.problems(), QStringList{QStringLiteral("fast: one command has taken 1001 ms (budget 500 ms)")});
    liveness.idle(fast);
    // 1001 + 999 = 2000 ms since line1 became busy.
    now_ms += 999;
    QVERIFY(liveness.alive());   // line1: 2000 ms, twice its budget, not past it
    now_ms += 1;
    QCOMPARE(liveness.problems(), QStringList{QStringLiteral("line1: one command has taken 2001 ms (budget 1000 ms)")});
    // An idle thread is never stuck, however long it waits.
    liveness.idle(line1);
    // Starts the main loop's time afresh, so that the next limit is measured from here: twice its
    // budget of 5000 ms is 10000 ms, and one more is a problem.
    liveness.mainTurned();
    now_ms += 2 * Liveness::kMainBudgetMs;
    QVERIFY(liveness.alive());
    now_ms += 1;
    QCOMPARE(liveness.problems(), QStringList{QStringLiteral("main loop: has not turned for 10001 ms (budget 5000 ms)")});
    liveness.mainTurned();
    // A link that goes takes its problem along.
    liveness.busy(fast);
    now_ms += 5000;
    // Without this turn the main loop's own time would run on. Now fast is the only one late, 5000
    // ms into a command with a limit of 1000 ms.
    liveness.mainTurned();
    QCOMPARE(liveness.problems().size(), 1);
    liveness.removeThread(fast);
    QVERIFY(liveness.alive());
    // A thread may still report in after its link has been removed. The old handle must be ignored
    // and not bring the entry back.
    liveness.busy(fast);   // no longer known: nothing happens
    QVERIFY(liveness.alive());
}

namespace {
// What the payloads were before they were written by hand: the JSON writer's text.
QByteArray writerValue(const QJsonValue &value, const QString &status, const QDateTime &time, const QDateTime &good_time)
{
    // A local time written as ISO text has no offset. Converting it to the offset it already has
    // keeps the clock reading and adds the offset to the text.
    auto iso = [](const QDateTime &t) { return t.toOffsetFromUtc(t.offsetFromUtc()).toString(Qt::ISODateWithMs); };
    // QJsonObject writes its keys sorted, whatever the order here: good_time, stale, status, time,
    // value. Code that writes the payload by hand has to keep that order to match byte for byte.
    QJsonObject object{{QStringLiteral("value"), value}, {QStringLiteral("status"), status}, {QStringLiteral("time"), iso(time)}};
    if (status != QLatin1String("Status_Ok")) {
        object.insert(QStringLiteral("stale"), true);
        // An invalid time means that there was no good read, and then the key is left out.
        if (good_time.isValid())
            object.insert(QStringLiteral("good_time"), iso(good_time));
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QList<QDateTime> sampleTimes()
{
    // Times around the current second, so that neighbours share it or fall just past it, and a
    // fixed moment in several time specifications.
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime base(QDate(2026, 12, 23), QTime(10, 15, 2, 125));
    // 19800 seconds is an offset of +05:30, so minutes in the offset matter. 1969 lies before the
    // epoch, where milliseconds count down, and 02:30 on 29 March does not exist in zones that
    // change to summer time that night. The last one is an invalid time.
    return {now, now.addMSecs(1), now.addMSecs(999), now.addSecs(1), base, base.toUTC(), base.toOffsetFromUtc(19800),
            base.toOffsetFromUtc(-3600), base.addMSecs(7), QDateTime(QDate(1969, 12, 31), QTime(23, 59, 59, 5), Qt::UTC),
            QDateTime(QDate(1970, 1, 1), QTime(0, 0, 0, 0), Qt::UTC), QDateTime(QDate(2026, 3, 29), QTime(2, 30, 0, 1)),
            QDateTime()};
}
} // namespace

void TestGatewayParts::payloadsAsTheJsonWriterWrites()
{
    // Picked where number formatting tends to change: the ends of the integer formats, large whole
    // numbers, 2^53 = 9007199254740992 and the next double after it, negative zero, fractions and
    // a large exponent. Strings, booleans and null take other paths.
    const QList<QJsonValue> values{0, 1, 65535, -1, -32768, 2147483647.0, -2147483648.0, 4294967295.0, 1000000, 1e15,
                                   9007199254740992.0, 9007199254740994.0, 0.5, -0.0, 1.5e300, -2.25,
                                   QStringLiteral("0x1234"), QStringLiteral("0b0001"), true, false, QJsonValue()};
    const QDateTime now = QDateTime::currentDateTime();
    // One good and one failed status, because only the failed one adds stale and good_time. Every
    // value is combined with every time.
    for (const QString &status : {QStringLiteral("Status_Ok"), QStringLiteral("Command_Timeout")}) {
        for (const QJsonValue &value : values) {
            for (const QDateTime &time : sampleTimes()) {
                const QByteArray expected = writerValue(value, status, time, now);
                // Compared as bytes and not as parsed JSON, so spacing, key order and the spelling
                // of numbers are covered as well.
                QCOMPARE(Payloads::value(value, status, time, now), expected);
            }
        }
    }
}

void TestGatewayParts::timesAsQtWritesThem()
{
    // The same second again and again (the kept text), then others between them.
    const QList<QDateTime> times = sampleTimes();
    // Going through the list several times returns to earlier seconds after others, so a text kept
    // for one second must be recognised as out of date.
    for (int round = 0; round < 3; ++round) {
        for (const QDateTime &time : times) {
            const QString expected = time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODateWithMs);
            QCOMPARE(Payloads::isoTime(time), expected);
            // Directly after the call above and one millisecond later: usually the same second, so
            // the kept part is reused and only the milliseconds differ.
            QCOMPARE(Payloads::isoTime(time.addMSecs(1)), time.addMSecs(1).toOffsetFromUtc(time.addMSecs(1).offsetFromUtc())
                                                               .toString(Qt::ISODateWithMs));
        }
    }
}

void TestGatewayParts::consoleStreamBehindStartsAfresh()
{
    ConsoleEvents events;
    // A timeout of 0 returns at once. With nothing posted the batch is empty, but that is neither
    // missed nor closed.
    ConsoleEvents::Batch batch = events.wait(0, 0);
    QVERIFY(batch.events.isEmpty() && !batch.missed && !batch.closed);
    // Posts five events more than are kept. Events are numbered from 1 while the data counts from
    // 0, so event 4101, the latest, carries 4100.
    for (int i = 0; i < ConsoleEvents::kKeptEvents + 5; ++i)
        events.post("tag", QByteArray::number(i));
    // A client that kept up gets the next events in order, whole.
    batch = events.wait(events.latest() - 2, 0);
    // The argument is the number of the last event a client has seen, so two less than the latest
    // gives exactly two. Each event is a complete block of an event stream, ended by an empty
    // line.
    QCOMPARE(batch.events, (QVector<QByteArray>{"event: tag\ndata: 4099\n\n", "event: tag\ndata: 4100\n\n"}));
    // What the client passes to its next wait().
    QCOMPARE(batch.next, events.latest());
    // One that fell behind what is kept is told to start afresh, not fed a gap.
    batch = events.wait(3, 0);
    QVERIFY(batch.missed);
    QVERIFY(batch.events.isEmpty());
    // The oldest five are gone, so a client that has seen event 5 needs 6 and onwards, which is
    // everything kept. One that has seen only 3 lacks events 4 and 5.
    QCOMPARE(events.wait(5, 0).events.size(), ConsoleEvents::kKeptEvents);
    // Once closed, no client waits any more.
    events.close();
    // With a timeout of a minute the test would visibly hang here if close() did not end the wait.
    QVERIFY(events.wait(events.latest(), 60000).closed);
}

void TestGatewayParts::pollTimesAsLocalTimes()
{
    // A zone with summer time: the offset a poll's time carries is the one of its instant.
    const QByteArray old_tz = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    // The C library reads TZ again only when told to; without this call the old zone could stay in
    // use. The same holds for the call at the end.
    tzset();
    // Both changes in this zone take place at 01:00 UTC: in spring the offset goes from +01:00 to
    // +02:00, in autumn back again.
    const qint64 spring = QDateTime(QDate(2026, 3, 29), QTime(1, 0), Qt::UTC).toMSecsSinceEpoch();
    const qint64 autumn = QDateTime(QDate(2026, 10, 25), QTime(1, 0), Qt::UTC).toMSecsSinceEpoch();
    // Each change is approached from both sides, and autumn - 1 comes once more after later
    // instants, so an offset kept from the previous call must not be used across the change. -1500
    // lies before the epoch, where the seconds have to be rounded down and not towards zero.
    const QList<qint64> instants{spring - 1001, spring - 1, spring, spring + 1, spring + 999, autumn - 1, autumn,
                                 autumn + 1, autumn - 1, 0, 999, -1500, QDateTime::currentMSecsSinceEpoch()};
    for (qint64 ms : instants) {
        const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
        const QDateTime polled = PollTime::at(ms).dateTime();
        // The instant must survive unchanged; the text is compared separately, since at the end of
        // summer time two instants share one clock reading.
        QCOMPARE(polled.toMSecsSinceEpoch(), ms);
        QCOMPARE(Payloads::isoTime(polled), Payloads::isoTime(local));
        QCOMPARE(Payloads::isoTime(polled), local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODateWithMs));
    }
    // A default PollTime stands for no time, and stays invalid instead of becoming 1970.
    QVERIFY(!PollTime().dateTime().isValid());
    const QDateTime given(QDate(2026, 1, 2), QTime(3, 4, 5, 6), Qt::UTC);
    // A time that is handed in as a QDateTime is given back as it was, here in UTC and not turned
    // into local time.
    QCOMPARE(PollTime(given).dateTime(), given);
    // qgetenv() gives a null array for a variable that is not set, which differs from one that is
    // set but empty. The first has to be removed again, the second put back.
    if (old_tz.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", old_tz);
    tzset();
}

void TestGatewayParts::decodesAsTheFormatReads_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("order");
    // All formats are tried on a word, a double word and a bit device in both word orders, so a
    // format added to this list is covered for each of them.
    const QList<ValueCodec::Format> formats{ValueCodec::Default, ValueCodec::U16, ValueCodec::S16, ValueCodec::Hex,
                                            ValueCodec::U32, ValueCodec::S32, ValueCodec::Float, ValueCodec::Bits};
    for (const char *device : {"D", "CL", "M"}) {
        for (ValueCodec::Format format : formats) {
            for (ValueCodec::WordOrder order : {ValueCodec::LowWordFirst, ValueCodec::HighWordFirst}) {
                QString unusable;
                // Not every format fits every device. The codec itself says which do, so the table
                // needs no list of its own that could fall behind.
                if (!ValueCodec(DeviceTable::find(QLatin1String(device)), format, order).usable(&unusable))
                    continue;
                // The name is built from all three parts, which keeps it unique and lets a single
                // combination be run by name.
                QTest::addRow("%s %s %d", device, ValueCodec::nameOf(format), int(order)) << device << int(format) << int(order);
            }
        }
    }
}

void TestGatewayParts::decodesAsTheFormatReads()
{
    // What a poll publishes is what the value format reads from the same bytes, at any place in the reply.
    QFETCH(QString, device);
    QFETCH(int, format);
    QFETCH(int, order);
    TagConfig config = tag(QStringLiteral("t"), qPrintable(device), 0, ValueCodec::Format(format));
    config.word_order = ValueCodec::WordOrder(order);
    // The reference: the general codec of the same tag, against which TagCodec's decoding is
    // compared.
    const ValueCodec codec = config.codec();
    // Four bytes each, enough for the widest format. They include the ends of the signed word in
    // both orders, all bits set, and bytes that differ from one another, so that a swap of bytes
    // or words is seen.
    for (const char *hex : {"00000000", "ff7f0080", "0080ff7f", "ffffffff", "34127856", "01000000", "00010100"}) {
        for (int offset : {0, 2, 6}) {
            // Filled with 0x55 before and 0x66 behind the value, so reading at the wrong offset or
            // too far brings in foreign bytes and changes the result.
            const QByteArray data = QByteArray(offset, '\x55') + QByteArray::fromHex(hex) + QByteArray(2, '\x66');
            // The expected value comes from a copy of just the value's bytes, read from position
            // 0; TagCodec reads the same bytes in place.
            const QJsonValue expected = codec.json(data.mid(offset, codec.valueBytes()), 0);
            QCOMPARE(TagCodec::decode(config, data, offset), expected);
        }
    }
    // Beyond the reply's end: nothing.
    QCOMPARE(TagCodec::decode(config, QByteArray(1, '\1'), codec.valueBytes()), QJsonValue());
}

void TestGatewayParts::statusesOfAnyNumber()
{
    // A plug-in may answer codes of its own, each news; whatever their number,
    // each payload and log line names the status of its own poll.
    LinkConfig link;
    link.name = QStringLiteral("line1");
    link.tags << tag(QStringLiteral("speed"), "D", 100) << tag(QStringLiteral("level"), "D", 101);
    TagBoard board(link, QStringLiteral("plant"));
    const PollGroup group = PollPlan::build(link.tags).first();
    const QDateTime now = QDateTime::currentDateTime();
    // Every third poll is good. The other 200 each have a status text not seen before, so a table
    // of known statuses has to grow or be reused without mixing up names.
    for (int i = 0; i < 300; ++i) {
        // Eight hex digits, padded with zeros: for i = 1 this is 0x00050001.
        const QString status = i % 3 == 0 ? QStringLiteral("Status_Ok") : QStringLiteral("0x%1").arg(0x50000 + i, 8, 16, QLatin1Char('0'));
        const QByteArray data = QByteArray::fromHex("01000200");
        const QList<TagBoard::Message> out = board.polled(group, data, status, i, now);
        // The data stays the same, but the status differs from the one before in every round, so
        // both tags are published each time.
        QCOMPARE(out.size(), 2);
        for (const TagBoard::Message &message : out)
            QCOMPARE(QJsonDocument::fromJson(message.payload).object().value(QLatin1String("status")).toString(), status);
        const QStringList changes = board.takeChanges();
        if (i == 0) {
            QVERIFY(changes.isEmpty());   // the first read is no news in the log
        } else if (i % 3 == 0) {
            // The return to good is reported as well as the failure, with one line for each tag in
            // the order of the tags.
            QCOMPARE(changes, (QStringList{QStringLiteral("speed: Status_Ok"), QStringLiteral("level: Status_Ok")}));
        } else {
            QCOMPARE(changes, (QStringList{QStringLiteral("speed: ") + status, QStringLiteral("level: ") + status}));
        }
    }
    // The last round, i = 299, ended with a failure code, so the lost link is a new status for
    // both tags. It is published, but adds no lines of its own for the tags.
    QCOMPARE(board.failedAll(QStringLiteral("Link_Unavailable"), 400, now).size(), 2);
    QVERIFY(board.takeChanges().isEmpty());
}

void TestGatewayParts::refusedSettingWords_data()
{
    QTest::addColumn<int>("setting");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("words");
    // Of a link with serial: {baud: 50, framing: 7O1.5}; the framing is one key.
    QTest::newRow("baud") << int(LinkSettings::BaudSetting) << QStringLiteral("baud") << QStringLiteral("serial.baud 50");
    // Data bits, parity and stop bits are separate settings of the port but come from a single
    // key. Whichever of them is refused, the words have to show the whole framing, since that is
    // what stands in the configuration.
    QTest::newRow("data bits") << int(LinkSettings::DataBitsSetting) << QStringLiteral("framing")
                               << QStringLiteral("serial.framing 7O1.5");
    QTest::newRow("parity") << int(LinkSettings::ParitySetting) << QStringLiteral("framing")
                            << QStringLiteral("serial.framing 7O1.5");
    QTest::newRow("stop bits") << int(LinkSettings::StopBitsSetting) << QStringLiteral("framing")
                               << QStringLiteral("serial.framing 7O1.5");
}

void TestGatewayParts::refusedSettingWords()
{
    QFETCH(int, setting);
    QFETCH(QString, key);
    QFETCH(QString, words);
    LinkSettings settings;
    // One set of settings for all rows; only the setting asked about changes. In the notation of
    // the key they read 7, O and 1.5.
    settings.baud = 50;
    settings.data_bits = 7;
    settings.parity = LinkSettings::OddParity;
    settings.stop_bits = LinkSettings::OneAndHalfStop;
    // The words give section, key and value as they would be found in the configuration, so a
    // refusal by the port can be traced to the line that caused it.
    QCOMPARE(ConfigKeys::settingWords(settings, LinkSettings::SerialSetting(setting)), words);
    // The words name a key the configuration has.
    QVERIFY(ConfigKeys::names("links[].serial").contains(key));
}

void TestGatewayParts::keyTableStatesBounds_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("lowest");
    QTest::addColumn<int>("highest");
    // The bounds that the reader takes from the hosts' constants.
    auto row = [](const char *section, const char *key, LinkSettings::Limits limits) {
        QTest::newRow(key) << QString::fromLatin1(section) << QString::fromLatin1(key) << limits.lowest << limits.highest;
    };
    // The limits come from the constants themselves. When one of them changes, this test fails
    // until the text of the key says the same.
    row("links[]", "timeout_ms", LinkSettings::kRecvTimeoutMs);
    row("links[]", "retries", LinkSettings::kRetries);
    row("links[]", "send_delay_ms", LinkSettings::kSendDelayMs);
    row("links[]", "connect_timeout_ms", LinkSettings::kConnectTimeoutMs);
    row("links[].serial", "baud", LinkSettings::kBaud);
    // These two have only their upper bound as a constant; the lower one is 1.
    row("links[].tags[]", "count", {1, TagReader::kMaxCount});
    row("links[].tags[]", "poll_ms", {1, TagReader::kMaxPollMs});
}

void TestGatewayParts::keyTableStatesBounds()
{
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(int, lowest);
    QFETCH(int, highest);
    // What vigorvh-gateway(5) says of the key.
    QString meaning;
    // Key names can occur in more than one section, so both must match. If none does, the meaning
    // stays empty and the check below fails.
    for (const ConfigKey &entry : ConfigKeys::all()) {
        if (section == QLatin1String(entry.section) && key == QLatin1String(entry.name))
            meaning = QLatin1String(entry.meaning);
    }
    // The bracket is left open in the search text, so a meaning may go on after the range, with a
    // unit or a default for example.
    QVERIFY2(meaning.contains(QStringLiteral("(%1 to %2").arg(lowest).arg(highest)), qPrintable(meaning));
}

// A QCoreApplication is enough for these tests, since nothing here draws. The generated moc code
// follows in the same source, as it needs the full class declared above.
QTEST_GUILESS_MAIN(TestGatewayParts)
#include "tst_gateway_parts.moc"
