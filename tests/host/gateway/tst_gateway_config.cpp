// The gateway's configuration, checked by the program itself: every mistake
// is one line naming the file, the line and the key, with exit code 2 before
// anything connects; secrets in files others can read are refused; the
// manual page vigorvh-gateway(5) names exactly the keys the reader knows.
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include "GatewayProcess.h"

namespace {
// A valid configuration, one line per entry; each case changes one line.
const QStringList kBase{
    QStringLiteral("broker: {host: 127.0.0.1, port: 1883}"),        // 1
    QStringLiteral("topic_prefix: plant"),                          // 2
    QStringLiteral("links:"),                                       // 3
    QStringLiteral("  - name: line1"),                              // 4
    QStringLiteral("    tcp: 127.0.0.1:5020"),                      // 5
    QStringLiteral("    tags:"),                                    // 6
    QStringLiteral("      - {name: speed, device: D, number: 100}"), // 7
    QStringLiteral("      - {name: run, device: M, number: 8, writable: true}"), // 8
};

// The base with count lines from line (from 1) replaced by text: several
// lines, or none when text is null.
QString edited(int line, const QString &text, int count = 1)
{
    // A copy is edited, so kBase stays as it is and every case starts from the same eight valid
    // lines.
    QStringList lines = kBase;
    for (int i = 0; i < count; ++i)
        lines.removeAt(line - 1);
    // Null and empty differ here: QString() inserts nothing, so the lines after it move up, while
    // an empty but non-null text would leave a blank line and keep the numbering.
    if (!text.isNull())
        lines.insert(line - 1, text);
    // An inserted text may hold line breaks of its own; it is one entry in the list but becomes
    // several lines in the file, which is why expected line numbers can be higher than the line
    // replaced.
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// The six leading spaces match the tag items of kBase. A different indentation would change the
// YAML structure and bring up another mistake than the one under test.
QString tagLine(const QString &fields)
{
    return QStringLiteral("      - {%1}").arg(fields);
}
} // namespace

// Qt Test runs the private slots in the order declared, and a slot with a _data partner runs once
// for each row its partner adds. The cases start the gateway anew, mostly with --check, and judge
// it by exit code, standard error and standard output. A new case needs its slot declared here to
// be run at all.
class TestGatewayConfig : public QObject
{
    Q_OBJECT

private slots:
    void mistakes_data();
    void mistakes();
    void fileMistakes_data();
    void fileMistakes();
    void checkSummarises();
    void usage_data();
    void usage();
    void badConfigConnectsNowhere();
    void inlinePassword_data();
    void inlinePassword();
    void passwordFile_data();
    void passwordFile();
    void passwordInTheClearIsWarnedOf();
    void manualPageNamesEveryKey_data();
    void manualPageNamesEveryKey();

private:
    // Every call here leaves the name at its default, so all these configurations share one path
    // and a path kept from an earlier call names the text written last.
    QString write(const QString &text, const QString &name = QStringLiteral("gateway.yaml"));
    // Uses Qt's checking macros, which on failure return from this function only. The calling test
    // goes on with its next statement, so anything after the call must cope with a failed check.
    void expectOneLine(const QString &config, const QString &expected);

