// vhctl's ends that come from outside: a reader of its output that goes away
// (vhctl watch ... | head) on every link, and Ctrl-C while a poll waits for
// its reply.
#include <QElapsedTimer>
#include <QtTest>

#include <memory>

#include "FarEnd.h"
#include "VhctlProcess.h"

class TestVhctlPipes : public QObject
{
    Q_OBJECT

private slots:
    void closedOutputEndsVhctl_data();
    void closedOutputEndsVhctl();
    void interruptDuringAPoll_data();
    void interruptDuringAPoll();
};

namespace {
QStringList words(const char *text)
{
    return QString::fromLatin1(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

enum class Link { Simulation, Tcp, Pty };
} // namespace
Q_DECLARE_METATYPE(Link)

void TestVhctlPipes::closedOutputEndsVhctl_data()
{
    QTest::addColumn<Link>("link");
    QTest::addColumn<QString>("form");
    QTest::addColumn<int>("lines");   // what the reader takes before it goes: the first poll's
    QTest::newRow("simulation") << Link::Simulation << "" << 2;
    QTest::newRow("tcp") << Link::Tcp << "" << 2;
    QTest::newRow("pty") << Link::Pty << "" << 2;
    QTest::newRow("tcp, csv") << Link::Tcp << "--csv" << 2;
    QTest::newRow("pty, json") << Link::Pty << "--json" << 1;
}

void TestVhctlPipes::closedOutputEndsVhctl()
{
    QFETCH(Link, link);
    QFETCH(QString, form);
    QFETCH(int, lines);
    std::unique_ptr<FarEnd> far;
    QStringList arguments{QStringLiteral("--sim")};
    if (link != Link::Simulation) {
        far = std::make_unique<FarEnd>(link == Link::Pty, QStringList());
        QVERIFY(far->start());
        arguments = far->link();
    }
    // A minute between polls: a vhctl that noticed the closed pipe only when it
    // next wrote would still be waiting long after the bound below.
    arguments << words("watch D 0 --interval 60000");
    if (!form.isEmpty())
        arguments << form;
    QProcess shell;
    shell.setProcessEnvironment(VhctlProcess::environment());
    shell.start(QStringLiteral("bash"), QStringList{QStringLiteral("-c"),
                                                    QStringLiteral("\"$0\" \"$@\" | head -%1; exit ${PIPESTATUS[0]}")
                                                        .arg(lines),
                                                    VhctlProcess::program()} + arguments);
    QVERIFY(shell.waitForStarted(10000));
    const bool ended = shell.waitForFinished(30000);
    if (!ended)
        shell.kill();
    QVERIFY2(ended, "vhctl went on after its reader had gone");
    QCOMPARE(shell.exitStatus(), QProcess::NormalExit);
    QCOMPARE(shell.exitCode(), 141);
    const QString err = QString::fromUtf8(shell.readAllStandardError());
    // The summary, where it can still be read, and no leak report or crash.
    QVERIFY2(err.startsWith(QLatin1String("vhctl: watch summary: 1 polls in ")), qPrintable(err));
    QCOMPARE(err.count(QLatin1Char('\n')), 3);
}

void TestVhctlPipes::interruptDuringAPoll_data()
{
    QTest::addColumn<bool>("pty");
    QTest::newRow("tcp") << false;
    QTest::newRow("pty") << true;
}

void TestVhctlPipes::interruptDuringAPoll()
{
    QFETCH(bool, pty);
    FarEnd far(pty, words("--fault silence"));
    QVERIFY(far.start());
    VhctlProcess vhctl(far.link() + words("--timeout 60000 watch T 0 --interval 100"));
    QVERIFY(vhctl.started());
    QElapsedTimer waited;
    waited.start();
    while (far.requests().isEmpty() && waited.elapsed() < 20000)
        QTest::qWait(20);
    QCOMPARE(far.requests().size(), 1);   // the first poll is out and waits for its reply
    vhctl.interrupt();
    const VhctlProcess::Result result = vhctl.finish(20000);
    QVERIFY(result.finished);
    QCOMPARE(result.exit_code, 1);
    QCOMPARE(result.errLines(),
             QStringList{QStringLiteral("vhctl: T0 (1 word): Dcc_Stop (0x00001002): stopped on request (Ctrl-C)")});
    const QStringList lines = result.outLines();
    QVERIFY(lines.contains(QStringLiteral("T0 (1 word): Dcc_Stop (0x00001002): stopped on request (Ctrl-C)")));
    QVERIFY2(lines.filter(QStringLiteral("watch summary: 1 polls")).size() == 1, result.out.constData());
    QVERIFY(lines.filter(QStringLiteral("1 failed (100.0 %): Dcc_Stop 1")).size() == 1);
    QCOMPARE(far.requests().size(), 1);
}

QTEST_GUILESS_MAIN(TestVhctlPipes)
#include "tst_vhctl_pipes.moc"
