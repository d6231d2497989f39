// A serial port that refuses part of its framing: the connector fails with
// the device, the refused setting in the words its host gives (each tool
// names it as its user wrote it), and the port's reason. The pseudo-terminal
// takes every framing, so this program stands in for the C library's
// tcsetattr() and refuses, while asked to, what a real port may not take:
// 50 baud, 5 data bits, odd parity, 2 stop bits.
#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <dlfcn.h>
#include <termios.h>

#include "DrvEthernet.h"
#include "DrvSerial.h"
#include "LinkConnector.h"
#include "LinkMonitor.h"
#include "PtyPair.h"

namespace {
std::atomic<bool> g_refusing{false};

bool refused(const termios *tio)
{
    return cfgetospeed(tio) == B50 || (tio->c_cflag & CSIZE) == CS5 || (tio->c_cflag & PARODD)
           || (tio->c_cflag & CSTOPB);
}
} // namespace

// QSerialPort's calls come here before the C library's.
extern "C" int tcsetattr(int fd, int action, const termios *tio)
{
    using Real = int (*)(int, int, const termios *);
    static const Real real = Real(dlsym(RTLD_NEXT, "tcsetattr"));
    if (g_refusing && refused(tio)) {
        errno = EINVAL;
        return -1;
    }
    return real(fd, action, tio);
}

class TestSerialFraming : public QObject
{
    Q_OBJECT

private slots:
    void refusedSettingIsNamed_data();
    void refusedSettingIsNamed();
};

namespace {
// A tool's words: the setting's own name and its value.
QString toolWords(const LinkSettings &settings, LinkSettings::SerialSetting setting)
{
    static const char *const kNames[] = {"baud", "data-bits", "parity", "stop-bits"};
    return QStringLiteral("tool:%1 %2 %3").arg(QLatin1String(kNames[setting])).arg(settings.baud)
        .arg(settings.framingText());
}
} // namespace

void TestSerialFraming::refusedSettingIsNamed_data()
{
    QTest::addColumn<bool>("plain");   // the common words, or the tool's
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("data_bits");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("stop_bits");
    QTest::addColumn<QString>("refusal");
    const int none = LinkSettings::NoParity, odd = LinkSettings::OddParity;
    const int one = LinkSettings::OneStop, two = LinkSettings::TwoStop;
    QTest::newRow("baud") << true << 50 << 8 << none << one << QStringLiteral("baud rate 50");
    QTest::newRow("data bits") << true << 9600 << 5 << none << one << QStringLiteral("5 data bits");
    QTest::newRow("parity") << true << 9600 << 8 << odd << one << QStringLiteral("parity O");
    QTest::newRow("stop bits") << true << 9600 << 8 << none << two << QStringLiteral("2 stop bits");
    // The first refusal is named, in the words given.
    QTest::newRow("tool: baud first") << false << 50 << 5 << odd << two << QStringLiteral("tool:baud 50 5O2");
    QTest::newRow("tool: data bits") << false << 9600 << 5 << none << one << QStringLiteral("tool:data-bits 9600 5N1");
    QTest::newRow("tool: parity") << false << 9600 << 8 << odd << one << QStringLiteral("tool:parity 9600 8O1");
    QTest::newRow("tool: stop bits") << false << 9600 << 8 << none << two << QStringLiteral("tool:stop-bits 9600 8N2");
}

void TestSerialFraming::refusedSettingIsNamed()
{
    QFETCH(bool, plain);
    QFETCH(int, baud);
    QFETCH(int, data_bits);
    QFETCH(int, parity);
    QFETCH(int, stop_bits);
    QFETCH(QString, refusal);
    PtyPair pty;
    QVERIFY(pty.isValid());
    LinkSettings settings;
    settings.link = LinkSettings::Serial;
    settings.serial_device = pty.devicePath();
    settings.baud = baud;
    settings.data_bits = data_bits;
    settings.parity = LinkSettings::Parity(parity);
    settings.stop_bits = LinkSettings::StopBits(stop_bits);
    LinkMonitor monitor;
    LinkConnector connector(settings, QStringLiteral("plc"), monitor);
    if (!plain)
        connector.setSettingWords(&toolWords);
    QSignalSpy failed(&connector, &LinkConnector::SigFailed);
    bool opened = false;
    connect(&connector, &LinkConnector::SigOpened, this, [&opened](DrvSerial *serial) {
        opened = true;
        delete serial;
    });
    g_refusing = true;
    connector.open();
    const bool ended = failed.wait(10000);
    g_refusing = false;
    QVERIFY(ended);
    QVERIFY(!opened);
    QCOMPARE(failed.first().at(0).toString(), QStringLiteral("serial device %1 does not accept %2: Invalid argument")
                                                  .arg(pty.devicePath(), refusal));
}

QTEST_GUILESS_MAIN(TestSerialFraming)
#include "tst_serial_framing.moc"
