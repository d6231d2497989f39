#ifndef HTTPPROBE_H
#define HTTPPROBE_H

#include <QByteArray>
#include <QString>

// A plain HTTP/1.1 client over one TCP connection on 127.0.0.1, for tests
// that must send exactly the bytes they mean (hostile ones included).
namespace HttpProbe {

struct Reply
{
    int status = -1;        // -1: no answer
    bool cut = false;       // the server closed without answering
    QByteArray head;        // status line and headers
    QByteArray body;

    QByteArray header(const QByteArray &name) const;
};

// Sends request as it is and reads the answer (at most timeout_ms).
Reply exchange(quint16 port, const QByteArray &request, int timeout_ms = 10000);
// GET path, with an Authorization header when auth is given.
Reply get(quint16 port, const QByteArray &path, const QByteArray &auth = QByteArray());
QByteArray basicAuth(const QString &user, const QString &password);

} // namespace HttpProbe

#endif // HTTPPROBE_H
