// What waits for the broker, and how long the gateway waits before it
// connects again: the parts on their own.
#include <QtTest>

#include <QTemporaryDir>

#include <sqlite3.h>

#include "BrokerBackoff.h"
#include "OutboundQueue.h"
#include "StoreFile.h"
#include "StoreQueue.h"

namespace {
OutboundQueue::Message message(const char *topic, const char *payload, bool retain)
{
    return OutboundQueue::Message{QString::fromLatin1(topic), QByteArray(payload), retain};
}

// What the queue hands out, as "topic=payload" in order.
QStringList drain(OutboundQueue &queue)
{
    QStringList out;
    while (!queue.isEmpty()) {
        const OutboundQueue::Message next = queue.take();
        out << QStringLiteral("%1=%2").arg(next.topic, QString::fromLatin1(next.payload));
    }
    return out;
}
} // namespace

class TestGatewayOutbound : public QObject
{
    Q_OBJECT

private slots:
    void latestValuePerRetainedTopic();
    void eventsAreBounded();
    void unacknowledgedGoesFirstUnlessNewerWaits();
    void backoff_data();
    void backoff();
    void storeDropsTheOldestForItsBounds();
    void storeLeavesAnotherProgramsDatabase();
    void storeTakesAFlood();
};

void TestGatewayOutbound::latestValuePerRetainedTopic()
{
    OutboundQueue queue(10);
    queue.push(message("a", "1", true));
    queue.push(message("b", "1", true));
    queue.push(message("r", "x", false));
    queue.push(message("a", "2", true));   // in a's place, with a's latest value
    queue.push(message("r", "y", false));  // events each wait
    QCOMPARE(queue.size(), 4);
    QCOMPARE(drain(queue), (QStringList{"a=2", "b=1", "r=x", "r=y"}));
    queue.push(message("a", "3", true));   // gone from the queue: waits anew
    QCOMPARE(drain(queue), QStringList{"a=3"});
    queue.push(message("a", "4", true));
    queue.push(message("g", "offline", true));
    queue.pushFirst(message("g", "online", true));   // before the rest, in place of its older one
    QCOMPARE(drain(queue), (QStringList{"g=online", "a=4"}));
}

void TestGatewayOutbound::eventsAreBounded()
{
    OutboundQueue queue(2);
    QVERIFY(queue.push(message("v", "1", true)));
    QVERIFY(queue.push(message("r", "1", false)));
    QVERIFY(queue.push(message("r", "2", false)));
    QVERIFY(!queue.push(message("r", "3", false)));   // the oldest event makes room
    QCOMPARE(queue.events(), 2);
    QCOMPARE(drain(queue), (QStringList{"v=1", "r=2", "r=3"}));
    queue.push(message("v", "2", true));
    queue.push(message("r", "4", false));
    QCOMPARE(queue.dropEvents(), 1);
    QCOMPARE(drain(queue), QStringList{"v=2"});
}

void TestGatewayOutbound::unacknowledgedGoesFirstUnlessNewerWaits()
{
    OutboundQueue queue(1);
    queue.push(message("a", "new", true));
    queue.push(message("r", "1", false));
    QVERIFY(queue.pushFront(message("a", "old", true)));   // a newer value waits: the old one goes
    QVERIFY(queue.pushFront(message("b", "old", true)));
    QVERIFY(!queue.pushFront(message("r", "0", false)));  // no room for another event
    QCOMPARE(drain(queue), (QStringList{"b=old", "a=new", "r=1"}));
}

void TestGatewayOutbound::backoff_data()
{
    QTest::addColumn<QStringList>("events");   // "fail", "accept", "end MS"
    QTest::addColumn<QList<int>>("waits");
    QTest::newRow("failures double to 8 s")
        << QStringList{"fail", "fail", "fail", "fail", "fail", "fail", "fail"}
        << QList<int>{250, 500, 1000, 2000, 4000, 8000, 8000};
    QTest::newRow("an accepted connection starts the failures again")
        << QStringList{"fail", "fail", "accept", "end 60000", "fail"} << QList<int>{250, 500, 250, 250};
    QTest::newRow("short connections grow by half")
        << QStringList{"accept", "end 10", "accept", "end 10", "accept", "end 10", "accept", "end 10", "accept", "end 10"}
        << QList<int>{250, 375, 562, 843, 1265};
    QTest::newRow("failures after short connections wait at least as long")
        << QStringList{"accept", "end 10", "accept", "end 10", "accept", "end 10", "fail"}
        << QList<int>{250, 375, 562, 562};
    QTest::newRow("a connection that held 30 s starts again")
        << QStringList{"accept", "end 10", "accept", "end 10", "accept", "end 30000", "accept", "end 10"}
        << QList<int>{250, 375, 250, 250};
    QStringList storm;
    for (int i = 0; i < 30; ++i)
        storm << "accept" << "end 10";
    QTest::newRow("at most 60 s") << storm << QList<int>{};
}

