// With a line speed set, the emulator takes the line time of every
// character: a request counts as received when its last character is in, and
// the reply leaves one character time per character.
#include <QtTest>

#include "EmulatorProcess.h"
#include "RawLink.h"
#include "TestFrames.h"

class TestEmulatorPacing : public QObject
{
    Q_OBJECT

private slots:
    void characterTime_data();
    void characterTime();
};

void TestEmulatorPacing::characterTime_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<int>("baud");
    QTest::addColumn<QString>("framing");
    QTest::addColumn<int>("bits");
    QTest::newRow("pty 2400 8N1") << QStringLiteral("pty") << 2400 << QStringLiteral("8N1") << 10;
    QTest::newRow("pty 2400 7E2") << QStringLiteral("pty") << 2400 << QStringLiteral("7E2") << 11;
    QTest::newRow("pty 4800 8O1") << QStringLiteral("pty") << 4800 << QStringLiteral("8O1") << 11;
    QTest::newRow("tcp 2400 8N1") << QStringLiteral("tcp") << 2400 << QStringLiteral("8N1") << 10;
}

void TestEmulatorPacing::characterTime()
{
    QFETCH(QString, transport);
    QFETCH(int, baud);
    QFETCH(QString, framing);
    QFETCH(int, bits);
    EmulatorProcess emulator({transport == QLatin1String("tcp") ? QStringLiteral("--tcp=0") : QStringLiteral("--pty"),
                              QStringLiteral("--baud=%1").arg(baud), QStringLiteral("--framing=") + framing});
    QVERIFY2(emulator.start(), emulator.standardError().constData());
    RawLink link;
    QVERIFY(link.open(transport, emulator.firstLine()));
    const double character_ms = 1000.0 * bits / baud;

    QCOMPARE(link.exchange(kExample1, 18), kZeroReply);
    const QVector<double> at = link.arrivalsMs();
    // The 14 request characters, then the first reply character.
    QVERIFY2(at.first() >= 15 * character_ms - 1.0, qPrintable(QStringLiteral("first byte after %1 ms").arg(at.first())));
    // Seventeen more characters, one character time each: the last one cannot
    // be in before the line time of all 32 characters, however late this
    // process reads.
    QVERIFY2(at.last() >= 32 * character_ms - 1.0, qPrintable(QStringLiteral("last byte after %1 ms").arg(at.last())));
    // Read on time, the first byte also shows that the reply left spread out,
    // not in one burst at the end (two character times of room for the reader).
    if (at.first() <= 17 * character_ms) {
        QVERIFY2(at.last() - at.first() >= 15 * character_ms,
                 qPrintable(QStringLiteral("reply spread over %1 ms").arg(at.last() - at.first())));
    }
}

QTEST_GUILESS_MAIN(TestEmulatorPacing)
#include "tst_emulator_pacing.moc"
