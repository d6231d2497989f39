// The gateway's log as an operator reads it: every line with its severity,
// a time stamp on a terminal or in a file, journald's priority prefix under
// systemd, --log-level choosing how much, and at debug each poll and write.
#include <QRegularExpression>
#include <QtTest>

#include <csignal>

#include "GatewayRig.h"

namespace {
constexpr int kWaitMs = GatewayRig::kWaitMs;

const QRegularExpression kPlainLine(QStringLiteral(
    "^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}(Z|[+-]\\d\\d:\\d\\d) vigorvh-gateway: "
    "(error|warning|info|debug): \\S"));

// The lines that start with start.
QStringList starting(const QStringList &lines, const QString &start)
{
    QStringList found;
    for (const QString &line : lines) {
        if (line.startsWith(start))
            found << line;
    }
    return found;
}
} // namespace

class TestGatewayLog : public QObject
{
    Q_OBJECT

private slots:
    void levels_data();
    void levels();
    void journalPriorities();
    void debugShowsWrites();

private:
    // --once over GatewayRig::twoLinks() with line2's PLC missing.
    GatewayProcess::Result runOnce(GatewayRig &rig, const QStringList &options,
                                   GatewayProcess::ErrorStream stream = GatewayProcess::Plain);
};

GatewayProcess::Result TestGatewayLog::runOnce(GatewayRig &rig, const QStringList &options,
                                               GatewayProcess::ErrorStream stream)
{
    if (!rig.startBroker() || !rig.startEmulator() || !rig.startEmulator() || !rig.emulator(1).stop(SIGTERM))
        return GatewayProcess::Result();
    if (!rig.startGateway(rig.writeConfig(GatewayRig::twoLinks()), QStringList{QStringLiteral("--once")} + options,
                          QProcessEnvironment(), stream))
        return GatewayProcess::Result();
    return rig.gateway().finish(kWaitMs);
}

void TestGatewayLog::levels_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("levels");   // the levels that may appear
    QTest::addColumn<bool>("polls");           // a line for each poll
    const QStringList all{QStringLiteral("error"), QStringLiteral("warning"), QStringLiteral("info"), QStringLiteral("debug")};
    QTest::newRow("error") << QStringList{QStringLiteral("--log-level"), QStringLiteral("error")} << QStringList(all.mid(0, 1)) << false;
    QTest::newRow("warning") << QStringList{QStringLiteral("--log-level"), QStringLiteral("warning")} << QStringList(all.mid(0, 2)) << false;
    QTest::newRow("default") << QStringList() << QStringList(all.mid(0, 3)) << false;
    QTest::newRow("info") << QStringList{QStringLiteral("--log-level=info")} << QStringList(all.mid(0, 3)) << false;
    QTest::newRow("debug") << QStringList{QStringLiteral("--log-level"), QStringLiteral("debug")} << all << true;
    QTest::newRow("-v") << QStringList{QStringLiteral("-v")} << all << true;
}