void TestGatewayOutbound::backoff()
{
    QFETCH(QStringList, events);
    QFETCH(QList<int>, waits);
    BrokerBackoff backoff;
    QList<int> seen;
    for (const QString &event : events) {
        if (event == QLatin1String("fail"))
            seen << backoff.failed();
        else if (event == QLatin1String("accept"))
            backoff.accepted();
        else
            seen << backoff.ended(event.mid(4).toLongLong());
    }
    if (waits.isEmpty()) {
        QCOMPARE(seen.last(), BrokerBackoff::kLargestShortMs);
        return;
    }
    QCOMPARE(seen, waits);
}

namespace {
QVector<StoreFile::Row> rows(qint64 first_id, int count, qint64 made_ms, int payload_bytes)
{
    QVector<StoreFile::Row> out;
    for (int i = 0; i < count; ++i)
        out.append({first_id + i, made_ms, QStringLiteral("plant/line1/t%1").arg(i), QByteArray(payload_bytes, 'x')});
    return out;
}
} // namespace

// The oldest rows go: those older than the age bound, then as many as the
// pages beyond the size bound hold; the rest stays, in order.
void TestGatewayOutbound::storeDropsTheOldestForItsBounds()
{
    QTemporaryDir dir;
    StoreFile file;
    QString error;
    QString aside;
    const qint64 max_bytes = 1024 * 1024;
    QVERIFY2(file.open(dir.filePath(QStringLiteral("s.sqlite")), max_bytes, &error, &aside), qPrintable(error));
    QVERIFY(aside.isEmpty());
    const qint64 now_ms = 1'800'000'000'000;
    StoreFile::Outcome outcome;
    // 100 rows ten minutes old, 100 fresh ones; an age bound of five minutes.
    QVERIFY(file.write(rows(1, 100, now_ms - 600'000, 100) + rows(101, 100, now_ms, 100), {}, max_bytes, 300'000, now_ms,
                       &outcome, &error));
    QCOMPARE(outcome.dropped, 100);
    QCOMPARE(outcome.first_kept, 101);
    QVERIFY(outcome.by_age);
    QCOMPARE(file.rows(), 100);
    // 4,000 rows of 1 KiB into 1 MiB: the oldest go, the newest stay.
    for (int batch = 0; batch < 40; ++batch)
        QVERIFY(file.write(rows(201 + 100 * batch, 100, now_ms, 1024), {}, max_bytes, 300'000, now_ms, &outcome, &error));
    QVERIFY(file.usedBytes() <= max_bytes);
    QVERIFY(file.rows() > 500 && file.rows() < 1024);
    const QVector<StoreFile::Row> left = file.load(0, 2000, &error);
    QCOMPARE(left.size(), int(file.rows()));
    QCOMPARE(left.last().id, 4200);
    QCOMPARE(left.last().id - left.first().id + 1, qint64(left.size()));
    // Deleting what was delivered, and reading from an id on.
    QVERIFY(file.write({}, {left.first().id, left.last().id}, max_bytes, 300'000, now_ms, &outcome, &error));
    QCOMPARE(outcome.dropped, 0);
    QCOMPARE(file.load(4199, 10, &error).size(), 1);
}

// A database of another program where the store should be: refused, untouched.
void TestGatewayOutbound::storeLeavesAnotherProgramsDatabase()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("other.db"));
    sqlite3 *db = nullptr;
    QCOMPARE(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    QCOMPARE(sqlite3_exec(db, "CREATE TABLE accounts (name TEXT); INSERT INTO accounts VALUES ('a')", nullptr, nullptr,
                          nullptr), SQLITE_OK);
    sqlite3_close(db);
    QFile before(path);
    QVERIFY(before.open(QIODevice::ReadOnly));
    const QByteArray bytes = before.readAll();
    StoreFile file;
    QString error;
    QString aside;
    QVERIFY(!file.open(path, 1024 * 1024, &error, &aside));
    QCOMPARE(error, QStringLiteral("%1 is a database of another program; give the store a file of its own").arg(path));
    QVERIFY(aside.isEmpty());
    QFile after(path);
    QVERIFY(after.open(QIODevice::ReadOnly));
    QCOMPARE(after.readAll(), bytes);
}

// More changes at once than the writer may hold: the gateway's thread
// waits for the commit under way, and none is lost.
void TestGatewayOutbound::storeTakesAFlood()
{
    QTemporaryDir dir;
    StoreConfig config;
    config.path = dir.filePath(QStringLiteral("flood.sqlite"));
    constexpr int kChanges = 150000;
    {
        QString error;
        std::unique_ptr<StoreQueue> queue = StoreQueue::open(config, &error);
        QVERIFY2(queue, qPrintable(error));
        for (int i = 0; i < kChanges; ++i)
            queue->append(QStringLiteral("plant/line1/t%1").arg(i % 100), QByteArray::number(i), false);
        QCOMPARE(queue->counters().queued, qint64(kChanges));
    }   // closed: what waits is committed
    StoreFile file;
    QString error;
    QString aside;
    QVERIFY(file.open(config.path, config.maxBytes(), &error, &aside));
    QCOMPARE(file.rows(), qint64(kChanges));
    QCOMPARE(file.lastId(), qint64(kChanges));
}

QTEST_GUILESS_MAIN(TestGatewayOutbound)
#include "tst_gateway_outbound.moc"
