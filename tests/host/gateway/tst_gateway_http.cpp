// The gateway's HTTP side as a process against a real broker and the
// emulator: the http block checked at start, health and readiness as links
// and the broker come and go, hostile requests answered with 4xx or cut
// off while the links keep polling, and the metrics scraped by a real
// Prometheus.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QtTest>

#include <csignal>
#include <memory>
#include <sys/resource.h>
#include <vector>

#include "GatewayRig.h"
#include "HttpProbe.h"

namespace {
// Taken from the rig so that waits here and in the rig share one limit. kPollMs goes into the
// config as poll_ms and also into the checks on how many polls must have arrived, so both follow
// when it changes.
constexpr int kWaitMs = GatewayRig::kWaitMs;
constexpr int kPollMs = 100;
const QString kPassword = QStringLiteral("s3cret-for-tests");

// A link with one tag polled every kPollMs and published after every poll.
QString body(quint16 http_port, const QString &http_extra)
{
    // http_extra is pasted inside the braces of the http block, so it must be empty or start with
    // a comma. It goes in before kPollMs, and a percent sign with a digit in it would be taken for
    // a place marker by the next arg(). {port0} is no such marker and stays in the text. The text
    // ends inside line1's tag list, which lets followsReload() append another tag and then another
    // link.
    return QStringLiteral("topic_prefix: plant\npublish_every_ms: 0\nhttp: {listen: 127.0.0.1:%1%2}\nlinks:\n"
                          "  - name: line1\n    tcp: 127.0.0.1:{port0}\n    timeout_ms: 300\n    tags:\n"
                          "      - {name: speed, device: D, number: 100, poll_ms: %3, unit: rpm}\n"
                          "      - {name: run, device: M, number: 8, poll_ms: %3, writable: true}\n")
        .arg(http_port).arg(http_extra).arg(kPollMs);
}

// Waits until GET path answers status (at most kWaitMs).
bool waitForStatus(quint16 port, const QByteArray &path, int status, HttpProbe::Reply *last = nullptr)
{
    // The time is looked at between requests, not during one, so the wait can run over kWaitMs by
    // the length of the last request and pause.
    QElapsedTimer clock;
    clock.start();
    HttpProbe::Reply reply;
    while (clock.elapsed() < kWaitMs) {
        reply = HttpProbe::get(port, path);
        if (reply.status == status)
            break;
        QTest::qWait(100);
    }
    // The last reply is handed over on failure too. On success it is the very reply that had the
    // status, so a caller can check its body without asking again and perhaps meeting a newer
    // state.
    if (last)
        *last = reply;
    return reply.status == status;
}

// The speed messages (one per poll) that arrived from index from on.
int pollsSeen(MqttProbe &probe, int from)
{
    // from is a message count taken earlier, so messages before that moment don't count. The run
    // tag is polled at the same pace, and counting its messages too would make the link look twice
    // as busy as it is.
    int polls = 0;
    const QList<MqttProbe::Message> all = probe.messages();
    for (int i = from; i < all.size(); ++i)
        polls += all.at(i).topic == QLatin1String("plant/line1/speed") ? 1 : 0;
    return polls;
}

// Looks in PATH first and then in two fixed folders, because PATH often lacks sbin for ordinary
// users. The result is empty when neither search finds the program, and the caller must check for
// that.
QString program(const QString &name)
{
    const QString found = QStandardPaths::findExecutable(name);
    return found.isEmpty() ? QStandardPaths::findExecutable(name, {QStringLiteral("/usr/bin"), QStringLiteral("/usr/sbin")})
                           : found;
}
} // namespace

// Qt Test runs the slots in the order they are declared, after initTestCase(). The tests that kill
// the emulator, stop the broker or reload the config start a rig of their own. The Prometheus,
// hostile and many-connections tests use shared_, so what one of them leaves behind meets the
// next.
class TestGatewayHttp : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void refusedAtStart_data();
    void refusedAtStart();
    void healthAndReadiness();
    void followsReload();
    void prometheusScrapes();
    // Last: the server may still be draining what these sent when they end.
    void hostileRequests_data();
    void hostileRequests();
    void manyConnections();

