// What both host tools share, without a link: the back-off before a link is
// opened again.
#include <QtTest>

#include "Backoff.h"

class TestHostCommon : public QObject
{
    Q_OBJECT

private slots:
    void backoffDoublesUpToItsBound_data();
    void backoffDoublesUpToItsBound();
};

void TestHostCommon::backoffDoublesUpToItsBound_data()
{
    QTest::addColumn<qint64>("first_ms");
    QTest::addColumn<qint64>("longest_ms");
    QTest::addColumn<QList<qint64>>("waits");
    // vhctl's (--reconnect 500) and the gateway's bounds.
    QTest::newRow("vhctl") << qint64(500) << qint64(30000)
                           << QList<qint64>{500, 1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000};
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
    for (int round = 0; round < 2; ++round) {
        QList<qint64> taken;
        for (int i = 0; i < waits.size(); ++i)
            taken << backoff.take();
        QCOMPARE(taken, waits);
        QCOMPARE(backoff.lastMs(), waits.last());
        // A link that held starts again from the first wait.
        backoff.reset();
    }
}

QTEST_GUILESS_MAIN(TestHostCommon)
#include "tst_host_common.moc"
