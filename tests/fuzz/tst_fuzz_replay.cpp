// Every fuzz target over its seed corpus and its regression inputs (each
// input that once made a target fail), in the ordinary builds: what fuzzing
// found stays fixed under every compiler and sanitizer the suite runs with.
#include <QDir>
#include <QFile>
#include <QtTest>

#include "FuzzTarget.h"

namespace {
struct Target
{
    const char *name;
    FuzzFunction function;
};

const Target kTargets[] = {
    {"reply", fuzzReply},           {"compose", fuzzCompose},
    {"transaction", fuzzTransaction},
    {"unitfilter", fuzzUnitFilter}, {"simulation", fuzzSimulation},
    {"dataconvert", fuzzDataConvert},
};
} // namespace

class TestFuzzReplay : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void replay_data();
    void replay();
};

void TestFuzzReplay::initTestCase()
{
    silenceQtMessages();
}

void TestFuzzReplay::replay_data()
{
    QTest::addColumn<int>("target");
    QTest::addColumn<QString>("file");
    for (int t = 0; t < int(sizeof kTargets / sizeof kTargets[0]); ++t) {
        int inputs = 0;
        for (const char *kind : {"corpus", "regressions"}) {
            const QDir dir(QStringLiteral(VIGORVH_FUZZ_DIR "/%1/%2").arg(QLatin1String(kind), QLatin1String(kTargets[t].name)));
            for (const QString &file : dir.entryList(QDir::Files, QDir::Name)) {
                QTest::newRow(qPrintable(QStringLiteral("%1/%2/%3").arg(QLatin1String(kind), QLatin1String(kTargets[t].name), file)))
                    << t << dir.filePath(file);
                ++inputs;
            }
        }
        if (inputs == 0)
            qFatal("no seed inputs for the fuzz target %s", kTargets[t].name);
    }
}

void TestFuzzReplay::replay()
{
    QFETCH(int, target);
    QFETCH(QString, file);
    QFile input(file);
    QVERIFY2(input.open(QIODevice::ReadOnly), qPrintable(file));
    const QByteArray bytes = input.readAll();
    // A property that does not hold aborts the program, naming the check.
    QCOMPARE(kTargets[target].function(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size())), 0);
}

QTEST_GUILESS_MAIN(TestFuzzReplay)
#include "tst_fuzz_replay.moc"
