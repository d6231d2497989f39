// The gateway's console page in a real Chromium (Debian's), driven by
// puppeteer-core from npm, which this test installs into its build folder:
// against two gateways (one asking for a password and taking writes, one
// read-only), a broker and two emulated PLCs. The browser side is
// console/console_check.js; this side starts everything, does what it
// asks for (a PLC killed), and checks that the page's write reached the
// PLC. A missing Node.js, npm or Chromium fails the test: it never passes
// by skipping.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <csignal>
#include <memory>

#include "GatewayRig.h"
#include "HttpProbe.h"

namespace {
// The rig's own limit is reused, so a wait written here is no shorter than the ones inside
// GatewayRig.
constexpr int kWaitMs = GatewayRig::kWaitMs;
// Passed to waitForFinished in place of QProcess's default of 30 seconds, which a first download
// over a slow line can exceed.
constexpr int kNpmBudgetMs = 180000;
constexpr int kBrowserBudgetMs = 150000;
const char kPuppeteer[] = "puppeteer-core@24.43.1";
const QString kPassword = QStringLiteral("console-test-password");

// Both gateway configs append this text, so it comes last, after their top-level keys. Tag names
// are unique within a link, and the page is told them as link/tag, such as line1/run. Of the four,
// run alone is writable. The {port0} and {port1} marks are still in the returned text.
QString links(const QString &prefix_unused = QString())
{
    Q_UNUSED(prefix_unused)
    return QStringLiteral(
        "links:\n"
        "  - name: line1\n    tcp: 127.0.0.1:{port0}\n    timeout_ms: 300\n    tags:\n"
        "      - {name: speed, device: D, number: 100, poll_ms: 100, unit: rpm}\n"
        "      - {name: run, device: M, number: 8, poll_ms: 100, writable: true}\n"
        "  - name: line2\n    tcp: 127.0.0.1:{port1}\n    timeout_ms: 300\n    tags:\n"
        "      - {name: level, device: D, number: 0, format: float, poll_ms: 200, unit: m}\n"
        "      - {name: alarm, device: M, number: 0, poll_ms: 200}\n");
}

// Asks /readyz until it answers 200; any other outcome, such as a gateway not yet listening, just
// leads to another try. The deadline is looked at between requests, so a slow request can end
// after it. Pass an empty auth for a gateway without a password.
bool waitForReady(quint16 port, const QByteArray &auth)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < kWaitMs) {
        if (HttpProbe::get(port, "/readyz", auth).status == 200)
            return true;
        QTest::qWait(100);
    }
    return false;
}
} // namespace

// Qt Test runs initTestCase first, and a failure there keeps consoleInChromium from running, so
// the test can rely on the three paths being filled in.
class TestGatewayConsole : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void consoleInChromium();

private:
    QString node_;
    QString chromium_;
    QString modules_;
};

void TestGatewayConsole::initTestCase()
{
    node_ = QStandardPaths::findExecutable(QStringLiteral("node"));
    const QString npm = QStandardPaths::findExecutable(QStringLiteral("npm"));
    chromium_ = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    QVERIFY2(!node_.isEmpty() && !npm.isEmpty(), "node and npm are needed (scripts/test installs them)");
    QVERIFY2(!chromium_.isEmpty(), "Debian's chromium is needed (scripts/test installs it)");

    // puppeteer-core in the build folder, once; it never downloads a browser.
    const QString prefix = QStringLiteral(VIGORVH_CONSOLE_NODE_DIR);
    modules_ = prefix + QStringLiteral("/node_modules");
    // The package's own package.json marks a finished install, so later runs in the same build
    // folder need no network. Its presence is what counts here, not the version inside it.
    if (!QFile::exists(modules_ + QStringLiteral("/puppeteer-core/package.json"))) {
        QDir().mkpath(prefix);
        QProcess install;
        // With stderr merged into stdout, the readAll below shows npm's error text when the
        // install fails.
        install.setProcessChannelMode(QProcess::MergedChannels);
        // setProcessEnvironment replaces the whole environment, so the system's is copied first;
        // with the one variable alone npm would start without PATH or HOME.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PUPPETEER_SKIP_DOWNLOAD"), QStringLiteral("1"));
        install.setProcessEnvironment(environment);
        install.start(npm, {QStringLiteral("install"), QStringLiteral("--prefix"), prefix, QStringLiteral("--no-audit"),
                            QStringLiteral("--no-fund"), QStringLiteral("--ignore-scripts"), QLatin1String(kPuppeteer)});
        QVERIFY(install.waitForStarted());
        QVERIFY2(install.waitForFinished(kNpmBudgetMs), "npm install took too long");
        QVERIFY2(install.exitCode() == 0, install.readAll().constData());
    }
    // Checked after an install too, since an exit code of 0 does not prove that the package landed
    // in the folder the script will load it from.
    QVERIFY(QFile::exists(modules_ + QStringLiteral("/puppeteer-core/package.json")));
}

