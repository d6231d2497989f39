// vhctl's planning, without a link: which requests a set of ranges takes, when
// the polls of a watch start, what a tag file holds (a gateway
// configuration's tags among them), and how a serial setting that the port
// refuses is named.
#include <QTemporaryDir>
#include <QtTest>

#include "OptionTable.h"
#include "WatchSchedule.h"
#include "ReadPlan.h"
#include "TagFile.h"

// Mostly table-driven tests: the _data slots list inputs beside the exact text or numbers
// expected, and the slots of the same name turn the code's result into that form and compare. For
// read plans, itemsOf builds the access items from short specs, ReadPlan groups them, and
// requestsOf writes the groups back as text. For tag files, readTags writes the YAML to a
// temporary folder, loads it through TagFile, and returns either the tags or the error as one
// string. WatchSchedule is driven with made-up millisecond times, so no test waits for a clock.
class TestVhctlPlan : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs the private slots as tests and calls the slot with the same name plus _data
    // first, to fill the table. The two names must change together: without its table a test has
    // no columns, and QFETCH fails.
    void mergesAdjacentRanges_data();
    void mergesAdjacentRanges();
    void slicesGiveEachItemItsValues();
    void pollPeriods_data();
    void pollPeriods();
    void tagFileForms_data();
    void tagFileForms();
    void gatewayConfigurations_data();
    void gatewayConfigurations();
    void refusedSettingWords_data();
    void refusedSettingWords();
};

namespace {
// "D100x2@1" items: device, number, count (elements), station.
QList<AccessItem> itemsOf(const QString &text)
{
    QList<AccessItem> items;
    for (const QString &spec : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // The parts are captured as device letters, first number, element count and station:
        // "D100x2@1" gives D, 100, 2 and 1. The anchors make the whole spec match, so a typo in a
        // row yields empty captures rather than a half-read item.
        const QRegularExpression form(QStringLiteral("^([A-Z]+)(\\d+)x(\\d+)@(\\d+)$"));
        const QRegularExpressionMatch m = form.match(spec);
        AccessItem item;
        item.range.device = DeviceTable::find(m.captured(1));
        item.range.number = m.captured(2).toInt();
        item.range.count = m.captured(3).toInt();
        item.station = m.captured(4).toInt();
        item.codec = ValueCodec(item.range.device, ValueCodec::Default, ValueCodec::LowWordFirst);
        // One value per element, since these items use the device's default format; the tables
        // count in elements only.
        item.value_count = item.range.count;
        items << item;
    }
    return items;
}

QString requestsOf(const ReadPlan &plan)
{
    QStringList requests;
    // Requests are written in the order the plan holds them, so the tables check that order as
    // well as the merging. The numbers in brackets are positions in the item list handed to the
    // plan, not positions within the request.
    for (const ReadPlan::Request &r : plan.requests()) {
        QStringList members;
        for (const int i : r.items)
            members << QString::number(i);
        requests << QStringLiteral("%1%2x%3@%4[%5]").arg(r.range.device->nameString()).arg(r.range.number)
                        .arg(r.range.count).arg(r.station).arg(members.join(QLatin1Char(',')));
    }
    return requests.join(QLatin1Char(' '));
}

// ReadPlan takes the items and, separately, the indexes of those to read; these tests plan the
// whole list. Two items give 0 and 1.
QList<int> all(const QList<AccessItem> &items)
{
    QList<int> indexes;
    for (int i = 0; i < items.size(); ++i)
        indexes << i;
    return indexes;
}
} // namespace

