// The gateway and its broker: a broker that goes away and comes back, a
// broker that wants a login, and one that speaks TLS only.
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

#include "GatewayRig.h"
#include "ProcessMemory.h"
#include "RawLink.h"
#include "TestFrames.h"

namespace {
constexpr int kWaitMs = GatewayRig::kWaitMs;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Sanitizer builds run slower: a limit of 2000 ms becomes 6000.
constexpr int kSlowdown = 3;
#else
constexpr int kSlowdown = 1;
#endif

// One link with one tag, D100, polled every 50 ms. {port0} marks the place of the emulator's port:
// tests that write their own broker section replace it themselves, the others hand the text to the
// rig's writeConfig() as it is.
const QString kLinks = QStringLiteral(
    "topic_prefix: plant\n"
    "stats_every_ms: 1000\n"
    "links:\n"
    "  - name: line1\n"
    "    tcp: 127.0.0.1:{port0}\n"
    "    tags:\n"
    "      - {name: speed, device: D, number: 100, poll_ms: 50, writable: true}\n");

// True only for a program that ended by itself within 30 s with exit code 0. Relative file names
// in arguments count from folder.
bool run(const QString &program, const QStringList &arguments, const QString &folder = QString())
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool makePrivate(const QString &path)
{
    // Mode 0600: no access for group and others, whatever the umask gave the file.
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                                           | QFileDevice::WriteUser);
}

// A certificate authority and a certificate it signed for name (with the
// address 127.0.0.1 in it), made with openssl in folder: NAME.crt, NAME.key.
bool makeCertificates(const QString &folder, const QString &ca, const QStringList &names)
{
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    // A new P-256 key for each certificate; -nodes leaves it without a passphrase, which openssl
    // would otherwise ask for.
    const QStringList key{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                          QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    // -x509 makes a self-signed certificate instead of a request: this is the CA, whose key signs
    // the others below. It is valid for two days, so it has to be made anew for each run.
    if (!run(openssl, QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + key
                          + QStringList{QStringLiteral("-keyout"), ca + QStringLiteral(".key"), QStringLiteral("-out"),
                                        ca + QStringLiteral(".crt"), QStringLiteral("-days"), QStringLiteral("2"),
                                        QStringLiteral("-subj"), QStringLiteral("/CN=%1").arg(ca)},
             folder))
        return false;
    // The clients connect to an address, and TLS checks an address against the certificate's
    // subjectAltName, not its common name.
    QFile extensions(folder + QStringLiteral("/extensions.cnf"));
    if (!extensions.open(QIODevice::WriteOnly) || extensions.write("subjectAltName=IP:127.0.0.1\n") < 0)
        return false;
    extensions.close();
    for (const QString &name : names) {
        // Two steps for each name: a key with a signing request, then the CA's signature on it.
        // The address gets in by -extfile at the second step, and -CAcreateserial makes the CA's
        // serial number file when there is none.
        if (!run(openssl, QStringList{QStringLiteral("req")} + key
                              + QStringList{QStringLiteral("-keyout"), name + QStringLiteral(".key"), QStringLiteral("-out"),
                                            name + QStringLiteral(".csr"), QStringLiteral("-subj"),
                                            QStringLiteral("/CN=%1").arg(name)},
                 folder)
            || !run(openssl, {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), name + QStringLiteral(".csr"),
                              QStringLiteral("-CA"), ca + QStringLiteral(".crt"), QStringLiteral("-CAkey"),
                              ca + QStringLiteral(".key"), QStringLiteral("-CAcreateserial"), QStringLiteral("-out"),
                              name + QStringLiteral(".crt"), QStringLiteral("-days"), QStringLiteral("2"),
                              QStringLiteral("-extfile"), QStringLiteral("extensions.cnf")},
                    folder)
            || !makePrivate(folder + QLatin1Char('/') + name + QStringLiteral(".key")))
            return false;
    }
    return true;
}
} // namespace

