#ifndef HTTPCONSOLE_H
#define HTTPCONSOLE_H

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>

#include "HttpConfig.h"

class ConsoleModel;
struct mg_connection;
struct mg_context;

// The gateway's HTTP server (civetweb): health and readiness, metrics, JSON
// snapshots, the live stream and the console page, on civetweb's own
// worker threads. It reads only the ConsoleModel's copies, so nothing here
// can hold up a link or the broker; a write is handed to the main thread
// and waited for here. Limits: a bounded pool of workers and a bounded
// accept queue, request headers of at most 8 KiB, bodies of at most 4 KiB,
// every request within a time budget, at most kMaxStreams live streams.
class HttpConsole
{
public:
    static constexpr int kMaxStreams = 16;
    static constexpr int kWorkers = kMaxStreams + 8;
    static constexpr int kMaxBodyBytes = 4096;
    static constexpr int kRequestTimeoutMs = 3000;
    static constexpr int kWriteBudgetMs = 30000;

    // Carries a write to the gateway (from an HTTP thread) and returns the
    // result payload, as a set message's result; empty when it did not come
    // within budget_ms.
    using Writer = std::function<QByteArray(int link, const QString &tag, const QByteArray &value, int budget_ms)>;

    HttpConsole(const HttpConfig &config, ConsoleModel &model, Writer writer);
    ~HttpConsole();
    HttpConsole(const HttpConsole &) = delete;
    HttpConsole &operator=(const HttpConsole &) = delete;

    // Listens; false with the reason when it cannot.
    bool start(QString *error);
    // Ends every stream and request, then the server.
    void stop();
    QString describe() const;
    int streamClients() const { return streams_.load(); }

private:
    static int onRequest(mg_connection *conn);
    static int onLog(const mg_connection *conn, const char *message);

    int handle(mg_connection *conn);
    bool authorised(mg_connection *conn) const;
    int stream(mg_connection *conn);
    int write(mg_connection *conn);
    int session(mg_connection *conn);

    HttpConfig config_;
    ConsoleModel &model_;
    Writer writer_;
    QByteArray expected_authorisation_;   // "Basic " + base64(user:password)
    QByteArray csrf_token_;
    mg_context *context_ = nullptr;
    std::atomic<int> streams_{0};
    std::atomic<bool> stopping_{false};
};

#endif // HTTPCONSOLE_H