    // One directory for the whole test object, deleted with its content when the object is
    // destroyed. Files therefore outlive the row that made them, together with their permissions,
    // and a later row finds them as they were left.
    QTemporaryDir dir_;
};

QString TestGatewayConfig::write(const QString &text, const QString &name)
{
    return GatewayProcess::writeConfig(dir_, name, text);
}

// Holds the contract for a refused configuration: the process ends, says exactly one line on
// standard error, exits with 2 and prints nothing on standard output. The caller passes the full
// line, including the program's name and the file's path.
void TestGatewayConfig::expectOneLine(const QString &config, const QString &expected)
{
    const GatewayProcess::Result result = GatewayProcess::run({QStringLiteral("--check"), config});
    // Checked first, so that a run which did not end is reported as such and not as a wrong
    // message.
    QVERIFY(result.finished);
    // Comparing whole lists checks the number of lines along with the text: a second complaint
    // fails the case even if the first is right. Each row must therefore contain one mistake and
    // no other.
    QCOMPARE(result.errLines(), QStringList{expected});
    QCOMPARE(result.exit_code, 2);
    // The summary that checkSummarises looks for goes to standard output, so it must not appear
    // beside an error.
    QVERIFY(result.out.isEmpty());
}

void TestGatewayConfig::mistakes_data()
{
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("text");        // null: the line goes
    QTest::addColumn<QString>("expected");    // after "FILE:"
    QTest::addColumn<int>("count");           // lines replaced
    // Puts the count last with a default of 1, since few rows replace more than one line; the
    // columns are filled in the order they were added above.
    const auto row = [](const char *name, int line, const QString &text, const QString &expected, int count = 1) {
        QTest::newRow(name) << line << text << expected << count;
    };

    row("unknown top key", 2, QStringLiteral("topic_prefix: plant\ntopic_prefx: x"),
        QStringLiteral("3: key 'topic_prefx': unknown key (known here: broker, topic_prefix, publish_every_ms, "
                       "payload, stats_every_ms, links, sparkplug, homeassistant, http, store)"));
    row("store neither true nor false", 2, QStringLiteral("topic_prefix: plant\nstore: maybe"),
        QStringLiteral("3: key 'store': 'maybe' is neither true nor false"));
    // Together with the row before, this shows that store takes either a plain true or false or a
    // mapping with bounds. The value is the one just below the lowest allowed.
    row("store bound out of range", 2, QStringLiteral("topic_prefix: plant\nstore: {max_mb: 0}"),
        QStringLiteral("3: key 'store.max_mb': '0' is not a whole number from 1 to 65536"));
    row("store age out of range", 2, QStringLiteral("topic_prefix: plant\nstore: {max_age_s: -5}"),
        QStringLiteral("3: key 'store.max_age_s': '-5' is not a whole number from 1 to 315360000"));
    // The message names the parent folder and not only the file, because the folder is what has to
    // be there beforehand.
    row("store in a folder that is not there", 2, QStringLiteral("topic_prefix: plant\nstore: {path: /nonexistent/s.db}"),
        QStringLiteral("3: key 'store.path': '/nonexistent/s.db': the folder /nonexistent does not exist"));
    // The parent of this path exists, so the case gets past the folder rule of the row above and
    // meets the rule on the path itself.
    row("store on a folder", 2, QStringLiteral("topic_prefix: plant\nstore: {path: /tmp}"),
        QStringLiteral("3: key 'store.path': '/tmp' is not a file"));
    // A missing key has no line of its own, so the line of the mapping that should hold it is
    // given.
    row("sparkplug without its ids", 2, QStringLiteral("topic_prefix: plant\nsparkplug: {group_id: plants}"),
        QStringLiteral("3: key 'sparkplug.edge_node_id': missing"));
    row("wildcard in a sparkplug id", 2, QStringLiteral("topic_prefix: plant\nsparkplug: {group_id: a+, edge_node_id: gw}"),
        QStringLiteral("3: key 'sparkplug.group_id': 'a+' holds '+', which MQTT topics reserve"));
    row("sparkplug client id of the broker's", 1,
        QStringLiteral("broker: {client_id: gw1}\ntopic_prefix: plant\nsparkplug: {group_id: g, edge_node_id: gw, client_id: gw1}"),
        QStringLiteral("3: key 'sparkplug.client_id': must differ from broker.client_id (the broker would drop one of the two "
                       "connections for the other)"), 2);
    row("unknown homeassistant key", 2, QStringLiteral("topic_prefix: plant\nhomeassistant: {prefix: ha}"),
        QStringLiteral("3: key 'homeassistant.prefix': unknown key (known here: discovery_prefix)"));
    // The message quotes '#' and not 'ha/#': the value is checked level by level between slashes
    // and the offending level is named. The row on a wildcard in topic_prefix shows the same.
    row("wildcard in the discovery prefix", 2, QStringLiteral("topic_prefix: plant\nhomeassistant: {discovery_prefix: ha/#}"),
        QStringLiteral("3: key 'homeassistant.discovery_prefix': '#' holds '#', which MQTT topics reserve"));
    row("no topic prefix", 2, QString(), QStringLiteral("1: key 'topic_prefix': missing"));
    row("wildcard in the prefix", 2, QStringLiteral("topic_prefix: plant/#"),
        QStringLiteral("2: key 'topic_prefix': '#' holds '#', which MQTT topics reserve"));
    // Split at the slashes this gives 'plant', an empty level and 'hall'. The whole prefix is
    // quoted, as an empty level alone would show nothing.
    row("empty prefix level", 2, QStringLiteral("topic_prefix: plant//hall"),
        QStringLiteral("2: key 'topic_prefix': 'plant//hall' has an empty level (a leading, trailing or double '/')"));
    row("prefix of system topics", 2, QStringLiteral("topic_prefix: $SYS"),
        QStringLiteral("2: key 'topic_prefix': '$SYS' starts with '$', which is kept for system topics"));
    // A slash separates levels in topic_prefix, but a link name may not hold one.
    row("slash in a link name", 4, QStringLiteral("  - name: line/1"),
        QStringLiteral("4: key 'links[0].name': 'line/1' holds '/', which MQTT topics reserve"));
    row("plus in a link name", 4, QStringLiteral("  - name: line+"),
        QStringLiteral("4: key 'links[0].name': 'line+' holds '+', which MQTT topics reserve"));
    // The doubled backslash puts a backslash and a 0 into the file, and YAML's double quotes turn
    // them into the character NUL. The file itself stays plain text. The message gives the code
    // point because the character could not be shown.
    row("NUL in a link name", 4, QStringLiteral("  - name: \"line\\0\""),
        QStringLiteral("4: key 'links[0].name': the name holds a control character (U+0000)"));
    row("tab in a tag name", 7, tagLine(QStringLiteral("name: \"a\\tb\", device: D, number: 100")),
        QStringLiteral("7: key 'links[0].tags[0].name': the name holds a control character (U+0009)"));
    // Again the escape is decoded by YAML, not by the C++ compiler. U+202E reverses the direction
    // in which the following text is displayed, so a name holding it could look like another one.
    row("direction override in a tag name", 7, tagLine(QStringLiteral("name: \"abc\\u202Edef\", device: D, number: 100")),
        QStringLiteral("7: key 'links[0].tags[0].name': the name holds a format character (a direction mark or an "
                       "invisible one) (U+202E)"));
    row("link named twice", 8,
        tagLine(QStringLiteral("name: run, device: M, number: 8"))
               + QStringLiteral("\n  - name: line1\n    tcp: 127.0.0.1:5021\n    tags: [{name: a, device: D, number: 1}]"),
        QStringLiteral("9: key 'links[1].name': 'line1' is the name of an earlier one; names must differ"));
    row("key given twice", 5, QStringLiteral("    tcp: 127.0.0.1:5020\n    tcp: 127.0.0.1:5021"),
        QStringLiteral("6: key 'links[0].tcp': given twice"));
    row("tcp without a port", 5, QStringLiteral("    tcp: 127.0.0.1"),
        QStringLiteral("5: key 'links[0].tcp': '127.0.0.1' is not HOST:PORT with a port from 1 to 65535 (such as 127.0.0.1:5020)"));
    row("tcp port 0", 5, QStringLiteral("    tcp: 127.0.0.1:0"),
        QStringLiteral("5: key 'links[0].tcp': '127.0.0.1:0' is not HOST:PORT with a port from 1 to 65535 (such as 127.0.0.1:5020)"));
    row("tcp and serial", 5, QStringLiteral("    tcp: 127.0.0.1:5020\n    serial: {device: /dev/ttyS0}"),
        QStringLiteral("6: key 'links[0].serial': give exactly one of tcp (HOST:PORT) and serial ({device: ..., "
                       "baud: ..., framing: 8N1})"));
    row("no link", 5, QString(),
        QStringLiteral("4: key 'links[0]': give exactly one of tcp (HOST:PORT) and serial ({device: ..., "
                       "baud: ..., framing: 8N1})"));
    row("bad framing", 5, QStringLiteral("    serial: {device: /dev/ttyS0, framing: 9N1}"),
        QStringLiteral("5: key 'links[0].serial.framing': '9N1' is not data bits 5-8, parity N, E or O and stop bits "
                       "1, 1.5 or 2 (such as 8N1 or 7E2)"));
    row("serial without device", 5, QStringLiteral("    serial: {baud: 9600}"),
        QStringLiteral("5: key 'links[0].serial.device': missing"));
    row("baud out of range", 5, QStringLiteral("    serial: {device: /dev/ttyS0, baud: 10}"),
        QStringLiteral("5: key 'links[0].serial.baud': '10' is not a whole number from 50 to 4000000"));
    // Older YAML rules read yes as true, but this reader accepts only the two words true and
    // false. Indices in key paths count from 0, so the second tag is tags[1].
    row("writable yes", 8, tagLine(QStringLiteral("name: run, device: M, number: 8, writable: yes")),
        QStringLiteral("8: key 'links[0].tags[1].writable': 'yes' is neither true nor false"));
    row("unknown tag key", 7, tagLine(QStringLiteral("name: speed, device: D, number: 100, pol_ms: 5")),
        QStringLiteral("7: key 'links[0].tags[0].pol_ms': unknown key (known here: name, station, device, number, "
                       "count, format, word_order, poll_ms, publish_every_ms, writable, unit, scale, offset, deadband, "
                       "on, off, payload, bit_value)"));
    row("reply wait", 5, QStringLiteral("    tcp: 127.0.0.1:5020\n    reply_wait: fast"),
        QStringLiteral("6: key 'links[0].reply_wait': 'fast' is not one of prescribed, length"));
    row("retries 11", 5, QStringLiteral("    tcp: 127.0.0.1:5020\n    retries: 11"),
        QStringLiteral("6: key 'links[0].retries': '11' is not a whole number from 0 to 10"));
    // The count of 3 takes the two tag items away with the tags line; left in place they would
    // follow a list that is already closed.
    row("no tags", 6, QStringLiteral("    tags: []"),
        QStringLiteral("6: key 'links[0].tags': must hold at least one item"), 3);
    row("tags not a list", 6, QStringLiteral("    tags: {speed: 1}"),
        QStringLiteral("6: key 'links[0].tags': must be a list, not a mapping"), 3);
    row("tag not a mapping", 7, QStringLiteral("      - speed"),
        QStringLiteral("7: key 'links[0].tags[0]': must be a mapping of keys to values, not a value"));
    row("no links", 3, QStringLiteral("links: []"),
        QStringLiteral("3: key 'links': must hold at least one item"), 6);
    row("broker port", 1, QStringLiteral("broker: {host: 127.0.0.1, port: 70000}"),
        QStringLiteral("1: key 'broker.port': '70000' is not a whole number from 1 to 65535"));
    row("broker key", 1, QStringLiteral("broker: {host: 127.0.0.1, pass: x}"),
        QStringLiteral("1: key 'broker.pass': unknown key (known here: host, port, client_id, username, password, "
                       "password_file, keepalive_s, tls)"));
    row("broker not a mapping", 1, QStringLiteral("broker: 127.0.0.1"),
        QStringLiteral("1: key 'broker': must be a mapping of keys to values, not a value"));
    row("password without user", 1, QStringLiteral("broker: {host: 127.0.0.1, password: x}"),
        QStringLiteral("1: key 'broker.password': a password needs a username"));
    // The expected message is about the pair of keys alone, so neither the content nor the mode of
    // the named file may add a complaint.
    row("password twice", 1,
        QStringLiteral("broker: {host: 127.0.0.1, username: u, password: x, password_file: /etc/hostname}"),
        QStringLiteral("1: key 'broker.password_file': give either password or password_file, not both"));
    row("no password file", 1,
        QStringLiteral("broker: {host: 127.0.0.1, username: u, password_file: /nonexistent/secret}"),
        QStringLiteral("1: key 'broker.password_file': '/nonexistent/secret' is not a file that can be read"));
    // The certificate and CA paths name an existing file on purpose, so the missing key_file is
    // the only mistake. It concerns two keys at once and is reported on the tls block.
    row("certificate without key", 1,
        QStringLiteral("broker: {host: 127.0.0.1, tls: {ca_file: /etc/hostname, cert_file: /etc/hostname}}"),
        QStringLiteral("1: key 'broker.tls': cert_file and key_file go together"));
    row("no CA file", 1, QStringLiteral("broker: {host: 127.0.0.1, tls: {ca_file: /nonexistent/ca.pem}}"),
        QStringLiteral("1: key 'broker.tls.ca_file': '/nonexistent/ca.pem' is not a readable file"));
    row("keepalive", 1, QStringLiteral("broker: {host: 127.0.0.1, keepalive_s: 1}"),
        QStringLiteral("1: key 'broker.keepalive_s': '1' is not a whole number from 5 to 3600"));
    row("stats too often", 2, QStringLiteral("topic_prefix: plant\nstats_every_ms: 10"),
        QStringLiteral("3: key 'stats_every_ms': '10' is not a whole number from 1000 to 86400000"));
    const auto tag7 = [](const char *fields) {
        return tagLine(QStringLiteral("name: speed, device: D, number: 100, ") + QLatin1String(fields));
    };
    const auto tag8 = [](const char *fields) {
        return tagLine(QStringLiteral("name: run, device: M, number: 8, ") + QLatin1String(fields));
    };
    row("scale of zero", 7, tag7("scale: 0"),
        QStringLiteral("7: key 'links[0].tags[0].scale': scale '0' is not a decimal number other than 0"));
    row("scale not a number", 7, tag7("scale: 1/10"),
        QStringLiteral("7: key 'links[0].tags[0].scale': scale '1/10' is not a decimal number other than 0"));
    row("offset not a number", 7, tag7("offset: 0x10"),
        QStringLiteral("7: key 'links[0].tags[0].offset': offset '0x10' is not a decimal number"));
    // Each value is acceptable alone. The scale has 12 decimal places, and the offset, 10 digits
    // long, written over the same 12 places needs 10 + 12 = 22 digits, more than the 18 allowed.
    row("scale and offset too precise together", 7, tag7("scale: 0.000000000001, offset: 1000000000"),
        QStringLiteral("7: key 'links[0].tags[0].scale': scale 0.000000000001 and offset 1000000000 need more than 18 "
                       "digits over their common decimal places"));
    row("scale of a float", 7, tag7("format: float, scale: 2"),
        QStringLiteral("7: key 'links[0].tags[0].scale': only whole-number values are scaled (formats u16, s16, u32, s32)"));
    // This tag gives no format; being on a bit device is enough for scaling to be refused, with
    // the same message as for a float.
    row("offset of a bit", 8, tag8("offset: 1"),
        QStringLiteral("8: key 'links[0].tags[1].offset': only whole-number values are scaled (formats u16, s16, u32, s32)"));
    row("negative deadband", 7, tag7("deadband: -1"),
        QStringLiteral("7: key 'links[0].tags[0].deadband': '-1' is not a number from 0 up"));
    row("deadband of hex", 7, tag7("format: hex, deadband: 1"),
        QStringLiteral("7: key 'links[0].tags[0].deadband': only numbers have a deadband (not bits, hex or bits formats)"));
    row("on word of a word", 7, tag7("on: AN"), QStringLiteral("7: key 'links[0].tags[0].on': only bit devices have it"));
    // The quotes make the value a string in YAML, and it is refused all the same, since the text
    // '1' could not be told from the bit value 1.
    row("on word that is a bit value", 8, tag8("on: '1'"),
        QStringLiteral("8: key 'links[0].tags[1].on': '1' already means a bit value; give a word"));
    // The first word is fine by itself; the clash exists only once off is read, so off is the key
    // named.
    row("on and off the same", 8, tag8("on: X, off: X"),
        QStringLiteral("8: key 'links[0].tags[1].off': on and off are the same word 'X'"));
    // A count of 2 makes the tag an array, and that decides here, although its values are numbers
    // for which a deadband would otherwise be allowed.
    row("deadband of an array", 7, tag7("count: 2, deadband: 1"),
        QStringLiteral("7: key 'links[0].tags[0].deadband': an array has no deadband (any change of it is published)"));
    row("unknown payload form", 2, QStringLiteral("topic_prefix: plant\npayload: bare"),
        QStringLiteral("3: key 'payload': 'bare' is not one of json, value"));
    row("unknown payload form of a tag", 7, tag7("payload: text"),
        QStringLiteral("7: key 'links[0].tags[0].payload': 'text' is not one of json, value"));
    row("unknown bit form", 8, tag8("bit_value: word"),
        QStringLiteral("8: key 'links[0].tags[1].bit_value': 'word' is not one of number, boolean, text"));
    row("YAML syntax", 7, QStringLiteral("      - {name: speed, device: D, number: 100"),
        QStringLiteral("8: not valid YAML: end of map flow not found"));
    row("undefined alias", 7, QStringLiteral("      - *speed"),
        QStringLiteral("7: not valid YAML: the referenced anchor is not defined"));
}

void TestGatewayConfig::mistakes()
{
    QFETCH(int, line);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QFETCH(int, count);
    const QString config = write(edited(line, text, count));
    expectOneLine(config, QStringLiteral("vigorvh-gateway: error: %1:%2").arg(config, expected));
}

// Covers files that are wrong as a whole, which edited lines of kBase cannot express. An expected
// text that ends in a colon and a space is compared as a beginning only, and one that starts with
// a digit carries its own line number.
void TestGatewayConfig::fileMistakes_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("expected");   // after "FILE: "

