/*
 * Sends one HTTP request to a local port over a blocking socket and splits the answer into status,
 * head and body. get() builds the request, with basicAuth() supplying its credentials if needed,
 * and exchange() reads until complete() is satisfied, the peer closes or time runs out.
 */
#include "HttpProbe.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>

namespace {
// The whole answer is in: its head, and the body its Content-Length names.
bool complete(const QByteArray &data)
{
    const int end = data.indexOf("\r\n\r\n");
    if (end < 0)
        return false;
    HttpProbe::Reply reply;
    reply.head = data.left(end);
    const QByteArray length = reply.header("Content-Length");
    // The 4 is the blank line's "\r\n\r\n": with end at 60 and a Content-Length of 5, 69 bytes are
    // needed. Without that header the answer does not count as complete, and exchange() reads on
    // until the close or the timeout.
    return !length.isEmpty() && data.size() - end - 4 >= length.toInt();
}
} // namespace

QByteArray HttpProbe::Reply::header(const QByteArray &name) const
{
    for (const QByteArray &line : head.split('\n')) {
        const int colon = line.indexOf(':');
        // Names compare without regard to case, and the first match wins. Trimming the value also
        // drops the '\r' left by splitting at '\n'.
        if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower())
            return line.mid(colon + 1).trimmed();
    }
    return QByteArray();
}

// The timeout applies to connecting, writing and reading separately, so a call can take longer
// than timeout_ms in all.
HttpProbe::Reply HttpProbe::exchange(quint16 port, const QByteArray &request, int timeout_ms)
{
    Reply reply;
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(timeout_ms))
        return reply;
    socket.write(request);
    socket.waitForBytesWritten(timeout_ms);
    QByteArray data;
    QElapsedTimer clock;
    clock.start();
    while (!complete(data) && clock.elapsed() < timeout_ms) {
        // At least 1 ms, since a negative time could make Qt wait without limit.
        if (!socket.waitForReadyRead(int(qMax<qint64>(1, timeout_ms - clock.elapsed())))) {
            if (socket.state() != QAbstractSocket::ConnectedState)
                break;
            continue;
        }
        data += socket.readAll();
    }
    // Picks up bytes still buffered when the loop ended.
    data += socket.readAll();
    const int end = data.indexOf("\r\n\r\n");
    reply.head = end < 0 ? data : data.left(end);
    reply.body = end < 0 ? QByteArray() : data.mid(end + 4);
    const QList<QByteArray> first = reply.head.left(reply.head.indexOf('\r')).split(' ');
    if (first.size() >= 2 && first.at(0).startsWith("HTTP/"))
        reply.status = first.at(1).toInt();
    // Marks a connection closed without a single byte of answer, as opposed to a silent one still
    // open.
    reply.cut = data.isEmpty() && socket.state() != QAbstractSocket::ConnectedState;
    return reply;
}

HttpProbe::Reply HttpProbe::get(quint16 port, const QByteArray &path, const QByteArray &auth)
{
    // "Connection: close" asks the server to hang up after answering, which also ends the reading
    // of answers without a Content-Length.
    QByteArray request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port)
                         + "\r\nConnection: close\r\n";
    if (!auth.isEmpty())
        request += "Authorization: " + auth + "\r\n";
    return exchange(port, request + "\r\n");
}

QByteArray HttpProbe::basicAuth(const QString &user, const QString &password)
{
    // User "a" with password "b" gives "a:b", so "Basic YTpi".
    return "Basic " + (user + QLatin1Char(':') + password).toUtf8().toBase64();
}
