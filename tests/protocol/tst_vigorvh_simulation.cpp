// The simulated memory of a driver without a link keeps one image for each
// station a frame can name, 0 to 255, and none for any other number: a host
// that sends station numbers without end cannot make memory grow without end.
#include <QSignalSpy>
#include <QtTest>

#include <climits>

#include "DrvStatus.h"
#include "MessageLog.h"
#include "VigorVHProbe.h"

namespace {
constexpr int kStationsRefused = 100000;

QSharedPointer<AddrData> address(const QString &device, int number, int length)
{
    auto addr = QSharedPointer<AddrData>::create();
    addr->device = device;
    addr->address = number;
    addr->length = length;
    addr->count = length;
    return addr;
}

// The station of the n-th refused request: above 255 and below 0 by turns.
int refusedStation(int n)
{
    return n % 2 == 0 ? 256 + n / 2 : -1 - n / 2;
}
} // namespace

class TestSimulationStations : public QObject
{
    Q_OBJECT

private slots:
    void outsideStationsMakeNoImage();
    void everyStationOfTheField();
};

void TestSimulationStations::outsideStationsMakeNoImage()
{
    VigorVHProbe driver(QStringLiteral("sim"), nullptr, nullptr);
    QList<int> statuses;
    connect(&driver, &DrvInterface::SigResponse, this,
            [&](const QString &, const QString &, const QByteArray &, int status) { statuses.append(status); });
    MessageLog messages;
    const QString unit = QStringLiteral("unit");
    const QString link = QStringLiteral("link");
    for (int n = 0; n < kStationsRefused; ++n) {
        const int station = refusedStation(n);
        switch (n % 3) {
        case 0: emit driver.SigGetValuesByteArray(unit, link, station, address(QStringLiteral("D"), 10, 2)); break;
        case 1:
            emit driver.SigSetValuesByteArray(unit, link, station, QByteArray(1, '\1'), address(QStringLiteral("M"), 3, 1));
            break;
        default: emit driver.SigGetValuesByteArray(unit, link, station, address(QStringLiteral("Q"), 0, 1)); break;
        }
    }
    QCOMPARE(statuses.size(), kStationsRefused);
    for (int n = 0; n < kStationsRefused; ++n)
        QCOMPARE(statuses.at(n), n % 3 == 2 ? Protocol_Invalid_Device : Protocol_Invalid_Length);
    QCOMPARE(messages.count(QStringLiteral("Warning: unrecognized type: \"Q\"")), (kStationsRefused + 1) / 3);
    QCOMPARE(driver.station_memory_.size(), 0);
    QVERIFY(!driver.StationMemory(256));
    QVERIFY(!driver.StationMemory(INT_MIN));
    QCOMPARE(driver.station_memory_.size(), 0);
}

void TestSimulationStations::everyStationOfTheField()
{
    VigorVHProbe driver(QStringLiteral("sim"), nullptr, nullptr);
    for (int station = 0; station <= 255; ++station) {
        QByteArray data(2, char(station));
        driver.SimulateRequest(1, QStringLiteral("D"), 10, 2, data, station, 0, 1);
        QCOMPARE(driver.last_status_, Status_Ok);
    }
    QCOMPARE(driver.station_memory_.size(), 256);
    for (int station = 0; station <= 255; ++station) {
        QByteArray data;
        driver.SimulateRequest(0, QStringLiteral("D"), 10, 2, data, station, 0, 1);
        QCOMPARE(data, QByteArray(2, char(station)));
    }
    // A refused device on a station of the field makes its image all the same.
    MessageLog quiet;
    VigorVHProbe fresh(QStringLiteral("sim"), nullptr, nullptr);
    QByteArray none;
    fresh.SimulateRequest(0, QStringLiteral("Q"), 0, 1, none, 7, 0, 1);
    QCOMPARE(fresh.last_status_, Protocol_Invalid_Device);
    QCOMPARE(fresh.station_memory_.keys(), QList<int>{7});
}

QTEST_GUILESS_MAIN(TestSimulationStations)
#include "tst_vigorvh_simulation.moc"