void TestVhctlPlan::mergesAdjacentRanges_data()
{
    QTest::addColumn<QString>("items");
    QTest::addColumn<QString>("requests");
    QTest::newRow("one") << "D100x4@1" << "D100x4@1[0]";
    // D100x2 covers D100 and D101, so D102 follows directly and the two become one read of 2 + 3 =
    // 5 words.
    QTest::newRow("adjacent") << "D100x2@1 D102x3@1" << "D100x5@1[0,1]";
    // The lower range comes first in the merged request although it was given second, so the
    // members read 1,0. The indexes still point into the list as given.
    QTest::newRow("given in any order") << "D102x3@1 D100x2@1" << "D100x5@1[1,0]";
    // D100 to D103 and D102 to D105 share two words. The merged length is the union, D100 to D105,
    // so 6 and not 4 + 4.
    QTest::newRow("overlapping") << "D100x4@1 D102x4@1" << "D100x6@1[0,1]";
    // D102 lies inside D100 to D107. The request must keep the longer end: taking the end of the
    // last item added would cut it to 3 words.
    QTest::newRow("contained") << "D100x8@1 D102x1@1" << "D100x8@1[0,1]";
    // D102 was not asked for, so it is not read just to bridge the two ranges.
    QTest::newRow("a gap") << "D100x2@1 D103x1@1" << "D100x2@1[0] D103x1@1[1]";
    QTest::newRow("other station") << "D100x2@1 D102x2@2" << "D100x2@1[0] D102x2@2[1]";
    // The C request comes out before the D request although D was given first. Ranges of different
    // devices stay apart even where their numbers overlap.
    QTest::newRow("other device") << "D100x2@1 C102x2@1" << "C102x2@1[1] D100x2@1[0]";
    // Within one frame: 127 words is the most one read carries.
    QTest::newRow("127 words") << "D0x100@1 D100x27@1" << "D0x127@1[0,1]";
    // One word more than the row above: 100 + 28 = 128. The ranges then stay as they were given;
    // the second is not split to fill up the first request.
    QTest::newRow("128 words stay apart") << "D0x100@1 D100x28@1" << "D0x100@1[0] D100x28@1[1]";
    // M5 to M7 and M8 to M15 make 3 + 8 = 11 bits. Neither the start nor the length has to be a
    // multiple of 8.
    QTest::newRow("bits across bytes") << "M5x3@1 M8x8@1" << "M5x11@1[0,1]";
    // Bits have their own limit, counted in bits: 2040 of them still go in one request, and the
    // next row shows that one more does not.
    QTest::newRow("2040 bits") << "M0x2000@1 M2000x40@1" << "M0x2040@1[0,1]";
    QTest::newRow("2041 bits stay apart") << "M0x2000@1 M2000x41@1" << "M0x2000@1[0] M2000x41@1[1]";
    // The first two fill the request exactly, 120 + 7 = 127 words. The third is adjacent too, but
    // would make 132, so it starts a request of its own.
    QTest::newRow("three into two") << "D0x120@1 D120x7@1 D127x5@1" << "D0x127@1[0,1] D127x5@1[2]";
}

void TestVhctlPlan::mergesAdjacentRanges()
{
    QFETCH(QString, items);
    QFETCH(QString, requests);
    const QList<AccessItem> list = itemsOf(items);
    QCOMPARE(requestsOf(ReadPlan(list, all(list))), requests);
}

void TestVhctlPlan::slicesGiveEachItemItsValues()
{
    const QList<AccessItem> words = itemsOf(QStringLiteral("D100x2@1 D101x2@1"));
    const ReadPlan word_plan(words, all(words));
    // The reply to the merged request D100x3, two bytes a word: 1111 is D100, 2222 is D101 and
    // 3333 is D102.
    const QByteArray data = QByteArray::fromHex("111122223333");
    QCOMPARE(word_plan.slice(words.at(0), word_plan.requests().first(), data), QByteArray::fromHex("11112222"));
    // This item starts one word into the request, so its slice skips 2 bytes and takes 4. D101 is
    // in both slices, because overlapping items each get their own copy of the shared word.
    QCOMPARE(word_plan.slice(words.at(1), word_plan.requests().first(), data), QByteArray::fromHex("22223333"));
    const QList<AccessItem> bits = itemsOf(QStringLiteral("X3x2@1 X5x3@1"));
    const ReadPlan bit_plan(bits, all(bits));
    // Bit data holds one byte for each bit, so the merged X3x5 has five bytes. The item X5x3
    // starts at 5 - 3 = 2 and takes the last three: 01, 00, 01.
    const QByteArray flags = QByteArray::fromHex("0100010001");
    QCOMPARE(bit_plan.slice(bits.at(1), bit_plan.requests().first(), flags), QByteArray::fromHex("010001"));
    // A failed request leaves every item empty.
    QCOMPARE(word_plan.slice(words.at(1), word_plan.requests().first(), QByteArray()), QByteArray());
}

