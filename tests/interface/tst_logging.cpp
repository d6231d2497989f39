// The driver's diagnostics under their logging categories: a host switches
// them on and off with Qt's filter rules, in code or through
// QT_LOGGING_RULES, and the texts stay what they are.
#include <QLoggingCategory>
#include <QProcess>
#include <QtTest>

#include <mutex>

#include "DataConvert.h"
#include "DriverPlugin.h"
#include "DrvInterface.h"
#include "DrvSerial.h"
#include "PtyPair.h"

namespace {
// Set in the environment of the copy of this program that the
// environment-variable case starts: it prints its lines instead of testing.
const char kChildVariable[] = "TST_LOGGING_CHILD";

// Guards g_lines, since Qt calls the message handler in whichever thread logs. Both are globals
// because a handler is a plain function pointer and cannot carry state.
std::mutex g_lock;
QStringList g_lines;

// "category: text" of every message.
void record(QtMsgType, const QMessageLogContext &context, const QString &text)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_lines.append(QString::fromLatin1(context.category ? context.category : "") + QStringLiteral(": ") + text);
}

// Lines of the three categories: a serial driver built at 9600 8N1, the
// version, and a refusal of the toolkit.
QStringList driverLines(const DriverPlugin &plugin, const QString &port_path)
{
    {
        // The inner block releases the lock before the driver is built: record() takes the same
        // non-recursive mutex in this thread and would deadlock.
        std::lock_guard<std::mutex> guard(g_lock);
        g_lines.clear();
    }
    const QtMessageHandler previous = qInstallMessageHandler(record);
    {
        // The port is configured but not opened, and it outlives the driver that was given its
        // address, which is deleted within this block.
        DrvSerial port(port_path);
        port.setBaudRate(9600);
        port.setDataBits(QSerialPort::Data8);
        port.setParity(QSerialPort::NoParity);
        port.setStopBits(QSerialPort::OneStop);
        delete plugin.create(QStringLiteral("plc"), &port, nullptr);
    }
    plugin.version();
    number2Str(1u, 1, 1u);
    qInstallMessageHandler(previous);
    std::lock_guard<std::mutex> guard(g_lock);
    return g_lines;
}

const QString kTiming1 = QStringLiteral("vigorvh.framework: [DriverBasic] interval_timeout_: 1");
const QString kTiming2 = QStringLiteral("vigorvh.framework: [DriverBasic] character_3_5_: 4");
// The driver category repeats the two names with other values, 1001 instead of 1 and 1 instead of
// 4. The lists are compared in order, framework lines first.
const QString kOwnTiming1 = QStringLiteral("vigorvh.driver: interval_timeout_: 1001");
const QString kOwnTiming2 = QStringLiteral("vigorvh.driver: character_3_5_: 1");
// The inner quotes belong to the message, so they must stay in the expected text.
const QString kVersion = QStringLiteral("vigorvh.driver: \"[Driver Version] v1.6.72\"");
const QString kToolkit = QStringLiteral("vigorvh.toolkit: number2Str: Numerical base error!");

// Exit code 2 reports a failed setup, which the parent sees before it compares any lines.
int runChild()
{
    DriverPlugin plugin;
    PtyPair pty;
    if (!plugin.load(QStringLiteral(VIGORVH_PLUGIN_FILE)) || !pty.isValid())
        return 2;
    for (const QString &line : driverLines(plugin, pty.devicePath()))
        std::printf("%s\n", qPrintable(line));
    return 0;
}
} // namespace

class TestLogging : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void filterRules_data();
    void filterRules();
    void environmentRules();

private:
    DriverPlugin plugin_;
};

void TestLogging::initTestCase()
{
    QVERIFY2(plugin_.load(QStringLiteral(VIGORVH_PLUGIN_FILE)), qPrintable(plugin_.errorString()));
}

// Filter rules hold for the whole process. Qt Test calls this after each row, even a failed one,
// so no row inherits the rules of another.
void TestLogging::cleanup()
{
    QLoggingCategory::setFilterRules(QString());
}

void TestLogging::filterRules_data()
{
    QTest::addColumn<QString>("rules");
    QTest::addColumn<QStringList>("lines");

    const QStringList framework{kTiming1, kTiming2};
    const QStringList driver{kOwnTiming1, kOwnTiming2, kVersion};
    QTest::newRow("no rules") << QString() << QStringList{kTiming1, kTiming2, kOwnTiming1, kOwnTiming2, kVersion, kToolkit};
    QTest::newRow("all off") << QStringLiteral("vigorvh.*.debug=false") << QStringList();
    QTest::newRow("driver off") << QStringLiteral("vigorvh.driver.debug=false") << framework + QStringList{kToolkit};
    QTest::newRow("framework off") << QStringLiteral("vigorvh.framework.debug=false") << driver + QStringList{kToolkit};
    QTest::newRow("toolkit off") << QStringLiteral("vigorvh.toolkit.debug=false") << framework + driver;
    // Where several rules match, the last one wins, so the general rule has to come first; in the
    // reverse order the driver lines would be switched off as well.
    QTest::newRow("only the driver") << QStringLiteral("*.debug=false\nvigorvh.driver.debug=true") << driver;
}

void TestLogging::filterRules()
{
    QFETCH(QString, rules);
    QFETCH(QStringList, lines);

    PtyPair pty;
    QVERIFY(pty.isValid());
    QLoggingCategory::setFilterRules(rules);
    QCOMPARE(driverLines(plugin_, pty.devicePath()), lines);
}

// Qt reads QT_LOGGING_RULES when its logging starts up, too early for a test already running to
// change it, hence a second process. In the variable, rules are separated by semicolons.
void TestLogging::environmentRules()
{
    QProcess child;
    // The child's environment is replaced as a whole, so it starts as a copy of this one to keep
    // such things as library paths.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(kChildVariable), QStringLiteral("1"));
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("vigorvh.framework.debug=false;vigorvh.toolkit.debug=false"));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitCode(), 0);
    // Each line ends in a newline, so splitting leaves an empty last piece, which is skipped.
    const QStringList got = QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(got, QStringList({kOwnTiming1, kOwnTiming2, kVersion}));
}

int main(int argc, char *argv[])
{
    // This test must come before qExec(): a child that ran the tests would start a further copy of
    // itself, and so on.
    if (qEnvironmentVariableIsSet(kChildVariable)) {
        QCoreApplication app(argc, argv);
        return runChild();
    }
    QCoreApplication app(argc, argv);
    TestLogging test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_logging.moc"
