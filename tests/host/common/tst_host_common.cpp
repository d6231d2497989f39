// What both host tools share, without a link: the back-off before a link is
// opened again, and the one reader of tags (vhctl's tag files and the
// gateway's links[].tags): what it takes, and every mistake it tells.
#include <QtTest>

#include <yaml-cpp/yaml.h>

#include "Backoff.h"
#include "ConfigIssues.h"
#include "ConfigMap.h"
#include "DeviceTable.h"
#include "TagReader.h"

// Checks the reconnect back-off and the tag reader by comparing their output with expected values
// held in data rows. The back-off rows give two bounds and the full run of waits, which one object
// must produce twice with a reset in between. The tag rows give a YAML list and one expected text,
// and readTags() turns that list into either a line describing the tags read or the joined
// mistakes. Comparing whole texts means a missing, extra, reordered or reworded mistake fails the
// row.
class TestHostCommon : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs a test slot with its rows by name: the slot ending in _data runs first and
    // fills the table, so the two must be renamed together.
    void backoffDoublesUpToItsBound_data();
    void backoffDoublesUpToItsBound();
    void tags_data();
    void tags();
};

void TestHostCommon::backoffDoublesUpToItsBound_data()
{
    // The column names and types must match the QFETCH lines of the test slot, which looks the
    // values up by name.
    QTest::addColumn<qint64>("first_ms");
    QTest::addColumn<qint64>("longest_ms");
    QTest::addColumn<QList<qint64>>("waits");
    // vhctl's (--reconnect 500) and the gateway's bounds.
    QTest::newRow("vhctl") << qint64(500) << qint64(30000)
                           << QList<qint64>{500, 1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000};
    // Doubling 8000 would give 16000, so the bound of 10000 is taken instead and then repeated.
    // The qint64 casts are needed because a row value must have exactly the type of its column.
    QTest::newRow("gateway") << qint64(500) << qint64(10000) << QList<qint64>{500, 1000, 2000, 4000, 8000, 10000, 10000};
    // A first wait beyond the bound is the bound.
    QTest::newRow("first beyond the bound") << qint64(60000) << qint64(30000) << QList<qint64>{60000, 60000};
}

void TestHostCommon::backoffDoublesUpToItsBound()
{
    QFETCH(qint64, first_ms);
    QFETCH(qint64, longest_ms);
    QFETCH(QList<qint64>, waits);
    Backoff backoff(first_ms, longest_ms);
    // The second round uses the same object, so a reset that left the doubled wait in place would
    // show as a wrong first value.
    for (int round = 0; round < 2; ++round) {
        QList<qint64> taken;
        for (int i = 0; i < waits.size(); ++i)
            taken << backoff.take();
        QCOMPARE(taken, waits);
        // The last wait handed out stays readable after take(), here the final element of the row.
        QCOMPARE(backoff.lastMs(), waits.last());
        // A link that held starts again from the first wait.
        backoff.reset();
    }
}

namespace {
// The tags of a YAML list as "name@station:device number xcount/format/poll/word order",
// or its mistakes, one a line.
QString readTags(const QByteArray &yaml)
{
    ConfigIssues issues(QStringLiteral("tags.yaml"));
    // One reader and one issue list serve all entries, because a repeated name can only be noticed
    // across entries.
    TagReader reader(TagReader::keys());
    QStringList read;
    const YAML::Node list = YAML::Load(yaml.toStdString());
    for (const YAML::Node &node : list) {
        const ConfigMap map(node, QString(), 1, &issues);
        TagModel tag;
        // A bad entry is skipped rather than ending the loop, so the mistakes of later entries are
        // collected too.
        if (!map.isMap() || !reader.read(map, &tag))
            continue;
        read << QStringLiteral("%1@%2:%3%4x%5/%6/%7/%8").arg(tag.name).arg(tag.station).arg(tag.device->nameString())
                    .arg(tag.number).arg(tag.count).arg(QLatin1String(ValueCodec::nameOf(tag.format)))
                    .arg(tag.poll_ms).arg(tag.word_order == ValueCodec::HighWordFirst ? "high" : "low");
    }
    // A single error hides the tags that were read: in the row "every mistake", tag c is good yet
    // does not appear in the result.
    return issues.hasErrors() ? issues.errors().join(QLatin1Char('\n')) : read.join(QLatin1Char(' '));
}
} // namespace