void TestVhctlPlan::pollPeriods_data()
{
    QTest::addColumn<bool>("fixed_rate");
    QTest::addColumn<QList<qint64>>("polls");    // start and end of each poll
    QTest::addColumn<QList<qint64>>("due");      // the next poll's due time after each
    QTest::addColumn<qint64>("missed");
    using L = QList<qint64>;
    // The period runs from the start of one poll to the next: 500 ms, not 500 plus the poll.
    QTest::newRow("from poll start") << false << L{0, 36, 500, 540, 1001, 1040} << L{500, 1000, 1501} << qint64(0);
    // The first poll started at 0 and was due again at 500, but ran until 1200. The next is due at
    // 1200, the moment it ended, and the period then counts from there: 1200 + 500 = 1700. Without
    // a fixed rate nothing is counted as missed.
    QTest::newRow("long poll, then at once") << false << L{0, 1200, 1200, 1210} << L{1200, 1700} << qint64(0);
    // A fixed rate keeps to the grid and counts the periods a long poll covered.
    QTest::newRow("fixed rate, late wake-ups") << true << L{0, 36, 503, 540, 1002, 1040} << L{500, 1000, 1500} << qint64(0);
    // The poll from 0 to 1200 ran over the slots at 500 and 1000. Both count as missed, and the
    // next poll waits for the slot at 1500 instead of starting at once.
    QTest::newRow("fixed rate, a long poll") << true << L{0, 1200, 1500, 1510} << L{1500, 2000} << qint64(2);
    // A slot that falls exactly on the end of a poll is still used: 1000 is due at once, and only
    // the slot at 500 is missed.
    QTest::newRow("fixed rate, ends on a slot") << true << L{0, 1000, 1000, 1001} << L{1000, 1500} << qint64(1);
}

void TestVhctlPlan::pollPeriods()
{
    QFETCH(bool, fixed_rate);
    QFETCH(QList<qint64>, polls);
    QFETCH(QList<qint64>, due);
    QFETCH(qint64, missed);
    WatchSchedule schedule(500, fixed_rate);
    schedule.start(0);
    // The first poll is due at the start itself, not one period later.
    QCOMPARE(schedule.dueMs(), qint64(0));
    // polls holds two entries for each one in due: the start at 2 * i and the end at 2 * i + 1. A
    // row with an odd or short list would read past its end.
    for (int i = 0; i < due.size(); ++i) {
        schedule.polled(polls.at(2 * i), polls.at(2 * i + 1));
        QCOMPARE(schedule.dueMs(), due.at(i));
    }
    // Checked once after the last poll, because the count is a total over the whole watch.
    QCOMPARE(schedule.missed(), missed);
}

void TestVhctlPlan::tagFileForms_data()
{
    QTest::addColumn<QByteArray>("yaml");
    QTest::addColumn<QString>("tags");       // name@station:device number xcount format/poll, or the error
    // Nothing stands between the two slashes when a tag names no format, and the poll time is then
    // the default 0. The second entry also shows that a small device letter is accepted and comes
    // back as M.
    QTest::newRow("list") << QByteArray("- {name: a, station: 1, device: D, number: 100}\n"
                                        "- {name: b, station: 2, device: m, number: 8, count: 16}\n")
                          << "a@1:D100x1//0 b@2:M8x16//0";
    QTest::newRow("mapping with tags") << QByteArray("broker: {host: localhost}\n"
                                                     "tags:\n"
                                                     "  - name: speed\n"
                                                     "    station: 3\n"
                                                     "    device: D\n"
                                                     "    number: 0\n"
                                                     "    count: 2\n"
                                                     "    format: float\n"
                                                     "    poll_ms: 250\n")
                                       << "speed@3:D0x2/float/250";
    // Expected errors are compared as a prefix, so this row can stop before the YAML parser's own
    // wording.
    QTest::newRow("not YAML") << QByteArray("- {name: a\n") << "tags.yaml:2: not valid YAML:";
    QTest::newRow("no list") << QByteArray("name: a\n") << "tags.yaml:1: expected a list of tags, or a mapping with a 'tags' list";
    QTest::newRow("tags not a list") << QByteArray("tags: 5\n") << "tags.yaml:1: key 'tags': expected a list of tags";
    QTest::newRow("empty list") << QByteArray("tags: []\n") << "tags.yaml:1: the list holds no tags";
    QTest::newRow("entry not a mapping") << QByteArray("- a\n")
                                         << "tags.yaml:1: must be a mapping of keys to values, not a value";
    QTest::newRow("station of --station") << QByteArray("- {name: a, device: D, number: 1}\n") << "a@7:D1x1//0";
    // The tag reader's mistakes are all told, one line each (which ones: tst_host_common).
    QTest::newRow("every mistake") << QByteArray("- {name: a, device: Q, number: 1}\n- {name: b, device: D, number: -1}\n")
                                   << "more than one line: tags.yaml:1: key 'device': unknown device 'Q'";
}