// Runs the gateway as a process of its own against an emulated PLC and, except where the
// connection is to be refused, a real broker. It is judged by what a probe receives, by its log
// and by its exit code. Each test builds its own rig, so none depends on what another left behind.
// A _data method gives the rows for the test of the same name, which Qt Test runs once for each
// row.
class TestGatewayBroker : public QObject
{
    Q_OBJECT

private slots:
    void brokerGoesAndComesBack();
    void logsIn_data();
    void logsIn();
    void tls_data();
    void tls();
    void tlsWithTheSystemsCas();
    void tlsRefusalNoticedAtOnce();
    void retainedSetWhileRunning();
    void hugeSetMessage();
};

void TestGatewayBroker::brokerGoesAndComesBack()
{
    GatewayRig rig;
    QVERIFY(rig.startBroker());
    // D100 starts as 7: the bytes 07 00, low byte first, at 0x1CC8 of station 1.
    QVERIFY(rig.startEmulator({QStringLiteral("--set"), QStringLiteral("1:0x1CC8=0700")}));
    QVERIFY(rig.connectProbe());
    QVERIFY(rig.startGateway(rig.writeConfig(kLinks)));
    QVERIFY(rig.waitForJson(QStringLiteral("plant/line1/speed"), QStringLiteral("value"), 7));

    rig.broker().stop();
    // stop() leaves port() as it was, so the log line can still be matched against it.
    QVERIFY(rig.gateway().waitForLog(QStringLiteral("vigorvh-gateway: warning: broker: 127.0.0.1:%1: ").arg(rig.broker().port()),
                                     kWaitMs));
    // The PLC changes while the broker is away: D100 = 8.
    RawLink plc;
    QVERIFY(plc.connectTcp(rig.emulatorPort(0)));
    // Station 01, command 61, address 1CC8, 02 bytes, then 0800, the 8 with its low byte first.
    // The answer is 10 bytes, the frame around 016100, whose last 00 means no error.
    QCOMPARE(plc.exchange(vhFrame("01611CC8020800"), 10), vhFrame("016100"));
    // About six polls at 50 ms, so the gateway has time to read the 8 while it has no broker.
    QTest::qWait(300);

    // The broker comes back with nothing retained: the gateway publishes
    // everything again, the value read meanwhile included.
    QVERIFY(rig.startBroker());
    // A new probe has an empty list, so nothing it finds was recorded before the outage.
    MqttProbe later;
    QVERIFY(later.connect(rig.broker().port(), QStringLiteral("plant/#")));
    MqttProbe::Message message;
    QVERIFY(later.waitFor(QStringLiteral("plant/$gateway"), &message, kWaitMs, "online"));
    QVERIFY(later.waitFor(QStringLiteral("plant/line1/$state"), &message, kWaitMs, "\"online\""));
    QVERIFY(later.waitFor([](const MqttProbe::Message &seen) {
        return seen.topic == QLatin1String("plant/line1/speed") && seen.json().value(QLatin1String("value")) == QJsonValue(8);
    }, &message, kWaitMs));
    // Set messages work again.
    const int from = later.count();
    // from was taken before this publish, so an earlier result cannot be mistaken for its answer.
    QVERIFY(later.publish(QStringLiteral("plant/line1/speed/set"), "9"));
    QVERIFY(later.waitFor(QStringLiteral("plant/line1/speed/result"), &message, kWaitMs, "Status_Ok", from));
    QVERIFY(later.waitFor([](const MqttProbe::Message &seen) {
        return seen.topic == QLatin1String("plant/$gateway/stats")
               && seen.json().value(QLatin1String("broker")).toObject().value(QLatin1String("reconnects")).toInt() == 1;
    }, &message, kWaitMs, from));
    rig.gateway().signal(SIGTERM);
    const GatewayProcess::Result end = rig.gateway().finish(kWaitMs);
    QVERIFY2(!end.err.contains(": Qt: "), end.err.constData());
    QCOMPARE(end.exit_code, 0);
    // One connection at the start and one after the outage: a third would mean that it was lost
    // once more.
    QCOMPARE(end.errLines().filter(QStringLiteral("broker: connected")).size(), 2);
}

