/*
 * Serves the gateway's web console, metrics, health probes, live event stream and tag writes
 * through civetweb. Its worker threads enter at onRequest(), which finds the object through
 * user_data and passes the request to handle(); that checks the login, picks the route and answers
 * from the model or hands a write to writer_. Several requests run at once: the login data and
 * token are fixed at construction, while stopping_ and streams_ are atomic. stop() must end the
 * live streams before it stops the server.
 */
#include "HttpConsole.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPair>
#include <QVector>

#include <civetweb.h>

#include <cstring>

#include "ConsoleAssets.h"
#include "ConsoleModel.h"
#include "GatewayLog.h"
#include "MetricsText.h"

namespace {
using Header = QPair<const char *, QByteArray>;

// The longest a live stream sleeps before it looks at stopping_ again.
constexpr int kStreamWaitMs = 500;
// Counted in waits of kStreamWaitMs: 15000 / 500 makes 30 empty waits in a row.
constexpr int kKeepAliveEveryMs = 15000;
constexpr int kCsrfBytes = 32;

// Every answer carries these; the page loads nothing from elsewhere and
// runs no inline script.
const char kSecurityHeaders[] =
    "Content-Security-Policy: default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
    "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'\r\n"
    "X-Content-Type-Options: nosniff\r\n"
    "X-Frame-Options: DENY\r\n"
    "Referrer-Policy: no-referrer\r\n"
    "Cache-Control: no-store";

QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

// Sends a complete answer and returns its status; a result other than 0 tells civetweb that the
// request is dealt with. The calls must keep their order: start, the headers, send, then the body.
int reply(mg_connection *conn, int status, const char *type, const QByteArray &body,
          const QVector<Header> &extra = {})
{
    mg_response_header_start(conn, status);
    mg_response_header_add_lines(conn, kSecurityHeaders);
    mg_response_header_add(conn, "Content-Type", type, -1);
    mg_response_header_add(conn, "Content-Length", QByteArray::number(body.size()).constData(), -1);
    for (const Header &header : extra)
        mg_response_header_add(conn, header.first, header.second.constData(), header.second.size());
    mg_response_header_send(conn);
    const char *method = mg_get_request_info(conn)->request_method;
    // HEAD gets the same headers as GET, the Content-Length of the full body included, but no
    // body.
    if (std::strcmp(method, "HEAD") != 0 && !body.isEmpty())
        mg_write(conn, body.constData(), size_t(body.size()));
    return status;
}

int text(mg_connection *conn, int status, const QString &message, const QVector<Header> &extra = {})
{
    return reply(conn, status, "text/plain; charset=utf-8", message.toUtf8() + '\n', extra);
}

bool sameBytes(const QByteArray &a, const QByteArray &b)
{
    // In constant time, so that a guess learns nothing from the timing.
    if (a.size() != b.size())
        return false;
    // The differences are gathered over the whole length instead of returning at the first one.
    unsigned char diff = 0;
    for (int i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a.at(i) ^ b.at(i));
    return diff == 0;
}

QByteArray randomToken()
{
    QByteArray bytes(kCsrfBytes, '\0');
    QFile random(QStringLiteral("/dev/urandom"));
    // A short read counts as a failure too. qFatal ends the process, so no token is ever made of
    // the zero bytes the buffer starts with.
    if (!random.open(QIODevice::ReadOnly) || random.read(bytes.data(), bytes.size()) != bytes.size())
        qFatal("vigorvh-gateway: /dev/urandom cannot be read");
    return bytes.toHex();
}

// One per run of the gateway: a console made anew by a reload keeps it, so
// that an open page can still write.
QByteArray processToken()
{
    static const QByteArray token = randomToken();
    return token;
}

// A header that is absent and one that is empty look the same to the caller; neither can match a
// token or login that is not empty.
QByteArray header(mg_connection *conn, const char *name)
{
    const char *value = mg_get_header(conn, name);
    return value ? QByteArray(value) : QByteArray();
}

// The request's path without its query, exactly as sent.
QByteArray pathOf(const mg_request_info *info)
{
    // The undecoded form goes with decode_url "no" in start(): "/%68ealthz" is not taken for
    // "/healthz" and so does not pass as a probe.
    const char *uri = info->local_uri_raw ? info->local_uri_raw : info->request_uri;
    return QByteArray(uri ? uri : "");
}
} // namespace