void TestHostCommon::tags_data()
{
    QTest::addColumn<QByteArray>("yaml");
    QTest::addColumn<QString>("read");   // the tags, or every mistake
    const auto row = [](const char *name, const char *yaml, const QString &read) {
        QTest::newRow(name) << QByteArray(yaml) << read;
    };
    // Only the name, device and number are given for a, so station 1, count 1, 1000 ms and low
    // word first are the defaults. The format prints as nothing both when left out and when
    // written as bit, hence the two slashes together. The lower-case m is read as device M.
    row("defaults", "- {name: a, device: D, number: 100}\n"
                    "- {name: b, station: 2, device: m, number: 8, count: 16, format: bit}\n",
        QStringLiteral("a@1:D100x1//1000/low b@2:M8x16//1000/low"));
    row("every key", "- name: speed\n  station: 3\n  device: D\n  number: 0\n  count: 2\n  format: float\n"
                     "  word_order: high-first\n  poll_ms: 86400000\n",
        QStringLiteral("speed@3:D0x2/float/86400000/high"));
    // Taken from the table, so the expected text follows when a device is added.
    const QString devices = DeviceTable::names();
    // Fits the rows whose mistake is on the first line; rows with mistakes further down spell out
    // their line numbers.
    const QString head = QStringLiteral("tags.yaml:1: key ");
    // Each mistake on its own.
    row("unknown device", "- {name: a, device: Q, number: 0}",
        head + QStringLiteral("'device': unknown device 'Q' (devices: %1)").arg(devices));
    row("device missing", "- {name: a, number: 0}", head + QStringLiteral("'device': missing"));
    row("name missing", "- {device: D, number: 0}", head + QStringLiteral("'name': missing"));
    row("number missing", "- {name: a, device: D}", head + QStringLiteral("'number': missing"));
    row("empty name", "- {name: '', device: D, number: 0}", head + QStringLiteral("'name': must not be empty"));
    // Nothing after the colon is a YAML null, unlike the quoted empty text above, so it gets a
    // different message.
    row("no value", "- {name: , device: D, number: 0}", head + QStringLiteral("'name': must be a single value, not empty"));
    row("a list for a value", "- {name: [a], device: D, number: 0}",
        head + QStringLiteral("'name': must be a single value, not a list"));
    row("unknown key", "- {name: a, device: D, number: 0, period: 5}",
        head + QStringLiteral("'period': unknown key (known here: name, station, device, number, count, format, "
                              "word_order, poll_ms)"));
    // The YAML parser accepts a repeated key without an exception, so the mistake has to be told
    // as an issue.
    row("key twice", "- {name: a, station: 1, station: 2, device: D, number: 1}", head + QStringLiteral("'station': given twice"));
    row("station 256", "- {name: a, station: 256, device: D, number: 0}",
        head + QStringLiteral("'station': '256' is not a whole number from 0 to 255"));
    row("negative number", "- {name: a, device: D, number: -1}",
        head + QStringLiteral("'number': '-1' is not a whole number from 0 to 2147483647"));
    // The whole text must be a number; the leading 1 is not taken on its own.
    row("number not a number", "- {name: a, device: D, number: 1x}",
        head + QStringLiteral("'number': '1x' is not a whole number from 0 to 2147483647"));
    row("SM below 9000", "- {name: a, device: SM, number: 100}", head + QStringLiteral("'number': SM numbers start at 9000, not 100"));
    row("beyond the address field", "- {name: a, device: D, number: 40000}",
        head + QStringLiteral("'number': D 40000 with 1 word lies beyond the protocol's 16-bit address field (D numbers "
                              "go up to 29183 for this count)"));
    // A u32 takes two words, here D 29183 and 29184. One word may start at 29183, so two must
    // start at 29182 or lower.
    row("u32 at the end of the field", "- {name: a, device: D, number: 29183, format: u32}",
        head + QStringLiteral("'number': D 29183 with 2 words lies beyond the protocol's 16-bit address field (D numbers "
                              "go up to 29182 for this count)"));
    row("count 0", "- {name: a, device: D, number: 0, count: 0}",
        head + QStringLiteral("'count': '0' is not a whole number from 1 to 4096"));
    row("count beyond the bound", "- {name: a, device: D, number: 0, count: 5000}",
        head + QStringLiteral("'count': '5000' is not a whole number from 1 to 4096"));
    // 128 passes the general range of 1 to 4096 but makes 256 bytes, one more than the 255
    // allowed; 127 words make 254.
    row("words beyond one request", "- {name: a, device: D, number: 0, count: 128}",
        head + QStringLiteral("'count': 128 words do not fit one request (D allows at most 127 words, 255 bytes)"));
    row("unknown format", "- {name: a, device: D, number: 0, format: word}",
        head + QStringLiteral("'format': unknown format 'word' (u16|s16|hex|u32|s32|float|bits)"));
    row("format of a bit", "- {name: a, device: M, number: 0, format: float}",
        head + QStringLiteral("'format': M is a bit device; its values are 0 and 1 (leave format out, or write bit)"));
    row("u16 on CL", "- {name: a, device: CL, number: 0, format: u16}",
        head + QStringLiteral("'format': CL holds 32-bit double words; u16 does not fit them (use u32, s32, float, hex "
                              "or bits)"));
    // The value itself is valid here; it is refused because the default format of D is a single
    // word. The next row has a 32-bit format and a bad value instead.
    row("word order of a word", "- {name: a, device: D, number: 0, word_order: high-first}",
        head + QStringLiteral("'word_order': only 32-bit values have a word order (formats u32, s32, float, or the "
                              "device CL)"));
    row("bad word order", "- {name: a, device: D, number: 0, format: u32, word_order: middle}",
        head + QStringLiteral("'word_order': 'middle' is not one of low-first|high-first"));
    row("poll_ms 0", "- {name: a, device: D, number: 0, poll_ms: 0}",
        head + QStringLiteral("'poll_ms': '0' is not a whole number from 1 to 86400000"));
    row("poll_ms text", "- {name: a, device: D, number: 0, poll_ms: fast}",
        head + QStringLiteral("'poll_ms': 'fast' is not a whole number from 1 to 86400000"));
    // The mistake is reported at the second entry and points back to the first.
    row("same name", "- {name: a, device: D, number: 1}\n- {name: a, device: D, number: 2}\n",
        QStringLiteral("tags.yaml:2: key 'name': 'a' already names the tag on line 1"));
    // All of a list's mistakes, in the order of the file.
    row("every mistake", "- {name: a, station: 300, device: D, number: 0, poll_ms: 0}\n"
                         "- {name: b, device: Q, number: 0}\n"
                         "- {name: c, device: D, number: 0}\n"
                         "- {name: d, device: D, number: 0, format: u8}\n",
        QStringLiteral("tags.yaml:1: key 'station': '300' is not a whole number from 0 to 255\n"
                       "tags.yaml:1: key 'poll_ms': '0' is not a whole number from 1 to 86400000\n"
                       "tags.yaml:2: key 'device': unknown device 'Q' (devices: %1)\n"
                       "tags.yaml:4: key 'format': unknown format 'u8' (u16|s16|hex|u32|s32|float|bits)").arg(devices));
}

void TestHostCommon::tags()
{
    QFETCH(QByteArray, yaml);
    QFETCH(QString, read);
    QCOMPARE(readTags(yaml), read);
}

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestHostCommon)
#include "tst_host_common.moc"