void TestGatewayBroker::logsIn_data()
{
    QTest::addColumn<QString>("how");       // password_file or environment
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("password file") << "password_file" << "s3cret" << true;
    QTest::newRow("environment") << "environment" << "s3cret" << true;
    // The probe still logs in with the right password, so this row can show that nothing from the
    // gateway arrives.
    QTest::newRow("wrong password") << "password_file" << "guess" << false;
}

void TestGatewayBroker::logsIn()
{
    QFETCH(QString, how);
    QFETCH(QString, password);
    QFETCH(bool, accepted);
    GatewayRig rig;
    const QString users = rig.path(QStringLiteral("users"));
    // -c creates the file and -b takes the password from the command line, so no prompt waits for
    // input.
    QVERIFY(run(QStandardPaths::findExecutable(QStringLiteral("mosquitto_passwd")),
                {QStringLiteral("-b"), QStringLiteral("-c"), users, QStringLiteral("gw"), QStringLiteral("s3cret")}));
    MosquittoBroker::Settings settings;
    settings.password_file = users;
    QVERIFY(rig.startBroker(settings));
    QVERIFY(rig.startEmulator());
    // Has to come before connectProbe(): this broker admits no one without a login, and the login
    // counts for the next connect.
    rig.probe().setLogin(QStringLiteral("gw"), QStringLiteral("s3cret"));
    QVERIFY(rig.connectProbe());

    QString secret_file = rig.path(QStringLiteral("secret"));
    QFile secret(secret_file);
    QVERIFY(secret.open(QIODevice::WriteOnly));
    // Written with a line end: the password file row passes only if the gateway does not take it
    // as part of the password.
    secret.write(password.toUtf8() + '\n');
    secret.close();
    QVERIFY(makePrivate(secret_file));
    QString config = rig.writeConfig(kLinks);
    QFile file(config);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(file.readAll());
    file.close();
    // The rig's broker section is changed by its text: if "client_id: test-gateway}" is no longer
    // in it, replace() changes nothing and the gateway gets no login.
    text.replace(QStringLiteral("client_id: test-gateway}"),
                 how == QLatin1String("password_file")
                     ? QStringLiteral("client_id: test-gateway, username: gw, password_file: %1}").arg(secret_file)
                     : QStringLiteral("client_id: test-gateway, username: gw}"));
    QTemporaryDir folder;
    config = GatewayProcess::writeConfig(folder, QStringLiteral("gateway.yaml"), text);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (how == QLatin1String("environment"))
        environment.insert(QStringLiteral("VIGORVH_MQTT_PASSWORD"), password);
    GatewayProcess gateway({config}, environment);
    QVERIFY(gateway.started());
    if (accepted) {
        QVERIFY(rig.waitForJson(QStringLiteral("plant/line1/speed"), QStringLiteral("status"), QStringLiteral("Status_Ok")));
    } else {
        QVERIFY(gateway.waitForLog(QStringLiteral("the broker refused the connection: "), kWaitMs));
        // Leaves time for an early exit or a stray message to show before the checks below.
        QTest::qWait(500);
        QVERIFY(gateway.isRunning());   // it keeps trying, with back-off
        for (const MqttProbe::Message &message : rig.probe().messages())
            QVERIFY(!message.topic.startsWith(QLatin1String("plant/line1")));
    }
    QVERIFY(!gateway.standardError().contains("s3cret"));
    gateway.signal(SIGTERM);
    const GatewayProcess::Result end = gateway.finish(kWaitMs);
    QCOMPARE(end.exit_code, 0);
    QVERIFY2(!end.err.contains(": Qt: "), end.err.constData());
}