HttpConsole::HttpConsole(const HttpConfig &config, ConsoleModel &model, Writer writer)
    : config_(config), model_(model), writer_(std::move(writer)), csrf_token_(processToken())
{
    // The complete header value a browser would send, made once, so that a request is checked by
    // comparing bytes and nothing is decoded. Left empty, it means that no login is asked for.
    if (config_.requiresLogin())
        expected_authorisation_ = "Basic " + (config_.username + QLatin1Char(':') + config_.password).toUtf8().toBase64();
}

HttpConsole::~HttpConsole()
{
    stop();
}

QString HttpConsole::describe() const
{
    const bool v6 = config_.host.contains(QLatin1Char(':'));
    return QStringLiteral("http://%1%2%3:%4/").arg(QLatin1String(v6 ? "[" : ""), config_.host,
                                                   QLatin1String(v6 ? "]" : "")).arg(config_.port);
}

// On failure the context stays null and error holds civetweb's reason; a later stop() then returns
// at once.
bool HttpConsole::start(QString *error)
{
    mg_init_library(0);
    const bool v6 = config_.host.contains(QLatin1Char(':'));
    const QByteArray ports = (v6 ? "[" + config_.host.toLatin1() + "]" : config_.host.toLatin1()) + ':'
                             + QByteArray::number(config_.port);
    // The numbers are kept in named byte arrays because the options hold bare pointers into them,
    // which must stay valid until mg_start2 returns.
    const QByteArray workers = QByteArray::number(kWorkers);
    const QByteArray timeout = QByteArray::number(kRequestTimeoutMs);
    // Pairs of name and value, closed by the null pointer appended below; without it civetweb
    // would read past the end.
    QVector<const char *> options{"listening_ports", ports.constData(),
                                  "num_threads", workers.constData(),
                                  "connection_queue", "32",
                                  "listen_backlog", "64",
                                  "max_request_size", "8192",
                                  "request_timeout_ms", timeout.constData(),
                                  "keep_alive_timeout_ms", "2000",
                                  "enable_keep_alive", "yes",
                                  "enable_directory_listing", "no",
                                  "enable_auth_domain_check", "no",
                                  "decode_url", "no",
                                  "additional_header", kSecurityHeaders};
    options << nullptr;
    mg_callbacks callbacks;
    // Zeroed so that the callbacks not set here are null, which civetweb takes as absent.
    std::memset(&callbacks, 0, sizeof callbacks);
    callbacks.begin_request = &HttpConsole::onRequest;
    callbacks.log_message = &HttpConsole::onLog;
    mg_init_data init;
    std::memset(&init, 0, sizeof init);
    init.callbacks = &callbacks;
    init.user_data = this;
    init.configuration_options = options.data();
    char text[256] = {};
    unsigned code = 0;
    mg_error_data failure;
    failure.code = &code;
    failure.text = text;
    failure.text_buffer_size = sizeof text;
    context_ = mg_start2(&init, &failure);
    if (!context_) {
        *error = QStringLiteral("http: cannot serve on %1: %2").arg(QString::fromLatin1(ports), QString::fromUtf8(text));
        return false;
    }
    return true;
}

// The order matters: the flag is set first, closing the events then wakes the streams that wait on
// them, and mg_stop waits for the worker threads to finish. Called first, it would wait on streams
// that have no reason to end. A second call finds no context and does nothing, so the destructor
// may follow an explicit stop.
void HttpConsole::stop()
{
    if (!context_)
        return;
    stopping_.store(true);
    model_.events().close();
    mg_stop(context_);
    mg_exit_library();
    context_ = nullptr;
}

int HttpConsole::onRequest(mg_connection *conn)
{
    auto *self = static_cast<HttpConsole *>(mg_get_request_info(conn)->user_data);
    return self->handle(conn);
}

int HttpConsole::onLog(const mg_connection *, const char *)
{
    // civetweb's own lines (a bad request, a client gone) are not the gateway's news.
    return 1;
}

bool HttpConsole::authorised(mg_connection *conn) const
{
    return expected_authorisation_.isEmpty() || sameBytes(header(conn, "Authorization"), expected_authorisation_);
}