namespace {
// The tags of yaml (of link, for a gateway configuration) as
// "name@station:device number xcount format/word order/poll", or the error
// without the folder.
QString readTags(const QByteArray &yaml, const QString &link)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tags.yaml"));
    QFile file(path);
    // A failed setup is returned as text too. It matches no row, so the test fails and prints the
    // reason.
    if (!dir.isValid() || !file.open(QIODevice::WriteOnly) || file.write(yaml) != yaml.size())
        return QStringLiteral("cannot write %1").arg(path);
    // The file must be closed before loading, or its text could still sit in the buffer and the
    // loader would read an empty file.
    file.close();
    TagFile tag_file;
    QString error;
    TagModel defaults;
    defaults.station = 7;   // --station 7
    defaults.poll_ms = 0;
    // Messages begin with the file's full path, which changes with every temporary folder, so the
    // folder is cut off. A single line loses its front part only; in a longer message the path is
    // removed wherever it stands, and the words put before it tell the test that there were
    // several lines.
    if (!tag_file.load(path, link, defaults, &error))
        return error.count(QLatin1Char('\n')) ? QStringLiteral("more than one line: ") + error.remove(dir.path() + QLatin1Char('/'))
                                               : error.mid(dir.path().size() + 1);
    QStringList read;
    for (const TagModel &t : tag_file.tags()) {
        read << QStringLiteral("%1@%2:%3%4x%5/%6/%7").arg(t.name).arg(t.station).arg(t.device->nameString()).arg(t.number)
                    .arg(t.count).arg(QLatin1String(ValueCodec::nameOf(t.format))).arg(t.poll_ms);
        // Only the high word first is marked; the other order adds nothing, which keeps the usual
        // rows short.
        if (t.word_order == ValueCodec::HighWordFirst)
            read.last() += QStringLiteral("/high-first");
    }
    return read.join(QLatin1Char(' '));
}
} // namespace

void TestVhctlPlan::tagFileForms()
{
    QFETCH(QByteArray, yaml);
    QFETCH(QString, tags);
    const QString read = readTags(yaml, QString());
    QVERIFY2(read.startsWith(tags), qPrintable(read));
    // A colon followed by a space marks an expected error, for which the prefix is enough. Tag
    // texts have no space after their colon and must match in full, so an extra tag at the end is
    // noticed.
    QVERIFY2(tags.contains(QLatin1String(": ")) || read == tags, qPrintable(read));
}