void TestGatewayBroker::tls_data()
{
    QTest::addColumn<bool>("trusted");
    QTest::newRow("the broker's CA") << true;
    // Here the gateway trusts a CA that did not sign the broker's certificate.
    QTest::newRow("another CA") << false;
}

void TestGatewayBroker::tls()
{
    QFETCH(bool, trusted);
    if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty())
        QSKIP("no openssl to make certificates with");
    GatewayRig rig;
    const QString folder = rig.path(QString());
    QVERIFY(makeCertificates(folder, QStringLiteral("ca"), {QStringLiteral("broker"), QStringLiteral("gateway")}));
    QVERIFY(makeCertificates(folder, QStringLiteral("other-ca"), {}));
    MosquittoBroker::Settings settings;
    settings.ca_file = rig.path(QStringLiteral("ca.crt"));
    settings.cert_file = rig.path(QStringLiteral("broker.crt"));
    settings.key_file = rig.path(QStringLiteral("broker.key"));
    // The check goes both ways: the gateway must show a certificate signed by ca as well, hence
    // the second name given to makeCertificates().
    settings.require_certificate = true;
    QVERIFY(rig.startBroker(settings));
    QVERIFY(rig.startEmulator());
    QVERIFY(rig.connectProbe());   // on the plain listener
    // Only ca_file differs between the rows: the gateway's own certificate is good in both, so the
    // second row turns on the broker's certificate alone. The three paths go in with one arg()
    // call, so a % in a path is not taken for a place marker.
    const QString broker = QStringLiteral("broker: {host: 127.0.0.1, port: %1, client_id: tls-gateway, tls: {ca_file: %2, "
                                          "cert_file: %3, key_file: %4}}\n")
                               .arg(rig.broker().tlsPort())
                               .arg(rig.path(trusted ? QStringLiteral("ca.crt") : QStringLiteral("other-ca.crt")),
                                    rig.path(QStringLiteral("gateway.crt")), rig.path(QStringLiteral("gateway.key")));
    QString body = kLinks;
    body.replace(QStringLiteral("{port0}"), QString::number(rig.emulatorPort(0)));
    QTemporaryDir config_folder;
    GatewayProcess gateway({GatewayProcess::writeConfig(config_folder, QStringLiteral("tls.yaml"), broker + body)});
    QVERIFY(gateway.started());
    if (trusted) {
        QVERIFY(rig.waitForJson(QStringLiteral("plant/line1/speed"), QStringLiteral("status"), QStringLiteral("Status_Ok")));
    } else {
        // A broker it cannot verify gets nothing, and the gateway keeps trying.
        QVERIFY(gateway.waitForLog(QStringLiteral("broker: 127.0.0.1:%1: ").arg(rig.broker().tlsPort()), kWaitMs));
        QTest::qWait(500);
        QVERIFY(gateway.isRunning());
        // The probe is on the plain listener of the same broker and would see what the gateway got
        // through.
        for (const MqttProbe::Message &message : rig.probe().messages())
            QVERIFY(!message.topic.startsWith(QLatin1String("plant/line1")));
    }
    gateway.signal(SIGTERM);
    const GatewayProcess::Result end = gateway.finish(kWaitMs);
    QCOMPARE(end.exit_code, 0);
    QVERIFY2(!end.err.contains(": Qt: "), end.err.constData());
}