    QTest::newRow("empty") << QByteArray() << QStringLiteral("the configuration is empty");
    QTest::newRow("only a comment") << QByteArray("# nothing\n") << QStringLiteral("the configuration is empty");
    QTest::newRow("a list") << QByteArray("- a\n- b\n")
        << QStringLiteral("1: must be a mapping of keys to values, not a list");
    // The length is given because the first byte is NUL, which would otherwise end the literal at
    // once and make this the empty case again. The bytes add up to 3 + 1 + 7 + 2 = 13.
    QTest::newRow("binary") << QByteArray("\x00\xff\xfe garbage\x01\x02", 13) << QStringLiteral("1: not valid YAML: ");
    // 2 << 20 is 2097152 bytes, twice the limit. The content is one long comment, so without the
    // limit the answer would be that the configuration is empty.
    QTest::newRow("too large") << QByteArray(2 << 20, '#')
        << QStringLiteral("larger than a configuration file may be (1048576 bytes)");
    // 100000 open brackets would take a parser that calls itself for each level very deep into its
    // stack. The case demands an ordinary error line and exit code 2 instead of a crash.
    QTest::newRow("nested too deep") << QByteArray("a: ") + QByteArray(100000, '[')
        << QStringLiteral("1: not valid YAML: ");
}

// Writes the bytes itself instead of calling write, which takes a QString: the binary row is not
// valid text and would not survive the conversion.
void TestGatewayConfig::fileMistakes()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);
    const QString path = dir_.filePath(QStringLiteral("raw.yaml"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
    // Closing flushes the buffered bytes, which must be on disk before the gateway reads the file.
    file.close();
    const GatewayProcess::Result result = GatewayProcess::run({QStringLiteral("--check"), path});
    QVERIFY(result.finished);
    QCOMPARE(result.exit_code, 2);
    // Must come before first() is called below, which requires a list that is not empty.
    QCOMPARE(result.errLines().size(), 1);
    // Ends in the colon without a space, because what follows differs: a line number comes
    // directly after it, as in FILE:1:, while a message about the whole file is set off by a
    // space.
    const QString prefix = QStringLiteral("vigorvh-gateway: error: %1:").arg(path);
    const QString line = result.errLines().first();
    // The parser's own words after "not valid YAML: " are its own.
    if (expected.endsWith(QLatin1String(": ")))
        QVERIFY2(line.startsWith(prefix + expected), qPrintable(line));
    else
        QCOMPARE(line, prefix + (expected.at(0).isDigit() ? expected : QLatin1Char(' ') + expected));
}

void TestGatewayConfig::checkSummarises()
{
    // speed and speed2 are adjacent: one request; run is a bit of its own.
    const QString config = write(edited(7, tagLine(QStringLiteral("name: speed, device: D, number: 100"))
                                                + QLatin1Char('\n')
                                                + tagLine(QStringLiteral("name: speed2, device: D, number: 101, format: s16"))));
    const GatewayProcess::Result result = GatewayProcess::run({QStringLiteral("--check"), config});
    QCOMPARE(result.exit_code, 0);
    QVERIFY(result.err.isEmpty());
    // The three tags are speed, speed2 and run. Numbers 100 and 101 of device D share one request
    // and the bit needs another, which makes 2. Trimming removes the line end of the output.
    QCOMPARE(QString::fromUtf8(result.out).trimmed(), QStringLiteral("%1: ok: 1 links, 3 tags read in 2 requests").arg(config));
}

void TestGatewayConfig::usage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no config") << QStringList() << QStringLiteral("vigorvh-gateway: give exactly one CONFIG file");
    QTest::newRow("two configs") << QStringList{QStringLiteral("a.yaml"), QStringLiteral("b.yaml")}
                                 << QStringLiteral("vigorvh-gateway: give exactly one CONFIG file");
    // The option appears without its dashes because this is the wording of Qt's own command line
    // parser.
    QTest::newRow("unknown option") << QStringList{QStringLiteral("--fast"), QStringLiteral("a.yaml")}
                                    << QStringLiteral("vigorvh-gateway: Unknown option 'fast'.");
    QTest::newRow("check and once") << QStringList{QStringLiteral("--check"), QStringLiteral("--once"), QStringLiteral("a.yaml")}
                                    << QStringLiteral("vigorvh-gateway: --check and --once exclude each other");
    QTest::newRow("log level") << QStringList{QStringLiteral("--log-level"), QStringLiteral("loud"), QStringLiteral("a.yaml")}
                               << QStringLiteral("vigorvh-gateway: --log-level takes error, warning, info or debug, not 'loud'");
}

