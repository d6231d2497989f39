// A link that goes away under vhctl, over TCP and a pseudo-terminal against
// the emulator: the loss is reported once as what it was (never as a
// time-out), the polls in between say the link is down, and a watch resumes
// by itself when the PLC is back on the same port or path. Also a peer that
// closes mid-reply or resets, --reconnect 0, and one-shot commands in a shell.
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include "FarEnd.h"
#include "PtyPair.h"
#include "ScriptedPeer.h"
#include "VhctlProcess.h"

class TestVhctlRecovery : public QObject
{
    Q_OBJECT

private slots:
    void watchResumesWhenThePlcIsBack_data();
    void watchResumesWhenThePlcIsBack();
    void peerClosingMidReplyIsNoTimeout_data();
    void peerClosingMidReplyIsNoTimeout();
    void peerResetIsNamed();
    void noReconnectEndsTheWatch();
    void acceptAndCloseIsNotStormed();
    void shellReopensForTheNextCommand_data();
    void shellReopensForTheNextCommand();
};

namespace {
QStringList words(const char *text)
{
    return QString::fromLatin1(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

void addLinkRows()
{
    QTest::addColumn<bool>("pty");
    QTest::newRow("tcp") << false;
    QTest::newRow("pty") << true;
}

// How each link says that its far end went away.
QStringList lossReasons(bool pty)
{
    if (pty)
        return {QStringLiteral("serial device vanished")};
    // A peer that dies with a request unread in its socket resets the connection.
    return {QStringLiteral("connection closed by peer"), QStringLiteral("connection reset by peer")};
}

QString linkName(const FarEnd &far, bool pty)
{
    const QStringList link = far.link();
    return pty ? QStringLiteral("serial %1 %2 8N1").arg(link.at(1)).arg(FarEnd::kBaud)
               : QStringLiteral("tcp %1").arg(link.at(1));
}
} // namespace

void TestVhctlRecovery::watchResumesWhenThePlcIsBack_data()
{
    addLinkRows();
}

void TestVhctlRecovery::watchResumesWhenThePlcIsBack()
{
    QFETCH(bool, pty);
    FarEnd far(pty, words("--set 1:0x1400=2A00"));   // T0 = 42
    QVERIFY(far.start());
    VhctlProcess vhctl(far.link() + words("--timeout 3000 --reconnect 100 --json watch T 0 --interval 100"));
    QVERIFY(vhctl.started());
    QVERIFY(vhctl.waitForOutput("\"values\":[42]", 20000));
    QVERIFY(far.kill());
    QVERIFY(vhctl.waitForOutput("\"status_name\":\"Link_Unavailable\"", 20000));
    QVERIFY(far.restart(words("--set 1:0x1400=2B00")));   // the PLC is back, T0 = 43
    QVERIFY(vhctl.waitForOutput("\"values\":[43]", 60000));
    vhctl.interrupt();
    const VhctlProcess::Result result = vhctl.finish(20000);
    QCOMPARE(result.exit_code, 0);

    // Reported once each: the loss as what it was, and the return.
    const QStringList errors = result.errLines();
    QCOMPARE(errors.size(), 2);
    const QString lost_prefix = QStringLiteral("vhctl: %1: ").arg(linkName(far, pty));
    QVERIFY2(errors.at(0).startsWith(lost_prefix), qPrintable(errors.at(0)));
    const QString reason = errors.at(0).mid(lost_prefix.size()).section(QLatin1Char(';'), 0, 0);
    QVERIFY2(lossReasons(pty).contains(reason), qPrintable(errors.at(0)));
    QVERIFY(errors.at(0).endsWith(QLatin1String("; reconnecting (first try in 100 ms, --reconnect)")));
    QVERIFY2(errors.at(1).startsWith(lost_prefix + QLatin1String("connected again (attempt ")), qPrintable(errors.at(1)));

    // The polls: good, then down (never a time-out), then good again; the events in between.
    QString phase = QStringLiteral("up");
    int lost_events = 0, restored_events = 0, down_polls = 0;
    for (const QJsonObject &record : result.records()) {
        const QString event = record.value("event").toString();
        if (event == QLatin1String("link_lost")) {
            ++lost_events;
            QCOMPARE(record.value("reason").toString(), reason);
            continue;
        }
        if (event == QLatin1String("link_restored")) {
            ++restored_events;
            phase = QStringLiteral("back");
            continue;
        }
        if (event == QLatin1String("summary")) {
            QCOMPARE(record.value("link_losses").toInt(), 1);
            QCOMPARE(record.value("reconnects").toInt(), 1);
            QVERIFY(!record.value("failed").toObject().contains("Command_Timeout"));
            continue;
        }
        const QString status = record.value("status_name").toString();
        if (phase == QLatin1String("up") && status == QLatin1String("Link_Unavailable"))
            phase = QStringLiteral("down");
        if (phase == QLatin1String("down")) {
            QCOMPARE(status, QStringLiteral("Link_Unavailable"));
            // A poll that met the loss names it; the ones after it say the link is down.
            const QString cause = record.value("cause").toString();
            QVERIFY2(cause == QStringLiteral("link down: ") + reason || (down_polls == 0 && cause == reason),
                     qPrintable(cause));
            ++down_polls;
        } else {
            QCOMPARE(status, QStringLiteral("Status_Ok"));
            QCOMPARE(record.value("values").toArray().at(0).toInt(), phase == QLatin1String("up") ? 42 : 43);
        }
    }
    QCOMPARE(lost_events, 1);
    QCOMPARE(restored_events, 1);
    QVERIFY(down_polls >= 1);
    QCOMPARE(phase, QStringLiteral("back"));
}

void TestVhctlRecovery::peerClosingMidReplyIsNoTimeout_data()
{
    QTest::addColumn<bool>("json");
    QTest::newRow("text") << false;
    QTest::newRow("json") << true;
}

void TestVhctlRecovery::peerClosingMidReplyIsNoTimeout()
{
    QFETCH(bool, json);
    // Half a reply, then the connection closes: a minute's budget is not waited out.
    FarEnd far(false, words("--fault close"));
    QVERIFY(far.start());
    QStringList arguments = far.link() + words("--timeout 60000 read D 0");
    if (json)
        arguments << QStringLiteral("--json");
    const VhctlProcess::Result result = VhctlProcess::run(arguments, QByteArray(), 30000);
    QVERIFY(result.finished);
    QCOMPARE(result.exit_code, 1);
    const QString link = linkName(far, false);
    QCOMPARE(result.errLines(), (QStringList{
        QStringLiteral("vhctl: %1: connection closed by peer").arg(link),
        QStringLiteral("vhctl: read D0 (1 word): Link_Unavailable (0x400CFFFF): connection closed by peer")}));
    if (json) {
        const QList<QJsonObject> objects = result.records();
        QCOMPARE(objects.size(), 2);
        QCOMPARE(objects.at(0).value("event").toString(), QStringLiteral("link_lost"));
        QCOMPARE(objects.at(1).value("status_name").toString(), QStringLiteral("Link_Unavailable"));
        QCOMPARE(objects.at(1).value("cause").toString(), QStringLiteral("connection closed by peer"));
    }
    QCOMPARE(far.requests().size(), 1);   // not sent again: a one-shot command is never repeated
}

void TestVhctlRecovery::peerResetIsNamed()
{
    ScriptedPeer peer(ScriptedPeer::Tcp);
    QVERIFY(peer.isValid());
    ScriptedPeer::Reply reset;
    reset.reset_after = true;
    peer.queueReply(reset);
    const VhctlProcess::Result result = VhctlProcess::run(
        {QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:%1").arg(peer.port()), QStringLiteral("--timeout"),
         QStringLiteral("60000"), QStringLiteral("read"), QStringLiteral("D0")}, QByteArray(), 30000);
    QVERIFY(result.finished);
    QCOMPARE(result.exit_code, 1);
    QCOMPARE(result.errLines().value(1),
             QStringLiteral("vhctl: read D0 (1 word): Link_Unavailable (0x400CFFFF): connection reset by peer"));
}

void TestVhctlRecovery::noReconnectEndsTheWatch()
{
    FarEnd far(false, {});
    QVERIFY(far.start());
    VhctlProcess vhctl(far.link() + words("--timeout 3000 --reconnect 0 watch T 0 --interval 100"));
    QVERIFY(vhctl.waitForOutput("T0  0  0x0000", 20000));
    QVERIFY(far.kill());
    const VhctlProcess::Result result = vhctl.finish(20000);
    QCOMPARE(result.exit_code, 1);
    QVERIFY2(result.errLines().last() == QLatin1String("vhctl: watch ended: the link is lost and --reconnect 0 keeps it closed"),
             result.err.constData());
    QVERIFY(result.out.contains("watch summary: "));
}

void TestVhctlRecovery::acceptAndCloseIsNotStormed()
{
    // A port that accepts each connection and closes it at once: every
    // reconnection "works" and is lost again straight away. The wait grows
    // from --reconnect 1 as after failed attempts, instead of a storm of
    // connections and error lines.
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    int connections = 0;
    connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            ++connections;
            socket->close();
            socket->deleteLater();
        }
    });
    VhctlProcess vhctl({QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:%1").arg(server.serverPort()),
                        QStringLiteral("--timeout"), QStringLiteral("1000"), QStringLiteral("--reconnect"),
                        QStringLiteral("1"), QStringLiteral("watch"), QStringLiteral("D0"), QStringLiteral("--interval"),
                        QStringLiteral("100")});
    QVERIFY(vhctl.started());
    QTest::qWait(6000);
    vhctl.interrupt();
    const VhctlProcess::Result result = vhctl.finish(20000);
    QVERIFY(result.finished);
    const QStringList lost = result.errLines().filter(QRegularExpression(QStringLiteral(": connection (closed|reset) by peer; ")));
    qInfo("%d connections and %d error lines in 6 s", connections, int(result.errLines().size()));
    // 1, 2, 4 ... 4096 ms: about 13 in 6 s (a storm made hundreds).
    QVERIFY2(connections >= 3 && connections <= 20, qPrintable(QString::number(connections)));
    QVERIFY2(result.errLines().size() <= 2 * connections + 4, result.err.constData());
    QVERIFY(!lost.isEmpty());
    QVERIFY2(lost.first().endsWith(QLatin1String(" by peer; reconnecting (first try in 1 ms, --reconnect)")),
             qPrintable(lost.first()));
    const QRegularExpression grown(QStringLiteral("; reconnecting in (\\d+) ms \\(lost again soon after it opened: "
                                                  "the wait grows\\)$"));
    const QRegularExpressionMatch last = grown.match(lost.last());
    QVERIFY2(last.hasMatch(), qPrintable(lost.last()));
    QVERIFY2(last.captured(1).toInt() >= 512, qPrintable(lost.last()));
}