void TestVhctlPlan::gatewayConfigurations_data()
{
    QTest::addColumn<QByteArray>("yaml");
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("tags");   // as in tagFileForms, or the error
    const QByteArray two_links = "broker: {host: 127.0.0.1}\n"
                                 "topic_prefix: plant\n"
                                 "links:\n"
                                 "  - name: line1\n"
                                 "    tcp: 127.0.0.1:5020\n"
                                 "    tags:\n"
                                 "      - {name: speed, station: 1, device: D, number: 100, format: u16, poll_ms: 200}\n"
                                 "      - {name: run, device: M, number: 8, writable: true, on: RUN, bit_value: text}\n"
                                 "  - name: line2\n"
                                 "    station: 4\n"
                                 "    serial: {device: /dev/ttyUSB0}\n"
                                 "    tags:\n"
                                 "      - {name: temp, device: D, number: 0, scale: 0.1, offset: -5, unit: degC,\n"
                                 "         deadband: 0.5, publish_every_ms: 0, payload: value}\n"
                                 "      - {name: total, station: 2, device: CL, number: 200, word_order: high-first}\n"
                                 "      - {name: curve, device: D, number: 10, count: 4}\n";
    // The link named, or the only one; a tag without a station takes the link's.
    QTest::newRow("first link") << two_links << "line1" << "speed@1:D100x1/u16/200 run@1:M8x1//0";
    QTest::newRow("second link") << two_links << "line2"
                                 << "temp@4:D0x1//0 total@2:CL200x1//0/high-first curve@4:D10x4//0";
    QTest::newRow("only link") << QByteArray("links:\n  - name: a\n    tags: [{name: t, device: D, number: 1}]\n")
                               << "" << "t@1:D1x1//0";
    // The file has two links and none is named, so loading fails and lists the names instead of
    // taking the first.
    QTest::newRow("no link chosen") << two_links << ""
                                    << "tags.yaml:3: key 'links': 2 links (line1, line2): choose one with --link NAME";
    QTest::newRow("no such link") << two_links << "line3"
                                  << "tags.yaml:3: key 'links': no link named 'line3' (links: line1, line2)";
    // A link name is refused for a plain tag list rather than ignored.
    QTest::newRow("--link for a tag list") << QByteArray("- {name: a, station: 1, device: D, number: 1}\n") << "line1"
                                           << "tags.yaml:1: --link line1: this file holds no links";
    QTest::newRow("links not a list") << QByteArray("links: 5\n") << ""
                                      << "tags.yaml:1: key 'links': expected a list of links";
    QTest::newRow("no links") << QByteArray("links: []\n") << "" << "tags.yaml:1: key 'links': the list holds no links";
    QTest::newRow("link without a name") << QByteArray("links:\n  - tcp: 127.0.0.1:1\n") << ""
                                         << "tags.yaml:2: a link is a mapping with a name and its tags";
    QTest::newRow("link without tags") << QByteArray("links:\n  - name: a\n") << ""
                                       << "tags.yaml:2: key 'links[0].tags': missing (link 'a' has no tags)";
    QTest::newRow("link's station") << QByteArray("links:\n  - name: a\n    station: 300\n    tags: []\n") << ""
                                    << "tags.yaml:3: key 'links[0].station': '300' is not a whole number from 0 to 255";
    // The gateway's keys are known to its tags alone; a key neither tool knows stays a mistake.
    QTest::newRow("typo in a gateway tag") << QByteArray("links:\n  - name: a\n    tags:\n      - {name: t, device: D, number: 1, formt: s16}\n")
                                           << "" << "tags.yaml:4: key 'links[0].tags[0].formt': unknown key (known here: name, station, device, number, count, format, word_order, poll_ms, publish_every_ms, writable, unit, scale, offset, deadband, on, off, payload, bit_value)";
    // The same writable is accepted under links, but a plain list knows only the eight keys named
    // here.
    QTest::newRow("gateway key in a tag list") << QByteArray("- {name: a, station: 1, device: D, number: 1, writable: true}\n")
                                               << "" << "tags.yaml:1: key 'writable': unknown key (known here: name, station, device, number, count, format, word_order, poll_ms)";
    QTest::newRow("gateway tag's key twice") << QByteArray("links:\n  - name: a\n    tags:\n      - {name: t, device: D, number: 1, unit: a, unit: b}\n")
                                             << "" << "tags.yaml:4: key 'links[0].tags[0].unit': given twice";
}

void TestVhctlPlan::gatewayConfigurations()
{
    QFETCH(QByteArray, yaml);
    QFETCH(QString, link);
    QFETCH(QString, tags);
    const QString read = readTags(yaml, link);
    QVERIFY2(read.startsWith(tags), qPrintable(read));
    QVERIFY2(tags.contains(QLatin1String(": ")) || read == tags, qPrintable(read));
}

void TestVhctlPlan::refusedSettingWords_data()
{
    // The setting travels through the table as an int, so its enum needs no registration with Qt's
    // meta-types; the test casts it back.
    QTest::addColumn<int>("setting");
    QTest::addColumn<QString>("words");
    // Of a link given as --baud 50 --data-bits 7 --parity odd --stop-bits 1.5.
    QTest::newRow("baud") << int(LinkSettings::BaudSetting) << QStringLiteral("--baud 50");
    QTest::newRow("data bits") << int(LinkSettings::DataBitsSetting) << QStringLiteral("--data-bits 7");
    QTest::newRow("parity") << int(LinkSettings::ParitySetting) << QStringLiteral("--parity odd");
    QTest::newRow("stop bits") << int(LinkSettings::StopBitsSetting) << QStringLiteral("--stop-bits 1.5");
}

void TestVhctlPlan::refusedSettingWords()
{
    QFETCH(int, setting);
    QFETCH(QString, words);
    // The same four values are set for every row and only the setting asked for changes, so each
    // answer must pick out its own option and leave the other three out.
    LinkSettings settings;
    settings.baud = 50;
    settings.data_bits = 7;
    settings.parity = LinkSettings::OddParity;
    settings.stop_bits = LinkSettings::OneAndHalfStop;
    QCOMPARE(OptionTable::settingWords(settings, LinkSettings::SerialSetting(setting)), words);
}

// The tests need no window system, so this main creates a QCoreApplication. The moc file is
// included after it because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestVhctlPlan)
#include "tst_vhctl_plan.moc"