private:
    // A rig with broker, emulator and gateway, its console logging in with kPassword.
    bool startRig(GatewayRig *rig, quint16 *http_port);
    // The configs built by body() name no user, so the login uses the name the gateway takes when
    // none is given.
    QByteArray auth() const { return HttpProbe::basicAuth(QStringLiteral("admin"), kPassword); }

    // Started once in initTestCase() and kept until the test object goes, because the hostile rows
    // would otherwise each pay for a broker, an emulator and a gateway.
    std::unique_ptr<GatewayRig> shared_;
    quint16 shared_port_ = 0;
    // The token of the session opened in initTestCase(). hostileRequests() puts it into the
    // requests that are meant to get past the CSRF check.
    QByteArray csrf_;
};

namespace {
// Fills *path even when the file can't be opened. The text reaches the disk at the latest when
// file is closed on return, so the gateway must not be started before that.
bool writePasswordFile(GatewayRig *rig, QString *path)
{
    *path = rig->path(QStringLiteral("console.password"));
    QFile file(*path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Set before the password is written, so that it is not readable by others in between. The
    // gateway also refuses a password file with mode 0644, as refusedAtStart() shows.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    file.write(kPassword.toUtf8() + '\n');
    return true;
}
} // namespace

// Returns true only once /readyz answers 200, so a test begins with the link up and the broker
// connected. A later 503 is then due to what the test itself did.
bool TestGatewayHttp::startRig(GatewayRig *rig, quint16 *http_port)
{
    QString password_file;
    *http_port = MosquittoBroker::freePort();
    // The chain stops at the first step that fails. The probe connects before the gateway starts,
    // so it is listening when the first values are published.
    if (!rig->startBroker() || !rig->startEmulator({QStringLiteral("--set"), QStringLiteral("1:0x1CC8=3412")})
        || !rig->connectProbe() || !writePasswordFile(rig, &password_file))
        return false;
    const QString config = rig->writeConfig(body(*http_port, QStringLiteral(", password_file: ") + password_file));
    // The log line shows that the console is on, but the links may still be connecting then, hence
    // the second wait. /readyz is asked without a login here.
    return rig->startGateway(config) && rig->gateway().waitForLog(QStringLiteral("http: console on"), kWaitMs)
           && waitForStatus(*http_port, "/readyz", 200);
}

void TestGatewayHttp::initTestCase()
{
    // Hostile cases share one gateway: they must not disturb it anyway.
    shared_ = std::make_unique<GatewayRig>();
    // When a check in initTestCase() fails, Qt Test runs none of the test functions, so the others
    // may use shared_ without testing it for null.
    QVERIFY(startRig(shared_.get(), &shared_port_));
    const HttpProbe::Reply session = HttpProbe::get(shared_port_, "/api/v1/session", auth());
    QCOMPARE(session.status, 200);
    csrf_ = QJsonDocument::fromJson(session.body).object().value(QLatin1String("csrf_token")).toString().toLatin1();
    // A missing key or a body that isn't JSON gives an empty string above. The length check stops
    // that here, before it turns up as puzzling 403 answers in later tests.
    QCOMPARE(csrf_.size(), 64);
}

// The expected texts start with 3 because refusedAtStart() puts the http block on the third line
// of its config. OPEN and CERT stand for a path that exists only once the test has made its
// folder.
void TestGatewayHttp::refusedAtStart_data()
{
    QTest::addColumn<QString>("http");
    QTest::addColumn<QString>("expected");   // the line after "FILE:"
    QTest::newRow("open address without login") << QStringLiteral("{listen: 0.0.0.0:8080}")
        << QStringLiteral("3: key 'http.listen': 0.0.0.0 is not a loopback address: give a password_file");
    QTest::newRow("a name, not an address") << QStringLiteral("{listen: 'localhost:8080'}")
        << QStringLiteral("3: key 'http.listen': 'localhost:8080' is not ADDRESS:PORT (127.0.0.1:8080, [::1]:8080, 0.0.0.0:8080)");
    QTest::newRow("port 0") << QStringLiteral("{listen: '127.0.0.1:0'}")
        << QStringLiteral("3: key 'http.listen': '127.0.0.1:0' is not ADDRESS:PORT (127.0.0.1:8080, [::1]:8080, 0.0.0.0:8080)");
    QTest::newRow("no listen") << QStringLiteral("{username: ops}") << QStringLiteral("3: key 'http.listen': missing");
    QTest::newRow("inline password") << QStringLiteral("{listen: '127.0.0.1:8080', password: x}")
        << QStringLiteral("3: key 'http.password': unknown key (known here: listen, username, password_file, cert_file, key_file)");
    QTest::newRow("HTTPS") << QStringLiteral("{listen: '127.0.0.1:8080', cert_file: CERT}")
        << QStringLiteral("3: key 'http.cert_file': the console serves plain HTTP only (Debian 12's civetweb cannot use "
                          "OpenSSL 3); put a TLS proxy in front of it");
    QTest::newRow("password file others can read") << QStringLiteral("{listen: '127.0.0.1:8080', password_file: OPEN}")
        << QStringLiteral("3: key 'http.password_file': 'OPEN' is readable by every user (mode 0644); make it private: chmod 600 OPEN");
}

// Only --check is run, and no broker or emulator is started. The comparison is with the whole of
// the error output, so a second message beside the expected one fails the test as well.
void TestGatewayHttp::refusedAtStart()
{
    QFETCH(QString, http);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QString open = dir.filePath(QStringLiteral("open.password"));
    QFile file(open);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("pw\n");
    file.close();
    // Set outright rather than left to the umask, because the expected message names mode 0644.
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    // CERT becomes the same existing file, so the cert_file row can't fail merely because a file
    // is missing.
    http.replace(QStringLiteral("OPEN"), open).replace(QStringLiteral("CERT"), open);
    expected.replace(QStringLiteral("OPEN"), open);
    const QString config = GatewayProcess::writeConfig(dir, QStringLiteral("g.yaml"),
        QStringLiteral("broker: {host: 127.0.0.1}\ntopic_prefix: plant\nhttp: %1\nlinks:\n  - name: a\n    tcp: 127.0.0.1:5020\n"
                       "    tags: [{name: t, device: D, number: 1}]\n").arg(http));
    const GatewayProcess::Result result = GatewayProcess::run({QStringLiteral("--check"), config});
    QVERIFY(result.finished);
    // Both texts go into one arg() call, which replaces them in a single pass. A percent sign in
    // the path is then not mistaken for a marker.
    QCOMPARE(result.errLines(), QStringList{QStringLiteral("vigorvh-gateway: error: %1:%2").arg(config, expected)});
    QCOMPARE(result.exit_code, 2);
}

void TestGatewayHttp::healthAndReadiness()
{
    // A rig of its own, because this test takes away the emulator and the broker.
    GatewayRig rig;
    quint16 port = 0;
    QVERIFY(startRig(&rig, &port));
    QCOMPARE(HttpProbe::get(port, "/healthz").body, QByteArray("ok\n"));
    QCOMPARE(HttpProbe::get(port, "/readyz").body, QByteArray("ok\n"));

    // The PLC goes: not ready, with the reason; alive all the same.
    QVERIFY(rig.emulator(0).stop(SIGKILL));
    // Filled by waitForStatus() with the 503 reply itself, so the reason checked below belongs to
    // that answer.
    HttpProbe::Reply ready;
    QVERIFY(waitForStatus(port, "/readyz", 503, &ready));
    QVERIFY2(ready.body.startsWith("link line1 link-down: "), ready.body.constData());
    // Asked after the 503 has been seen, when the gateway is known to have noticed the loss. Asked
    // earlier, it would prove nothing.
    QCOMPARE(HttpProbe::get(port, "/healthz").status, 200);
    QVERIFY(rig.restartEmulator(0));
    // The link must be up again before the broker is stopped. Otherwise the next wait for 503
    // could be met by the link still being down.
    QVERIFY(waitForStatus(port, "/readyz", 200));

    // The broker goes: not ready; back on its port: ready again.
    rig.broker().stop();
    QVERIFY(waitForStatus(port, "/readyz", 503, &ready));
    QVERIFY2(ready.body.startsWith("broker not connected"), ready.body.constData());
    QCOMPARE(HttpProbe::get(port, "/healthz").status, 200);
    QVERIFY(rig.startBroker());
    QVERIFY(waitForStatus(port, "/readyz", 200));
    QCOMPARE(HttpProbe::get(port, "/healthz").status, 200);
    QCOMPARE(rig.stopGateway(), 0);
}

void TestGatewayHttp::followsReload()
{
    GatewayRig rig;
    quint16 port = 0;
    QVERIFY(startRig(&rig, &port));
    // Fetched before the reload on purpose: the write at the end shows that the reload leaves this
    // token valid.
    const QByteArray token = QJsonDocument::fromJson(HttpProbe::get(port, "/api/v1/session", auth()).body).object()
                                 .value(QLatin1String("csrf_token")).toString().toLatin1();
    // line1 changes (a tag more), line2 comes: the console shows the gateway as it is now.
    const QString password_file = rig.path(QStringLiteral("console.password"));
    // The first appended line continues line1's tag list and makes it a changed link. line2 uses
    // the same {port0}, so both links talk to one emulator.
    rig.writeConfig(body(port, QStringLiteral(", password_file: ") + password_file)
                    + QStringLiteral("      - {name: extra, device: D, number: 101, poll_ms: 100}\n"
                                     "  - name: line2\n    tcp: 127.0.0.1:{port0}\n    tags:\n"
                                     "      - {name: flag, device: M, number: 9, poll_ms: 100, writable: true}\n"));
    rig.gateway().signal(SIGHUP);
    QVERIFY(rig.gateway().waitForLog(QStringLiteral("info: reload: 0 links unchanged, 1 changed, 1 added, 0 removed"),
                                     kWaitMs));
    QElapsedTimer clock;
    clock.start();
    QStringList tags;
    // Four tags are due: speed, run and extra on line1, flag on line2. The list is rebuilt in each
    // round, so answers from different moments don't mix, and on a timeout the comparison below
    // shows the last one.
    while (clock.elapsed() < kWaitMs && tags.size() != 4) {
        QTest::qWait(200);
        tags.clear();
        const QJsonArray all = QJsonDocument::fromJson(HttpProbe::get(port, "/api/v1/tags", auth()).body).object()
                                   .value(QLatin1String("tags")).toArray();
        for (const QJsonValue &tag : all)
            tags << tag[QLatin1String("link")].toString() + QLatin1Char('/') + tag[QLatin1String("name")].toString();
    }
    // The inner parentheses are needed because the commas in a braced list would otherwise split
    // the macro's arguments. The order counts too: links and tags come as they stand in the
    // config.
    QCOMPARE(tags, (QStringList{QStringLiteral("line1/speed"), QStringLiteral("line1/run"), QStringLiteral("line1/extra"),
                                QStringLiteral("line2/flag")}));
    QVERIFY(waitForStatus(port, "/readyz", 200));
    // A page opened before the reload writes to the new link with its token.
    const QByteArray json = R"({"link":"line2","tag":"flag","value":"1"})";
    const HttpProbe::Reply write = HttpProbe::exchange(port, "POST /api/v1/write HTTP/1.1\r\nHost: 127.0.0.1\r\n"
        "Authorization: " + auth() + "\r\nX-CSRF-Token: " + token + "\r\nContent-Type: application/json\r\n"
        "Content-Length: " + QByteArray::number(json.size()) + "\r\n\r\n" + json);
    QCOMPARE(write.status, 200);
    // Status 200 alone would not do, since a write that the link refuses is answered with 200 as
    // well. The result in the body tells the two apart.
    QCOMPARE(QJsonDocument::fromJson(write.body).object().value(QLatin1String("status")).toString(),
             QStringLiteral("Status_Ok"));
    QCOMPARE(rig.stopGateway(), 0);
}

void TestGatewayHttp::hostileRequests_data()
{
    QTest::addColumn<QByteArray>("request");
    // 0: cut off, with no answer or a 4xx once its time is up; 4: any 4xx
    // (civetweb's own answer); else exactly this.
    QTest::addColumn<int>("status");
    const QByteArray host = "Host: 127.0.0.1\r\n";
    const QByteArray login = "Authorization: " + auth() + "\r\n";
    // Ends after a header line without the blank line that closes the headers, so each row can add
    // or leave out the token, the origin and the length.
    const QByteArray write = "POST /api/v1/write HTTP/1.1\r\n" + host + login + "Content-Type: application/json\r\n";
    // Builds a complete write with a matching length. The word CSRF is a marker that
    // hostileRequests() replaces with the session's token.
    const auto post = [&](const QByteArray &json) {
        return write + "X-CSRF-Token: CSRF\r\nContent-Length: " + QByteArray::number(json.size()) + "\r\n\r\n" + json;
    };
    const QByteArray json = R"({"link":"line1","tag":"run","value":"1"})";
    const QByteArray length = "Content-Length: " + QByteArray::number(json.size()) + "\r\n";
    // Sends the login, so that a 404 or 405 speaks of the path or method and is not hidden behind
    // a 401.
    const auto get = [&](const QByteArray &path) { return "GET " + path + " HTTP/1.1\r\n" + host + login + "\r\n"; };

    // Has no login, yet 400 is expected and not 401: the header is refused before the login
    // counts.
    QTest::newRow("oversized header") << "GET / HTTP/1.1\r\n" + host + "X-Big: " + QByteArray(16384, 'a') + "\r\n\r\n" << 400;
    // 100 headers on top of Host and Authorization, 102 in all, each of them short, so it is the
    // number that is refused here.
    QByteArray many = "GET / HTTP/1.1\r\n" + host;
    for (int i = 0; i < 100; ++i)
        many += "X-H" + QByteArray::number(i) + ": 1\r\n";
    QTest::newRow("too many headers") << many + login + "\r\n" << 4;
    QTest::newRow("garbage") << QByteArray("GARBAGE\r\n\r\n") << 400;
    QTest::newRow("unknown method") << "BREW / HTTP/1.1\r\n" + host + login + "\r\n" << 400;
    QTest::newRow("DELETE") << "DELETE /metrics HTTP/1.1\r\n" + host + login + "\r\n" << 405;
    QTest::newRow("PUT a write") << "PUT /api/v1/write HTTP/1.1\r\n" + host + login + "Content-Length: 0\r\n\r\n" << 405;
    QTest::newRow("POST the page") << "POST / HTTP/1.1\r\n" + host + login + "Content-Length: 0\r\n\r\n" << 405;
    QTest::newRow("GET a write") << get("/api/v1/write") << 405;
    QTest::newRow("parent folders") << get("/../../etc/passwd") << 404;
    QTest::newRow("encoded parent folders") << get("/%2e%2e/%2e%2e/etc/passwd") << 404;
    QTest::newRow("a folder") << get("/console/") << 404;
    QTest::newRow("a resource path") << get("/:/console/index.html") << 404;
    QTest::newRow("unknown api") << get("/api/v2/tags") << 404;
    QTest::newRow("no login") << "GET /metrics HTTP/1.1\r\n" + host + "\r\n" << 401;
    QTest::newRow("wrong password") << "GET /metrics HTTP/1.1\r\n" + host + "Authorization: "
                                           + HttpProbe::basicAuth(QStringLiteral("admin"), QStringLiteral("guess")) + "\r\n\r\n" << 401;
    // Login, type, length and JSON are all in order in this row, so the 403 can come from the
    // missing token alone. The next row sends a token of the right length with the wrong content.
    QTest::newRow("write without CSRF token") << write + length + "\r\n" + json << 403;
    QTest::newRow("write with a wrong CSRF token") << write + "X-CSRF-Token: " + QByteArray(64, 'a') + "\r\n" + length + "\r\n" + json << 403;
    QTest::newRow("write from another site") << write + "X-CSRF-Token: CSRF\r\nOrigin: http://evil.example\r\n" + length
                                                     + "\r\n" + json << 403;
    QTest::newRow("write of form data") << "POST /api/v1/write HTTP/1.1\r\n" + host + login
                                               + "X-CSRF-Token: CSRF\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                                               + length + "\r\n" + json << 415;
    // Announces 100000 bytes and sends none of them. The refusal has to come from the announced
    // length, without waiting for the body.
    QTest::newRow("write too large") << write + "X-CSRF-Token: CSRF\r\nContent-Length: 100000\r\n\r\n" << 413;
    QTest::newRow("write not JSON") << post("abc") << 400;
    QTest::newRow("write with another key") << post(R"({"link":"line1","tag":"run","value":"1","x":1})") << 400;
    QTest::newRow("write of a number, not text") << post(R"({"link":"line1","tag":"run","value":1})") << 400;
    QTest::newRow("write to no link") << post(R"({"link":"nope","tag":"run","value":"1"})") << 404;
    // Carried to the link, refused there as a set message would be: the
    // result says so (the text is checked below).
    QTest::newRow("write refused as a set") << post(R"({"link":"line1","tag":"speed","value":"1"})") << 200;
    // body() marks run as writable but not speed. The row above is therefore refused for its tag,
    // and this one for its value.
    QTest::newRow("write of a bad value") << post(R"({"link":"line1","tag":"run","value":"7"})") << 200;
    // The blank line that ends the headers never comes, so the server is left waiting for the rest
    // of the request.
    QTest::newRow("slow client") << "GET / HTTP/1.1\r\n" + host << 0;
    QTest::newRow("silent client") << QByteArray() << 0;
}

void TestGatewayHttp::hostileRequests()
{
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    // The row with the wrong token is left as it is, because its header doesn't have CSRF as its
    // value.
    request.replace("X-CSRF-Token: CSRF", "X-CSRF-Token: " + csrf_);
    // Taken before the request, so that the polls counted below cover the time the server spent on
    // it.
    const int from = shared_->probe().count();
    QElapsedTimer clock;
    clock.start();
    // The 15 seconds are for the slow and silent rows, which end only when the server gives up on
    // them.
    const HttpProbe::Reply reply = HttpProbe::exchange(shared_port_, request, 15000);
    if (status == 0)
        QVERIFY2(reply.cut || (reply.status >= 400 && reply.status < 500), reply.head.constData());
    else if (status == 4)
        QVERIFY2(reply.status >= 400 && reply.status < 500, reply.head.constData());
    else
        QVERIFY2(reply.status == status, reply.head.constData());
    // The rows that expect 200 are the two writes the link refuses. The error text must be there,
    // but its wording is left open.
    if (status == 200) {
        const QJsonObject result = QJsonDocument::fromJson(reply.body).object();
        QCOMPARE(result.value(QLatin1String("status")).toString(), QStringLiteral("Refused"));
        QVERIFY(!result.value(QLatin1String("error")).toString().isEmpty());
    }
    // 0 and 4 are markers and not statuses. 400 is left out as a whole, also for the JSON rows,
    // because malformed requests get that number too.
    if (status > 4 && status != 400) {
        // Our own answers carry the security headers.
        QVERIFY(reply.header("Content-Security-Policy").startsWith("default-src 'none'"));
        QCOMPARE(reply.header("X-Content-Type-Options"), QByteArray("nosniff"));
    }
    // The link polled on meanwhile, and the console still answers.
    QTest::qWait(4 * kPollMs);
    const qint64 elapsed_ms = clock.elapsed();
    // A quarter of the polls due is enough, which leaves room for a slow machine. After 2000 ms 20
    // polls are due and 5 must have arrived.
    QVERIFY2(pollsSeen(shared_->probe(), from) >= int(elapsed_ms / kPollMs / 4),
             qPrintable(QStringLiteral("%1 polls in %2 ms").arg(pollsSeen(shared_->probe(), from)).arg(elapsed_ms)));
    QCOMPARE(HttpProbe::get(shared_port_, "/healthz").status, 200);
}

void TestGatewayHttp::manyConnections()
{
    constexpr int kConnections = 1000;
    struct rlimit files = {};
    getrlimit(RLIMIT_NOFILE, &files);
    // A process may raise its soft limit up to the hard one without special rights. If the hard
    // limit is too low, the check below fails with a clear message instead of letting connections
    // fail one by one.
    files.rlim_cur = qMin<rlim_t>(files.rlim_max, 4096);
    setrlimit(RLIMIT_NOFILE, &files);
    // Each connection takes a descriptor in this process. The 100 on top are for the probe, the
    // pipes to the child processes and the like.
    QVERIFY2(files.rlim_cur >= rlim_t(kConnections + 100), "too few file descriptors for the test");

    const int from = shared_->probe().count();
    QElapsedTimer clock;
    clock.start();
    // Held by pointer because a QTcpSocket can be neither copied nor moved.
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    for (int i = 0; i < kConnections; ++i) {
        sockets.push_back(std::make_unique<QTcpSocket>());
        // Returns at once. The connections are made while the event loop runs in qWait() below, so
        // they are all under way together.
        sockets.back()->connectToHost(QHostAddress::LocalHost, shared_port_);
    }
    // Held open and silent: the server takes what its pool and queue allow,
    // cuts those off after its request budget, and polling goes on.
    QTest::qWait(5000);
    // The states are current because qWait() let the sockets handle their events. Not all need to
    // be closed: how many were cut by now depends on the server's pool and queue.
    int closed = 0;
    for (const auto &socket : sockets)
        closed += socket->state() == QAbstractSocket::UnconnectedState ? 1 : 0;
    QVERIFY2(closed > 0, "no silent connection was cut off");
    const qint64 elapsed_ms = clock.elapsed();
    // The same bound as in hostileRequests(): after 5000 ms 50 polls are due and at least 12 must
    // have arrived.
    QVERIFY2(pollsSeen(shared_->probe(), from) >= int(elapsed_ms / kPollMs / 4),
             qPrintable(QStringLiteral("%1 polls in %2 ms").arg(pollsSeen(shared_->probe(), from)).arg(elapsed_ms)));
    // Closes the connections that are left, so that they don't keep the server busy. It may still
    // need a while to work through them, which is why /healthz is waited for and not asked once.
    sockets.clear();
    QVERIFY(waitForStatus(shared_port_, "/healthz", 200));
    QCOMPARE(HttpProbe::get(shared_port_, "/api/v1/links", auth()).status, 200);
}

void TestGatewayHttp::prometheusScrapes()
{
    const QString prometheus = program(QStringLiteral("prometheus"));
    const QString promtool = program(QStringLiteral("promtool"));
    QVERIFY2(!prometheus.isEmpty() && !promtool.isEmpty(), "Debian's prometheus is not installed (scripts/common.sh installs it)");

    // promtool's own check of the text.
    const HttpProbe::Reply metrics = HttpProbe::get(shared_port_, "/metrics", auth());
    QCOMPARE(metrics.status, 200);
    QCOMPARE(metrics.header("Content-Type"), QByteArray("text/plain; version=0.0.4; charset=utf-8"));
    QProcess check;
    check.start(promtool, {QStringLiteral("check"), QStringLiteral("metrics")});
    QVERIFY(check.waitForStarted());
    check.write(metrics.body);
    // promtool reads the metrics from its standard input until it ends. Without this it would go
    // on waiting until the time limit.
    check.closeWriteChannel();
    QVERIFY(check.waitForFinished(kWaitMs));
    QVERIFY2(check.exitCode() == 0, check.readAll().constData());

    // A real Prometheus of its own scrapes the console with its login.
    QTemporaryDir dir;
    const quint16 port = MosquittoBroker::freePort();
    QFile password(dir.filePath(QStringLiteral("password")));
    QVERIFY(password.open(QIODevice::WriteOnly));
    password.write(kPassword.toUtf8());
    // Closing writes out what is buffered. Prometheus opens this file and the config by name, so
    // both must be complete before it starts.
    password.close();
    QFile config(dir.filePath(QStringLiteral("prometheus.yml")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    // The timeout is given as well because Prometheus doesn't accept one that is longer than the
    // interval.
    config.write(QStringLiteral("global: {scrape_interval: 2s, scrape_timeout: 2s}\nscrape_configs:\n"
                                "  - job_name: gateway\n    basic_auth: {username: admin, password_file: %1}\n"
                                "    static_configs: [{targets: ['127.0.0.1:%2']}]\n")
                     .arg(password.fileName()).arg(shared_port_).toUtf8());
    config.close();
    QProcess server;
    // Both output channels go to one file, whose end is shown if the test fails.
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.setStandardOutputFile(dir.filePath(QStringLiteral("prometheus.log")));
    server.start(prometheus, {QStringLiteral("--config.file=") + config.fileName(),
                              QStringLiteral("--storage.tsdb.path=") + dir.filePath(QStringLiteral("data")),
                              QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(port)});
    QVERIFY(server.waitForStarted());
    // Percent-encoded for the request line. It asks for vigorvh_link_polls_total{link="line1"}.
    const QByteArray query = "/api/v1/query?query=vigorvh_link_polls_total%7Blink%3D%22line1%22%7D";
    QElapsedTimer clock;
    clock.start();
    QList<double> seen;
    // Generous: Prometheus starts, then scrapes every 2 s (a sanitizer's gateway answers slowly).
    while (clock.elapsed() < 2 * kWaitMs && (seen.size() < 2 || seen.last() <= seen.first())) {
        QTest::qWait(500);
        const HttpProbe::Reply reply = HttpProbe::get(port, query);
        const QJsonArray result = QJsonDocument::fromJson(reply.body).object().value(QLatin1String("data")).toObject()
                                      .value(QLatin1String("result")).toArray();
        // The result is empty until the first scrape has been stored, and also while Prometheus
        // doesn't answer yet. Such rounds are passed over.
        if (result.size() == 1) {
            // Prometheus gives a sample as a pair of time and value, with the value as text, hence
            // index 1 and the detour over a string.
            const double value = result.at(0).toObject().value(QLatin1String("value")).toArray().at(1).toString().toDouble();
            // The query runs more often than the scrape, so the same value comes back several
            // times. Only a change is recorded.
            if (seen.isEmpty() || value != seen.last())
                seen << value;
        }
    }
    // Stopped before the result is checked, since a failed check leaves the function at once. The
    // log is then read after Prometheus has had up to 10 seconds to finish writing it.
    server.terminate();
    server.waitForFinished(10000);
    QFile log(dir.filePath(QStringLiteral("prometheus.log")));
    log.open(QIODevice::ReadOnly);
    QVERIFY2(seen.size() >= 2 && seen.last() > seen.first(), log.readAll().right(2000).constData());
}

// Runs the tests with an event loop, which the sockets and processes need, but without a display.
QTEST_GUILESS_MAIN(TestGatewayHttp)
#include "tst_gateway_http.moc"