// TLS with the system's CAs (a CA of the test's own as SSL_CERT_FILE): the
// gateway comes back after each of five broker restarts, within 2 s each.
void TestGatewayBroker::tlsWithTheSystemsCas()
{
    if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty())
        QSKIP("no openssl to make certificates with");
    GatewayRig rig;
    QVERIFY(makeCertificates(rig.path(QString()), QStringLiteral("ca"), {QStringLiteral("broker")}));
    MosquittoBroker::Settings settings;
    settings.ca_file = rig.path(QStringLiteral("ca.crt"));
    settings.cert_file = rig.path(QStringLiteral("broker.crt"));
    settings.key_file = rig.path(QStringLiteral("broker.key"));
    QVERIFY(rig.startBroker(settings));
    QVERIFY(rig.startEmulator());
    QString body = kLinks;
    body.replace(QStringLiteral("{port0}"), QString::number(rig.emulatorPort(0)));
    QTemporaryDir folder;
    // The tls section names no CA, so the one to trust has to come from the environment below.
    const QString config = GatewayProcess::writeConfig(
        folder, QStringLiteral("tls.yaml"),
        QStringLiteral("broker: {host: 127.0.0.1, port: %1, tls: {}}\n").arg(rig.broker().tlsPort()) + body);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // OpenSSL takes its default CA file from this variable, so the machine's own CAs stay as they
    // are.
    environment.insert(QStringLiteral("SSL_CERT_FILE"), rig.path(QStringLiteral("ca.crt")));
    GatewayProcess gateway({config}, environment);
    QVERIFY(gateway.started());
    // Counts log lines: the first connection gives 1, so after restart 3 there must be 4.
    const auto connections = [&gateway] {
        return QString::fromUtf8(gateway.standardError()).count(QStringLiteral("broker: connected to"));
    };
    QVERIFY(gateway.waitForLog(QStringLiteral("broker: connected to"), kWaitMs));
    for (int restart = 1; restart <= 5; ++restart) {
        rig.broker().stop();
        // The broker object keeps its TLS port, so the address in the gateway's config still holds
        // after each restart.
        QVERIFY(rig.startBroker(settings));
        // Runs from when the broker listens: its own start does not count against the 2 s.
        QElapsedTimer back;
        back.start();
        while (connections() < restart + 1 && back.elapsed() < kWaitMs)
            QTest::qWait(20);
        QVERIFY2(connections() == restart + 1, gateway.standardError().constData());
        QVERIFY2(back.elapsed() <= 2000 * kSlowdown,
                 qPrintable(QStringLiteral("restart %1: back after %2 ms").arg(restart).arg(back.elapsed())));
    }
    gateway.signal(SIGTERM);
    const GatewayProcess::Result end = gateway.finish(kWaitMs);
    QCOMPARE(end.exit_code, 0);
    QVERIFY2(!end.err.contains("Invalid function arguments"), end.err.constData());
}

// A TLS connection refused is noticed as a plain one is: at once, not at
// the end of the attempt's 10 s.
void TestGatewayBroker::tlsRefusalNoticedAtOnce()
{
    GatewayRig rig;
    QVERIFY(rig.startEmulator());
    // Nothing listens on a port just given back, so the system refuses the connection at once.
    const quint16 port = MosquittoBroker::freePort();
    QString body = kLinks;
    body.replace(QStringLiteral("{port0}"), QString::number(rig.emulatorPort(0)));
    QTemporaryDir folder;
    const QString config = GatewayProcess::writeConfig(
        folder, QStringLiteral("tls.yaml"), QStringLiteral("broker: {host: 127.0.0.1, port: %1, tls: {}}\n").arg(port) + body);
    QElapsedTimer clock;
    clock.start();
    GatewayProcess gateway({config});
    QVERIFY(gateway.started());
    // 1 s, or 3 s in sanitizer builds, is well below the 10 s of an attempt, so a refusal noticed
    // only at its end fails here.
    QVERIFY2(gateway.waitForLog(QStringLiteral("broker: 127.0.0.1:%1: connection refused; trying again in 250 ms").arg(port),
                                1000 * kSlowdown),
             gateway.standardError().constData());
    gateway.signal(SIGTERM);
    QCOMPARE(gateway.finish(kWaitMs).exit_code, 0);
}