// The order of the checks decides what a caller learns: probes first, then the login, then the
// route, and the method last.
int HttpConsole::handle(mg_connection *conn)
{
    const mg_request_info *info = mg_get_request_info(conn);
    const QByteArray method(info->request_method);
    const QByteArray path = pathOf(info);
    const bool get = method == "GET" || method == "HEAD";

    // Probes need no login: they say little, and orchestrators rarely log in.
    if (path == "/healthz" || path == "/readyz") {
        if (!get)
            return text(conn, 405, QStringLiteral("method not allowed"), {{"Allow", "GET, HEAD"}});
        const ConsoleModel::Verdict verdict = path == "/healthz" ? model_.health() : model_.readiness();
        return text(conn, verdict.good ? 200 : 503, verdict.reason);
    }
    // Comes before any look at the path, so without a login an unknown path gets the same 401 as a
    // known one.
    if (!authorised(conn))
        return text(conn, 401, QStringLiteral("log in first"),
                    {{"WWW-Authenticate", "Basic realm=\"vigorvh-gateway\", charset=\"UTF-8\""}});
    if (path == "/api/v1/write") {
        if (method != "POST")
            return text(conn, 405, QStringLiteral("method not allowed"), {{"Allow", "POST"}});
        return write(conn);
    }
    QByteArray body;
    const char *type = nullptr;
    // The asset lookup runs only when no fixed path matched, so a type that is set further down
    // means that the path is an asset and body holds it.
    const bool known = path == "/metrics" || path == "/api/v1/links" || path == "/api/v1/tags"
                       || path == "/api/v1/session" || path == "/api/v1/events" || ConsoleAssets::find(path, &body, &type);
    if (!known)
        return text(conn, 404, QStringLiteral("not found"));
    if (!get)
        return text(conn, 405, QStringLiteral("method not allowed"), {{"Allow", "GET, HEAD"}});
    // civetweb gives -1 when there is no Content-Length, which passes here as 0 does.
    if (info->content_length > 0)
        return text(conn, 400, QStringLiteral("a GET carries no body"));
    if (type)
        return reply(conn, 200, type, body);
    if (path == "/metrics")
        return reply(conn, 200, MetricsText::kContentType, MetricsText::render(model_, streams_.load()));
    if (path == "/api/v1/links")
        return reply(conn, 200, "application/json", json(model_.linksJson()));
    if (path == "/api/v1/tags")
        return reply(conn, 200, "application/json", json(model_.tagsJson()));
    if (path == "/api/v1/session")
        return session(conn);
    // The events path is the only known one left at this point.
    return stream(conn);
}

// The page asks here whether it may write. The token goes only to a caller who has passed the
// login, and write() wants it back in X-CSRF-Token.
int HttpConsole::session(mg_connection *conn)
{
    QJsonObject object{{QStringLiteral("writes"), config_.requiresLogin()}};
    if (config_.requiresLogin()) {
        object.insert(QStringLiteral("user"), config_.username);
        object.insert(QStringLiteral("csrf_token"), QString::fromLatin1(csrf_token_));
    }
    return reply(conn, 200, "application/json", json(object));
}

// Holds its worker thread until the client leaves or the console stops, which is why the number of
// streams is limited.
int HttpConsole::stream(mg_connection *conn)
{
    if (std::strcmp(mg_get_request_info(conn)->request_method, "HEAD") == 0)
        return reply(conn, 200, "text/event-stream; charset=utf-8", QByteArray());
    // fetch_add returns the count before this stream, so at kMaxStreams the place is given back
    // and the request refused. Counting before comparing keeps two requests at the same moment
    // from both taking the last place.
    if (streams_.fetch_add(1) >= kMaxStreams) {
        streams_.fetch_sub(1);
        return text(conn, 503, QStringLiteral("too many live streams (at most %1)").arg(kMaxStreams), {{"Retry-After", "5"}});
    }
    mg_response_header_start(conn, 200);
    mg_response_header_add_lines(conn, kSecurityHeaders);
    mg_response_header_add(conn, "Content-Type", "text/event-stream; charset=utf-8", -1);
    // The stream has no Content-Length, so the closed connection is what marks its end.
    mg_response_header_add(conn, "Connection", "close", -1);
    mg_response_header_send(conn);
    // Read before the snapshot is built: a change between the two is sent once more, whereas the
    // other order could lose it.
    quint64 seen = model_.events().latest();
    bool fresh = true;
    qint64 quiet_ms = 0;
    while (!stopping_.load()) {
        QByteArray out;
        if (fresh) {
            // Whole state first; what changes meanwhile comes again after it.
            QJsonObject all = model_.linksJson();
            // Links and tags travel in one event, so the page never has one without the other.
            all.insert(QStringLiteral("tags"), model_.tagsJson().value(QStringLiteral("tags")));
            // "retry: 1000" makes the browser reconnect one second after a break; the blank line
            // ends the event.
            out = "retry: 1000\nevent: snapshot\ndata: " + QJsonDocument(all).toJson(QJsonDocument::Compact) + "\n\n";
            fresh = false;
        } else {
            const ConsoleEvents::Batch batch = model_.events().wait(seen, kStreamWaitMs);
            if (batch.closed)
                break;
            seen = batch.next;
            // When events were missed, those in this batch still go out, and the next pass sends a
            // whole snapshot to close the gap.
            fresh = batch.missed;
            for (const QByteArray &event : batch.events)
                out += event;
            quiet_ms = out.isEmpty() ? quiet_ms + kStreamWaitMs : 0;
            // The line starts with a colon, which makes it a comment that event stream clients
            // ignore. It also brings a quiet stream to a write, where a client that has gone is
            // noticed.
            if (quiet_ms >= kKeepAliveEveryMs) {
                out = ": keep-alive\n\n";
                quiet_ms = 0;
            }
        }
        if (!out.isEmpty() && mg_write(conn, out.constData(), size_t(out.size())) <= 0)
            break;
    }
    // The loop is left only by break or its condition, so the place is always given back here; a
    // return inside it would lose one for good.
    streams_.fetch_sub(1);
    return 200;
}