void TestGatewayConfig::usage()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);
    const GatewayProcess::Result result = GatewayProcess::run(arguments);
    QCOMPARE(result.exit_code, 2);
    // The extra parentheses are needed: the preprocessor does not group by braces, so the comma in
    // the list would otherwise split it into two macro arguments.
    QCOMPARE(result.errLines(), (QStringList{expected, QStringLiteral("Try 'vigorvh-gateway --help'.")}));
}

void TestGatewayConfig::badConfigConnectsNowhere()
{
    // The broker and the PLC are both listening; a bad tag anywhere keeps the
    // gateway from connecting to either.
    QTcpServer broker;
    QTcpServer plc;
    // Port 0 lets the system choose a free port, so the case cannot collide with a service already
    // running. The real number is known only after listen, so the configuration is put together
    // afterwards.
    QVERIFY(broker.listen(QHostAddress::LocalHost, 0));
    QVERIFY(plc.listen(QHostAddress::LocalHost, 0));
    // The faulty tag comes last, after a valid broker, link and tag, so a gateway that connected
    // while still reading would be caught.
    const QString text = QStringLiteral("broker: {host: 127.0.0.1, port: %1}\ntopic_prefix: plant\nlinks:\n"
                                        "  - name: line1\n    tcp: 127.0.0.1:%2\n    tags:\n"
                                        "      - {name: speed, device: D, number: 100}\n"
                                        "      - {name: bad, device: D, number: 100, format: u8}\n")
                             .arg(broker.serverPort()).arg(plc.serverPort());
    const QString config = write(text);
    // Started without --check, as in normal use; with it the missing connections would prove
    // little.
    const GatewayProcess::Result result = GatewayProcess::run({config});
    QCOMPARE(result.exit_code, 2);
    QCOMPARE(result.errLines().size(), 1);
    // The system completes and queues connections for a listening socket even while this test is
    // not accepting, so one made during the run would still be found here. The 200 ms spent on the
    // first server count for the second too, which is why that one is asked without waiting.
    QVERIFY(!broker.waitForNewConnection(200));
    QVERIFY(!plc.waitForNewConnection(0));
}