// MQTT 5 keeps the retain flag as published: a retained set that arrives
// while the gateway runs is refused as one that waited for it.
void TestGatewayBroker::retainedSetWhileRunning()
{
    GatewayRig rig;
    QVERIFY(rig.startBroker());
    QVERIFY(rig.startEmulator());
    QVERIFY(rig.connectProbe());
    QVERIFY(rig.startGateway(rig.writeConfig(kLinks)));
    QVERIFY(rig.waitForJson(QStringLiteral("plant/line1/speed"), QStringLiteral("status"), QStringLiteral("Status_Ok")));
    const int from = rig.probe().count();
    QVERIFY(rig.probe().publish(QStringLiteral("plant/line1/speed/set"), "5", true));
    MqttProbe::Message result;
    // An empty payload_has matches any payload, so a wrong status shows in the comparison below
    // and not as a timeout.
    QVERIFY(rig.probe().waitFor(QStringLiteral("plant/line1/speed/result"), &result, kWaitMs, QByteArray(), from));
    QCOMPARE(result.json().value(QLatin1String("status")).toString(), QStringLiteral("Refused"));
    QVERIFY(result.json().value(QLatin1String("error")).toString().startsWith(QLatin1String("a retained set message")));
    // An empty retained message makes the broker forget the retained one.
    QVERIFY(rig.probe().publish(QStringLiteral("plant/line1/speed/set"), QByteArray(), true));
    // 61 is the write command: a refused set must not have reached the PLC.
    QVERIFY(rig.requests(0, "61").isEmpty());
    // The stats count nothing dropped on a clean start.
    QVERIFY(rig.probe().waitFor([](const MqttProbe::Message &seen) {
        return seen.topic == QLatin1String("plant/$gateway/stats");
    }, &result, kWaitMs));
    // A missing key gives an undefined value, which is not equal to 0, so the field has to be
    // there.
    QCOMPARE(result.json().value(QLatin1String("broker")).toObject().value(QLatin1String("dropped")), QJsonValue(0));
    QCOMPARE(rig.stopGateway(), 0);
}

// A 100 MB set message: the broker does not pass on more than the gateway
// takes (MQTT 5 Maximum Packet Size), so its memory stays where README says.
void TestGatewayBroker::hugeSetMessage()
{
    GatewayRig rig;
    QVERIFY(rig.startBroker());
    QVERIFY(rig.startEmulator());
    QVERIFY(rig.connectProbe());
    QVERIFY(rig.startGateway(rig.writeConfig(kLinks)));
    QVERIFY(rig.waitForJson(QStringLiteral("plant/line1/speed"), QStringLiteral("status"), QStringLiteral("Status_Ok")));
    QVERIFY(rig.probe().publish(QStringLiteral("plant/line1/speed/set"), QByteArray(100 * 1000 * 1000, '7')));
    // Set messages still work after it, and one comes back in order.
    const int from = rig.probe().count();
    QVERIFY(rig.probe().publish(QStringLiteral("plant/line1/speed/set"), "9"));
    MqttProbe::Message result;
    // Only a Status_Ok ends this wait; another result that comes before it is passed over.
    QVERIFY(rig.probe().waitFor(QStringLiteral("plant/line1/speed/result"), &result, kWaitMs, "Status_Ok", from));
    // VmHWM is the highest resident size so far, so a short peak shows even after the memory was
    // freed.
    const qint64 peak = rig.gateway().memoryBytes("VmHWM");
    qInfo("peak resident %lld MiB", peak / (1024 * 1024));
    // 64 MiB is 67,108,864 bytes, less than the 100,000,000 of the payload, so a gateway that held
    // the whole message in memory once would fail. The peak is printed either way, but the limit
    // applies only where this constant is set.
    if (ProcessMemory::kResidentTellsLeaks)
        QVERIFY2(peak < 64 * 1024 * 1024, qPrintable(QString::number(peak)));
    QCOMPARE(rig.stopGateway(), 0);
}

// Runs without a GUI application, so no display is needed. The moc output is included below
// because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestGatewayBroker)
#include "tst_gateway_broker.moc"