void TestGatewayLog::levels()
{
    QFETCH(QStringList, options);
    QFETCH(QStringList, levels);
    QFETCH(bool, polls);
    GatewayRig rig;
    const GatewayProcess::Result result = runOnce(rig, options);
    QVERIFY(result.finished);
    QCOMPARE(result.exit_code, 1);
    for (const QString &line : result.rawErrLines()) {
        const QRegularExpressionMatch match = kPlainLine.match(line);
        QVERIFY2(match.hasMatch(), qPrintable(line));
        QVERIFY2(levels.contains(match.captured(2)), qPrintable(line));
    }
    const QStringList lines = result.errLines();
    const auto count = [&lines](const QString &start) { return starting(lines, start).size(); };
    const bool warning = levels.contains(QLatin1String("warning"));
    const bool info = levels.contains(QLatin1String("info"));
    QCOMPARE(count(QStringLiteral("vigorvh-gateway: warning: line2: link-down: cannot connect to 127.0.0.1:%1")
                       .arg(rig.emulatorPort(1))), warning ? 1 : 0);
    QCOMPARE(count(QStringLiteral("vigorvh-gateway: info: broker: connected to 127.0.0.1:%1").arg(rig.broker().port())),
             info ? 1 : 0);
    QCOMPARE(count(QStringLiteral("vigorvh-gateway: info: line1: online (tcp 127.0.0.1:%1)").arg(rig.emulatorPort(0))),
             info ? 1 : 0);
    QCOMPARE(count(QStringLiteral("vigorvh-gateway: info: line1: stopped")), info ? 1 : 0);
    // a and b are read in one request, run in another: one line each.
    QCOMPARE(count(QStringLiteral("vigorvh-gateway: debug: line1: poll 1:D100 (2 words) for a, b: Status_Ok in ")),
             polls ? 1 : 0);
    QCOMPARE(count(QStringLiteral("vigorvh-gateway: debug: line1: poll 1:M8 (1 bit) for run: Status_Ok in ")),
             polls ? 1 : 0);
    if (!info)
        QVERIFY2(lines.size() == (warning ? 1 : 0), result.err.constData());
}

void TestGatewayLog::journalPriorities()
{
    // Under journald: the syslog priority first, no time stamp nor name
    // (the journal has both), one line per event.
    GatewayRig rig;
    const GatewayProcess::Result result = runOnce(rig, {}, GatewayProcess::AsJournal);
    QVERIFY(result.finished);
    QCOMPARE(result.exit_code, 1);
    const QStringList lines = result.rawErrLines();
    for (const QString &line : lines)
        QVERIFY2(QRegularExpression(QStringLiteral("^<[3-7]>\\S")).match(line).hasMatch(), qPrintable(line));
    QVERIFY2(lines.contains(QStringLiteral("<6>broker: connected to 127.0.0.1:%1").arg(rig.broker().port())),
             result.err.constData());
    QVERIFY2(lines.contains(QStringLiteral("<6>line1: online (tcp 127.0.0.1:%1)").arg(rig.emulatorPort(0))),
             result.err.constData());
    QCOMPARE(starting(lines, QStringLiteral("<4>line2: link-down: cannot connect to 127.0.0.1:%1").arg(rig.emulatorPort(1))).size(), 1);

    // A mistake in the configuration is an error.
    QTemporaryDir dir;
    const QString config = GatewayProcess::writeConfig(dir, QStringLiteral("bad.yaml"),
                                                       QStringLiteral("topic_prefix: plant\nlinks: 3\n"));
    GatewayProcess check({QStringLiteral("--check"), config}, QProcessEnvironment(), GatewayProcess::AsJournal);
    const GatewayProcess::Result checked = check.finish(kWaitMs);
    QCOMPARE(checked.exit_code, 2);
    QCOMPARE(checked.rawErrLines(), QStringList{QStringLiteral("<3>%1:2: key 'links': must be a list, not a value").arg(config)});
}

void TestGatewayLog::debugShowsWrites()
{
    GatewayRig rig;
    QVERIFY(rig.startBroker());
    QVERIFY(rig.startEmulator());
    QVERIFY(rig.startEmulator());
    QVERIFY(rig.connectProbe());
    QVERIFY(rig.startGateway(rig.writeConfig(GatewayRig::twoLinks()), {QStringLiteral("-v")}));
    // A value on the broker: the gateway's subscriptions went before it.
    QVERIFY(rig.waitForJson(QStringLiteral("plant/line1/run"), QStringLiteral("status"), QStringLiteral("Status_Ok")));
    QVERIFY(rig.probe().publish(QStringLiteral("plant/line1/run/set"), "1"));
    QVERIFY(rig.gateway().waitForLog(QStringLiteral("vigorvh-gateway: debug: line1: write run = 1 (1:M8): Status_Ok in "),
                                     kWaitMs));
    QCOMPARE(rig.stopGateway(), 0);
}

QTEST_GUILESS_MAIN(TestGatewayLog)
#include "tst_gateway_log.moc"