// The modes are octal file permissions. Reading by the group is accepted; what decides is the read
// bit for all others, present in 0644 and not in 0640.
void TestGatewayConfig::inlinePassword_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("owner only") << 0600 << true;
    QTest::newRow("group too") << 0640 << true;
    QTest::newRow("everyone") << 0644 << false;
}

void TestGatewayConfig::inlinePassword()
{
    QFETCH(int, mode);
    QFETCH(bool, accepted);
    const QString config = write(edited(1, QStringLiteral("broker: {host: 127.0.0.1, username: u, password: s3cret}")));
    // Turns the octal mode into Qt's flags bit by bit: 0644 & 040 and 0644 & 04 are both nonzero
    // and give group and others the right to read, while 0640 & 04 is 0 and adds nothing. Owner
    // writing is always set, as all three modes contain it.
    QVERIFY(QFile::setPermissions(config, QFileDevice::Permissions(
        (mode & 0400 ? QFileDevice::ReadOwner | QFileDevice::ReadUser : QFileDevice::Permissions())
        | QFileDevice::WriteOwner | QFileDevice::WriteUser
        | (mode & 040 ? QFileDevice::ReadGroup : QFileDevice::Permissions())
        | (mode & 04 ? QFileDevice::ReadOther : QFileDevice::Permissions()))));
    if (accepted) {
        const GatewayProcess::Result result = GatewayProcess::run({QStringLiteral("--check"), config});
        QCOMPARE(result.exit_code, 0);
        QVERIFY(result.err.isEmpty());
        return;
    }
    // The path placeholder occurs twice, and a single arg call fills both, so the suggested chmod
    // command can be used as printed.
    expectOneLine(config, QStringLiteral("vigorvh-gateway: error: %1:1: key 'broker.password': the password stands in a file every "
                                         "user can read (mode 0644); move it to a password_file or the variable "
                                         "VIGORVH_MQTT_PASSWORD, or chmod 600 %1").arg(config));
    // Nowhere in what the gateway says.
    const GatewayProcess::Result result = GatewayProcess::run({QStringLiteral("--check"), config});
    // The helper keeps its result to itself, hence the second run. It has already required
    // standard output to be empty, so standard error is the only place left to look.
    QVERIFY(!result.err.contains("s3cret"));
}

