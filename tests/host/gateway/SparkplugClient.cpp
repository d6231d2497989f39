/*
 * Drives a Node.js program over its standard streams: requests go out as one line of JSON each,
 * and its lines come back through readLines(), which sorts them into messages and replies. Nothing
 * is taken in between calls, so start(), send() and waitFor() read while they wait, and drain()
 * serves callers that just want messages() up to date. install() has to succeed before start(),
 * since the program finds its packages in the folder that install() fills.
 */
#include "SparkplugClient.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcessEnvironment>
#include <QStandardPaths>

namespace {
const QStringList kPackages{QStringLiteral("sparkplug-payload@1.0.3"), QStringLiteral("mqtt@5.17.0")};
constexpr int kInstallBudgetMs = 300000;

QString moduleDir()
{
    return QStringLiteral(VIGORVH_NPM_DIR "/node_modules");
}

bool installed()
{
    // Looks for the packages, not their versions: a folder filled before kPackages changed still
    // counts as installed.
    return QFileInfo::exists(moduleDir() + QStringLiteral("/sparkplug-payload/package.json"))
           && QFileInfo::exists(moduleDir() + QStringLiteral("/mqtt/package.json"));
}
} // namespace

SparkplugClient::~SparkplugClient()
{
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

bool SparkplugClient::install(QString *error)
{
    if (installed())
        return true;
    const QString npm = QStandardPaths::findExecutable(QStringLiteral("npm"));
    if (npm.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty()) {
        *error = QStringLiteral("node and npm are needed (Debian's nodejs and npm; scripts/test installs them)");
        return false;
    }
    QDir().mkpath(QStringLiteral(VIGORVH_NPM_DIR));
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(npm, QStringList{QStringLiteral("install"), QStringLiteral("--prefix"), QStringLiteral(VIGORVH_NPM_DIR),
                                   QStringLiteral("--no-audit"), QStringLiteral("--no-fund"), QStringLiteral("--no-save")}
                           + kPackages);
    // An exit code of 0 is not enough: the packages must also be where NODE_PATH will point.
    if (!process.waitForFinished(kInstallBudgetMs) || process.exitCode() != 0 || !installed()) {
        process.kill();
        *error = QStringLiteral("npm install failed: %1").arg(QString::fromLocal8Bit(process.readAll().right(2000)));
        return false;
    }
    return true;
}

bool SparkplugClient::start(quint16 port, int timeout_ms)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("NODE_PATH"), moduleDir());
    process_.setProcessEnvironment(environment);
    // The program's error output goes straight to the test's own and stays apart from the lines to
    // parse.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QStandardPaths::findExecutable(QStringLiteral("node")),
                   {QStringLiteral(VIGORVH_SPARKPLUG_CLIENT), QString::number(port)});
    if (!process_.waitForStarted(timeout_ms))
        return false;
    const QDeadlineTimer deadline(timeout_ms);
    while (!deadline.hasExpired()) {
        readLines();
        for (const QJsonObject &reply : qAsConst(replies_)) {
            if (reply.value(QLatin1String("ready")).toBool())
                return true;
        }
        if (!process_.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            break;
    }
    return false;
}

bool SparkplugClient::send(const QJsonObject &ask, int timeout_ms)
{
    // Replies already in the list answered earlier requests, so the search below starts after
    // them.
    const int before = replies_.size();
    process_.write(QJsonDocument(ask).toJson(QJsonDocument::Compact) + '\n');
    process_.waitForBytesWritten(timeout_ms);
    const QDeadlineTimer deadline(timeout_ms);
    while (!deadline.hasExpired()) {
        readLines();
        for (int i = before; i < replies_.size(); ++i) {
            // Success needs an error key with JSON null in it: a missing key gives an undefined
            // value, for which isNull() is false.
            if (replies_.at(i).contains(QLatin1String("published")))
                return replies_.at(i).value(QLatin1String("error")).isNull();
        }
        if (!process_.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            break;
    }
    return false;
}

bool SparkplugClient::publishMetrics(const QString &topic, const QJsonArray &metrics, int timeout_ms)
{
    return send(QJsonObject{{QStringLiteral("topic"), topic}, {QStringLiteral("metrics"), metrics}}, timeout_ms);
}

bool SparkplugClient::publishText(const QString &topic, const QByteArray &text, bool retain, int timeout_ms)
{
    return send(QJsonObject{{QStringLiteral("topic"), topic}, {QStringLiteral("text"), QString::fromUtf8(text)},
                            {QStringLiteral("retain"), retain}},
                timeout_ms);
}

void SparkplugClient::drain()
{
    readLines();
}

void SparkplugClient::readLines()
{
    partial_ += process_.readAllStandardOutput();
    int end = 0;
    // A read can end in the middle of a line; the rest stays in partial_ until its newline comes.
    // One and a half lines give one object now and the second with a later read.
    while ((end = partial_.indexOf('\n')) >= 0) {
        const QJsonObject line = QJsonDocument::fromJson(partial_.left(end)).object();
        partial_.remove(0, end + 1);
        // A reply to a publish may name its topic too, so "published" decides. A line that is not
        // a JSON object ends up as an empty reply.
        if (line.contains(QLatin1String("topic")) && !line.contains(QLatin1String("published")))
            messages_ << line;
        else
            replies_ << line;
    }
}

bool SparkplugClient::waitFor(const Match &match, QJsonObject *found, int timeout_ms, int from)
{
    const QDeadlineTimer deadline(timeout_ms);
    int next = from;
    for (;;) {
        readLines();
        for (; next < messages_.size(); ++next) {
            if (match(messages_.at(next))) {
                if (found)
                    *found = messages_.at(next);
                return true;
            }
        }
        // Checked after the list has been searched, so a timeout of 0 still finds what has already
        // come.
        if (deadline.hasExpired() || process_.state() != QProcess::Running)
            return false;
        // Short waits, so that the end of the program is noticed: with 5000 ms left it waits 200,
        // with 50 left 50, and 0 becomes 1.
        process_.waitForReadyRead(int(qMin<qint64>(200, qMax<qint64>(1, deadline.remainingTime()))));
    }
}

bool SparkplugClient::waitForType(const QString &type, const QString &device, QJsonObject *found, int timeout_ms,
                                  int from)
{
    return waitFor([&](const QJsonObject &message) {
        // A message without a device gives an empty string here, so an empty device finds it.
        return message.value(QLatin1String("type")).toString() == type
               && message.value(QLatin1String("device")).toString() == device;
    }, found, timeout_ms, from);
}