void TestVhctlRecovery::shellReopensForTheNextCommand_data()
{
    addLinkRows();
}

void TestVhctlRecovery::shellReopensForTheNextCommand()
{
    QFETCH(bool, pty);
    // At a terminal the shell goes on after a failed line: the next command opens the link again.
    FarEnd far(pty, words("--set 1:0x1400=2A00"));
    QVERIFY(far.start());
    PtyPair terminal;
    QVERIFY(terminal.isValid());
    VhctlProcess vhctl(far.link() + words("--timeout 3000 shell"), terminal.devicePath());
    QVERIFY(vhctl.waitForOutput("vhctl> ", 20000));
    QVERIFY(terminal.write("read T 0\n"));
    QVERIFY(vhctl.waitForOutput("T0  42  0x002A\nvhctl> ", 20000));
    QVERIFY(far.kill());
    QVERIFY(terminal.write("read T 0\n"));
    QVERIFY(vhctl.waitForOutput("0x002A\nvhctl> vhctl> ", 20000));   // failed: a new prompt only
    QVERIFY(far.restart(words("--set 1:0x1400=2B00")));
    QVERIFY(terminal.write("read T 0\n"));
    QVERIFY(vhctl.waitForOutput("vhctl> T0  43  0x002B\nvhctl> ", 20000));
    QVERIFY(terminal.write("quit\n"));
    const VhctlProcess::Result result = vhctl.finish(20000);
    QCOMPARE(result.exit_code, 0);
    const QStringList errors = result.errLines();
    QCOMPARE(errors.size(), 3);
    const QString link = linkName(far, pty);
    const QString reason = errors.at(0).section(QStringLiteral(": "), 2);
    QVERIFY2(lossReasons(pty).contains(reason), qPrintable(errors.at(0)));
    QCOMPARE(errors.at(0), QStringLiteral("vhctl: %1: %2").arg(link, reason));
    // Lost while the shell waited for the line, or during the read.
    const QString failed = QStringLiteral("vhctl: read T0 (1 word): Link_Unavailable (0x400CFFFF): ");
    QVERIFY2(errors.at(1) == failed + reason || errors.at(1) == failed + QLatin1String("link down: ") + reason,
             qPrintable(errors.at(1)));
    QVERIFY2(errors.at(2).startsWith(QStringLiteral("vhctl: %1: connected again (attempt ").arg(link)), qPrintable(errors.at(2)));
}

QTEST_GUILESS_MAIN(TestVhctlRecovery)
#include "tst_vhctl_recovery.moc"