// Everything the headers can decide is settled before the body is read. The value must be a JSON
// string: "12" is accepted, the number 12 is refused with 400.
int HttpConsole::write(mg_connection *conn)
{
    const mg_request_info *info = mg_get_request_info(conn);
    // Without a password session() hands out no token either, so such a console only shows.
    if (!config_.requiresLogin())
        return text(conn, 403, QStringLiteral("writes need a console with a password"));
    if (!sameBytes(header(conn, "X-CSRF-Token"), csrf_token_))
        return text(conn, 403, QStringLiteral("missing or wrong X-CSRF-Token"));
    const QByteArray origin = header(conn, "Origin");
    const QByteArray host = header(conn, "Host");
    if (!origin.isEmpty() && origin != "http://" + host)
        return text(conn, 403, QStringLiteral("the request comes from another site"));
    if (!header(conn, "Content-Type").startsWith("application/json"))
        return text(conn, 415, QStringLiteral("send application/json"));
    if (info->content_length < 0)
        return text(conn, 411, QStringLiteral("give a Content-Length"));
    // Checked before the buffer is made, as the length is the client's own claim and sets the size
    // of the allocation.
    if (info->content_length > kMaxBodyBytes)
        return text(conn, 413, QStringLiteral("at most %1 bytes").arg(kMaxBodyBytes));
    QByteArray body(int(info->content_length), '\0');
    int got = 0;
    // mg_read may deliver less than was asked for, so it is called until the announced length is
    // there.
    while (got < body.size()) {
        const int n = mg_read(conn, body.data() + got, size_t(body.size() - got));
        if (n <= 0)
            return text(conn, 400, QStringLiteral("the body ended early"));
        got += n;
    }
    QJsonParseError parse;
    // Text that does not parse, or is not an object, gives an empty object, which the check below
    // refuses; its size of 3 also keeps out unknown keys.
    const QJsonObject request = QJsonDocument::fromJson(body, &parse).object();
    const QJsonValue value = request.value(QStringLiteral("value"));
    if (parse.error != QJsonParseError::NoError || !request.value(QStringLiteral("link")).isString()
        || !request.value(QStringLiteral("tag")).isString() || !value.isString() || request.size() != 3)
        return text(conn, 400, QStringLiteral("send {\"link\": \"...\", \"tag\": \"...\", \"value\": \"...\"}"));
    const int link = model_.linkIndex(request.value(QStringLiteral("link")).toString());
    if (link < 0)
        return text(conn, 404, QStringLiteral("no such link"));
    // The value as text, checked exactly as a set message's payload.
    const QByteArray result = writer_(link, request.value(QStringLiteral("tag")).toString(), value.toString().toUtf8(),
                                      kWriteBudgetMs);
    // An empty result means that no answer came in time, so whether the write took place is not
    // known here.
    if (result.isEmpty())
        return text(conn, 504, QStringLiteral("no result within %1 s").arg(kWriteBudgetMs / 1000));
    // The request was carried out; what became of the write is in the result,
    // as in a set message's result ("Status_Ok", "Refused", a driver status).
    return reply(conn, 200, "application/json", result.trimmed() + '\n');
}