void TestGatewayConfig::passwordFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("world_readable");
    QTest::addColumn<QString>("expected");   // empty: accepted
    QTest::newRow("private") << QByteArray("s3cret\n") << false << QString();
    // Only the first line of the file counts as the password, so a line after it is no mistake,
    // nor is the CRLF that ends it.
    QTest::newRow("CRLF") << QByteArray("s3cret\r\nmore\n") << false << QString();
    QTest::newRow("everyone may read it") << QByteArray("s3cret\n") << true
        << QStringLiteral("'%1' is readable by every user (mode 0644); make it private: chmod 600 %1");
    // The file is not empty, having one line end, but its first line is, and that is what counts.
    QTest::newRow("empty") << QByteArray("\n") << false << QStringLiteral("'%1' holds no password on its first line");
    // 5000 bytes without any line end, above the limit of 4096.
    QTest::newRow("too large") << QByteArray(5000, 'x') << false
        << QStringLiteral("'%1' is larger than a password file (4096 bytes at most)");
}

void TestGatewayConfig::passwordFile()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, world_readable);
    QFETCH(QString, expected);
    const QString secret = dir_.filePath(QStringLiteral("secret"));
    QFile file(secret);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
    file.close();
    QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                                           | QFileDevice::WriteUser;
    // Group and others may then read on top of the owner's 0600, giving the 0644 that the expected
    // message quotes.
    if (world_readable)
        permissions |= QFileDevice::ReadGroup | QFileDevice::ReadOther;
    // Set for every row, not only the readable one: the file is reused, and the row after it would
    // otherwise inherit 0644 and fail for the wrong reason.
    QVERIFY(QFile::setPermissions(secret, permissions));
    // The configuration holds only the path of the password file and no password, so its own mode
    // does not matter here.
    const QString config = write(edited(1, QStringLiteral("broker: {host: 127.0.0.1, username: u, password_file: %1}").arg(secret)));
    if (expected.isEmpty()) {
        const GatewayProcess::Result result = GatewayProcess::run({QStringLiteral("--check"), config});
        QCOMPARE(result.exit_code, 0);
        QVERIFY(result.err.isEmpty());
        return;
    }
    // The inner arg puts the secret's path into the row's text first, at each of its places. The
    // outer one then inserts the finished message in a single pass with the configuration's path,
    // so neither path is searched for placeholders again.
    expectOneLine(config, QStringLiteral("vigorvh-gateway: error: %1:1: key 'broker.password_file': %2").arg(config, expected.arg(secret)));
}