void TestGatewayConsole::consoleInChromium()
{
    GatewayRig rig;
    QVERIFY(rig.startBroker());
    // The order of the two starts matters: emulator 0 serves line1 and emulator 1 line2. D100 lies
    // at 0x1C00 + 2 * 100 = 0x1CC8, and its bytes 34 12, low byte first, make 0x1234, so speed
    // reads 4660.
    QVERIFY(rig.startEmulator({QStringLiteral("--set"), QStringLiteral("1:0x1CC8=3412")}));
    QVERIFY(rig.startEmulator({QStringLiteral("--set"), QStringLiteral("1:0x1C00=00002040")}));   // 2.5

    // The console that asks for a password and takes writes...
    const QString password_file = rig.path(QStringLiteral("console.password"));
    QFile password(password_file);
    QVERIFY(password.open(QIODevice::WriteOnly));
    // The permissions are narrowed while the file is still empty, so the password is not written
    // under wider ones. The close below flushes it, which has to happen before the gateway starts
    // and reads the file.
    QVERIFY(password.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    password.write(kPassword.toUtf8() + '\n');
    password.close();
    const quint16 port = MosquittoBroker::freePort();
    // The arg calls bind before the +, so they fill in the port and the password file here and
    // leave the appended links text alone.
    QVERIFY(rig.startGateway(rig.writeConfig(QStringLiteral("topic_prefix: plant\nhttp: {listen: 127.0.0.1:%1, "
                                                            "password_file: %2}\n").arg(port).arg(password_file) + links())));
    const QByteArray auth = HttpProbe::basicAuth(QStringLiteral("admin"), kPassword);
    QVERIFY(waitForReady(port, auth));
    const QByteArray session = HttpProbe::get(port, "/api/v1/session", auth).body;
    // This token belongs to the session opened by this side, not to the browser's, and goes to the
    // script as csrf_of_other. A body that is not JSON, or one without the key, gives an empty
    // string, which the next check catches.
    const QString csrf = QJsonDocument::fromJson(session).object().value(QLatin1String("csrf_token")).toString();
    QVERIFY(!csrf.isEmpty());

    // ... and a read-only one on the same PLCs, as a second client of each.
    const quint16 plain_port = MosquittoBroker::freePort();
    QString plain_config = rig.writeConfig(QStringLiteral("topic_prefix: plain\nhttp: {listen: 127.0.0.1:%1}\n")
                                               .arg(plain_port) + links(), QStringLiteral("plain.yaml"));
    QFile plain_file(plain_config);
    QVERIFY(plain_file.open(QIODevice::ReadWrite));
    // An MQTT broker drops a connected client when another arrives with the same client id, so two
    // gateways on one broker need different ones.
    QByteArray text = plain_file.readAll().replace("client_id: test-gateway", "client_id: plain-gateway");
    // After readAll the position is at the end of the file; shrinking it to 0 also moves the
    // position back, so the new text starts at the first byte.
    plain_file.resize(0);
    plain_file.write(text);
    plain_file.close();
    // Started directly rather than through the rig, so rig.stopGateway does not cover it and it is
    // stopped separately at the end.
    GatewayProcess plain({plain_config});
    QVERIFY(plain.started());
    QVERIFY(waitForReady(plain_port, QByteArray()));

    const QString screenshots = QStringLiteral(VIGORVH_CONSOLE_SCREENSHOT_DIR);
    QDir().mkpath(screenshots);
    const QJsonObject arguments{
        {QStringLiteral("modules"), modules_},
        {QStringLiteral("chromium"), chromium_},
        {QStringLiteral("url"), QStringLiteral("http://127.0.0.1:%1/").arg(port)},
        {QStringLiteral("readonly_url"), QStringLiteral("http://127.0.0.1:%1/").arg(plain_port)},
        {QStringLiteral("user"), QStringLiteral("admin")},
        {QStringLiteral("password"), kPassword},
        {QStringLiteral("csrf_of_other"), csrf},
        {QStringLiteral("emulator_port"), int(rig.emulatorPort(0))},
        {QStringLiteral("screenshots"), screenshots},
        {QStringLiteral("links"), QJsonArray{QStringLiteral("line1"), QStringLiteral("line2")}},
        {QStringLiteral("tags"), QJsonArray{QStringLiteral("line1/speed"), QStringLiteral("line1/run"),
                                            QStringLiteral("line2/level"), QStringLiteral("line2/alarm")}},
        {QStringLiteral("writable"), QJsonArray{QStringLiteral("line1/run")}},
    };
    QProcess browser;
    // Stdout carries one JSON object per line, so stderr is kept apart from it and serves as the
    // message when no check arrives.
    browser.setProcessChannelMode(QProcess::SeparateChannels);
    browser.start(node_, {QStringLiteral(VIGORVH_CONSOLE_CHECK_SCRIPT),
                          QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact))});
    QVERIFY(browser.waitForStarted());
    QList<QJsonObject> checks;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < kBrowserBudgetMs) {
        // waitForReadyRead returns false both after 500 ms of silence and when the script has
        // ended, so the state tells the two apart. A silent but running script goes round again
        // until the budget is spent.
        if (!browser.canReadLine() && !browser.waitForReadyRead(500) && browser.state() != QProcess::Running)
            break;
        while (browser.canReadLine()) {
            // A line that is not a JSON object parses to an empty one and matches none of the
            // branches, so stray output is ignored.
            const QJsonObject line = QJsonDocument::fromJson(browser.readLine()).object();
            if (line.value(QLatin1String("step")) == QLatin1String("kill-line2")) {
                QVERIFY(rig.emulator(1).stop(SIGKILL));
                // The answer goes out after the emulator has stopped, so the script does not look
                // for the lost link too early. The text is only queued here; the next
                // waitForReadyRead passes it on.
                browser.write("done\n");
            } else if (line.contains(QLatin1String("figure"))) {
                qInfo("%s", QJsonDocument(line).toJson(QJsonDocument::Compact).constData());
            } else if (line.contains(QLatin1String("check"))) {
                checks << line;
            }
        }
    }
    if (browser.state() == QProcess::Running) {
        browser.kill();
        browser.waitForFinished(5000);
    }
    const QByteArray errors = browser.readAllStandardError();
    QVERIFY2(!checks.isEmpty(), errors.constData());
    // All results are printed before any is verified, because the first failing QVERIFY2 leaves
    // the function and would hide the rest.
    for (const QJsonObject &check : checks) {
        const QString line = check.value(QLatin1String("check")).toString() + QStringLiteral(": ")
                             + check.value(QLatin1String("detail")).toString();
        qInfo("%s %s", check.value(QLatin1String("ok")).toBool() ? "ok  " : "FAIL", qPrintable(line));
    }
    for (const QJsonObject &check : checks)
        QVERIFY2(check.value(QLatin1String("ok")).toBool(), qPrintable(check.value(QLatin1String("check")).toString()
                                                                        + QStringLiteral(": ") + check.value(QLatin1String("detail")).toString()));
    // Catches a script that ended early with nothing but passed checks. The number has to follow
    // when a check is added to or removed from the script.
    QCOMPARE(checks.size(), 15);
    QCOMPARE(browser.exitCode(), 0);

    // The page's write reached the PLC: M8 is bit 0 of the byte at 0x0081.
    plain.signal(SIGTERM);
    QCOMPARE(plain.finish(kWaitMs).exit_code, 0);
    QCOMPARE(rig.stopGateway(), 0);
    const QByteArray byte = rig.stopEmulatorAndRead(0, 1, 0x0081, 1);
    // Comes before at(0), which must not be called on an empty array.
    QCOMPARE(byte.size(), 1);
    // The mask leaves out the other seven bits of the byte, which hold M9 to M15.
    QCOMPARE(int(byte.at(0)) & 1, 1);
    QVERIFY(QFile::exists(screenshots + QStringLiteral("/console-1280x800.png")));
    QVERIFY(QFile::exists(screenshots + QStringLiteral("/console-390x844.png")));
}

QTEST_GUILESS_MAIN(TestGatewayConsole)
#include "tst_gateway_console.moc"