void TestGatewayConfig::passwordInTheClearIsWarnedOf()
{
    // A password to a broker on another machine without TLS: allowed, but said.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Added to a copy of the current environment that is handed to the gateway alone; this process
    // and the other cases never see the variable.
    environment.insert(QStringLiteral("VIGORVH_MQTT_PASSWORD"), QStringLiteral("s3cret"));
    const QString config = write(edited(1, QStringLiteral("broker: {host: 192.0.2.7, username: u}")));
    // The second argument is spelled out only because the environment comes after it.
    const GatewayProcess::Result result = GatewayProcess::run({QStringLiteral("--check"), config}, 30000, environment);
    QCOMPARE(result.exit_code, 0);
    // A warning, so the exit code stays 0, and it is attached to the host key because the
    // destination is what makes the password travel unprotected.
    QCOMPARE(result.errLines(), QStringList{QStringLiteral("vigorvh-gateway: warning: %1:1: key 'broker.host': the password "
                                                           "goes to 192.0.2.7 in the clear; give the broker a tls "
                                                           "block").arg(config)});
    // On the loopback, or with TLS, or without a password: nothing to say.
    for (const QString &broker : {QStringLiteral("broker: {host: 127.0.0.1, username: u}"),
                                  QStringLiteral("broker: {host: 192.0.2.7, username: u, tls: {ca_file: /etc/hostname}}"),
                                  QStringLiteral("broker: {host: 192.0.2.7}")}) {
        // The password variable is still set in all three runs. In the last one there is no
        // username, and the variable alone must not cause the warning.
        const GatewayProcess::Result quiet = GatewayProcess::run({QStringLiteral("--check"), write(edited(1, broker))},
                                                                 30000, environment);
        QCOMPARE(quiet.exit_code, 0);
        QVERIFY2(quiet.err.isEmpty(), quiet.err.constData());
    }
}

namespace {
// The keys vigorvh-gateway(5) names, by section ("" for the top, "broker",
// "links[].tags[]", ...), in the page's order.
QMap<QString, QStringList> pageKeys()
{
    QMap<QString, QStringList> keys;
    // The path is a macro that must be defined as a string literal when this is compiled. If the
    // page cannot be opened the map stays empty, which the calling test treats as a failure.
    QFile page(QStringLiteral(VIGORVH_CONFIG_PAGE));
    if (!page.open(QIODevice::ReadOnly))
        return keys;
    const QStringList lines = QString::fromUtf8(page.readAll()).split(QLatin1Char('\n'));
    // Starts at 1 because each step also looks at the line before.
    for (int i = 1; i < lines.size(); ++i) {
        // A key's entry is a .TP line directly followed by a .B line. Bold text elsewhere in the
        // page lacks the .TP before it and is passed over, so keys must be set in exactly this
        // form to be found.
        if (lines.at(i - 1) != QLatin1String(".TP") || !lines.at(i).startsWith(QLatin1String(".B ")))
            continue;
        // Drops the three characters of the .B macro and its space, then turns the page's escaped
        // minus back into a plain one.
        const QString path = lines.at(i).mid(3).replace(QLatin1String("\\-"), QLatin1String("-"));
        if (path.startsWith(QLatin1Char('/')))
            continue;   // FILES
        // The last dot divides section from key: links[].tags[].name gives links[].tags[] and
        // name. A top-level key has no dot, so the index is -1, the section is the empty string
        // and mid(0) keeps the whole word.
        const int dot = path.lastIndexOf(QLatin1Char('.'));
        // The first key of a section creates its list. Keys stay in page order within a section,
        // while the map sorts the sections themselves.
        keys[dot < 0 ? QString() : path.left(dot)] << path.mid(dot + 1);
    }
    return keys;
}
} // namespace

// The unknown key is called zz in every row because the pattern in the test looks for that name.
// The section column must be spelled as pageKeys spells it, with [] for list items.
void TestGatewayConfig::manualPageNamesEveryKey_data()
{
    // An unknown key in each section: the reader's mistake lists the keys it
    // knows there.
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("config");
    const QString tags = QStringLiteral("    tags: [{name: t, device: D, number: 1}]\n");
    // Stops before the connection, so that each row can add tcp or serial, of which a link takes
    // exactly one.
    const QString link = QStringLiteral("topic_prefix: p\nlinks:\n  - name: a\n");
    QTest::newRow("top") << QString() << QStringLiteral("zz: 1\n") + link + QStringLiteral("    tcp: 127.0.0.1:1\n") + tags;
    QTest::newRow("broker") << QStringLiteral("broker") << QStringLiteral("broker: {zz: 1}\n") + link
                                                               + QStringLiteral("    tcp: 127.0.0.1:1\n") + tags;
    QTest::newRow("tls") << QStringLiteral("broker.tls") << QStringLiteral("broker: {tls: {zz: 1}}\n") + link
                                                               + QStringLiteral("    tcp: 127.0.0.1:1\n") + tags;
    QTest::newRow("link") << QStringLiteral("links[]") << link + QStringLiteral("    tcp: 127.0.0.1:1\n    zz: 1\n") + tags;
    // Takes serial in place of tcp, since giving both would be a mistake of its own.
    QTest::newRow("serial") << QStringLiteral("links[].serial")
                            << link + QStringLiteral("    serial: {device: /dev/null, zz: 1}\n") + tags;
    QTest::newRow("http") << QStringLiteral("http") << QStringLiteral("http: {listen: '127.0.0.1:8080', zz: 1}\n") + link
                                                       + QStringLiteral("    tcp: 127.0.0.1:1\n") + tags;
    // Has its own tags line instead of the shared one, because the unknown key must stand inside
    // the tag.
    QTest::newRow("tag") << QStringLiteral("links[].tags[]")
                         << link + QStringLiteral("    tcp: 127.0.0.1:1\n    tags: [{name: t, device: D, number: 1, zz: 1}]\n");
    QTest::newRow("sparkplug") << QStringLiteral("sparkplug")
                               << QStringLiteral("sparkplug: {group_id: g, edge_node_id: n, zz: 1}\n") + link
                                      + QStringLiteral("    tcp: 127.0.0.1:1\n") + tags;
    QTest::newRow("homeassistant") << QStringLiteral("homeassistant")
                                   << QStringLiteral("homeassistant: {zz: 1}\n") + link
                                          + QStringLiteral("    tcp: 127.0.0.1:1\n") + tags;
    QTest::newRow("store") << QStringLiteral("store") << QStringLiteral("store: {zz: 1}\n") + link
                                                         + QStringLiteral("    tcp: 127.0.0.1:1\n") + tags;
}

void TestGatewayConfig::manualPageNamesEveryKey()
{
    QFETCH(QString, section);
    QFETCH(QString, config);
    const QMap<QString, QStringList> page = pageKeys();
    // An unreadable page or one without recognised entries stops here with its path, before its
    // keys are compared.
    QVERIFY2(!page.isEmpty(), VIGORVH_CONFIG_PAGE);
    const GatewayProcess::Result result = GatewayProcess::run({QStringLiteral("--check"), write(config)});
    QCOMPARE(result.exit_code, 2);
    // Matches the end of the key's path, so 'zz' and 'broker.tls.zz' are both found. The greedy
    // group runs to the closing parenthesis at the end of the line and captures the whole list.
    const QRegularExpression known(QStringLiteral("zz': unknown key \\(known here: (.*)\\)$"));
    QStringList reader;
    // Lines that do not match are skipped, so another complaint beside the unknown key does no
    // harm.
    for (const QString &line : result.errLines()) {
        const QRegularExpressionMatch match = known.match(line);
        if (match.hasMatch())
            reader = match.captured(1).split(QStringLiteral(", "));
    }
    QVERIFY2(!reader.isEmpty(), result.err.constData());
    // Compares order as well as names, so the page must list a section's keys in the order the
    // reader gives them. A section absent from the page yields an empty list and fails, as reader
    // is known to hold something.
    QCOMPARE(page.value(section), reader);
    // And the page has no section the reader lacks.
    QCOMPARE(page.keys(), (QStringList{QString(), QStringLiteral("broker"), QStringLiteral("broker.tls"),
                                       QStringLiteral("homeassistant"), QStringLiteral("http"), QStringLiteral("links[]"),
                                       QStringLiteral("links[].serial"), QStringLiteral("links[].tags[]"),
                                       QStringLiteral("sparkplug"), QStringLiteral("store")}));
}

// Creates a QCoreApplication and no graphical one, so the tests run on machines without a display.
QTEST_GUILESS_MAIN(TestGatewayConfig)
#include "tst_gateway_config.moc"
