#ifndef EMULATOR_TCPLISTENER_H
#define EMULATOR_TCPLISTENER_H

#include <QString>
#include <QtGlobal>

// A listening TCP socket on 127.0.0.1, non-blocking.
class TcpListener
{
public:
    TcpListener() = default;
    ~TcpListener();
    TcpListener(const TcpListener &) = delete;
    TcpListener &operator=(const TcpListener &) = delete;

    // Port 0 picks a free port; port() tells which.
    bool listen(quint16 port, QString *error);
    int fd() const { return fd_; }
    quint16 port() const { return port_; }
    // A new non-blocking client socket, or -1 when none is waiting.
    int accept();

private:
    int fd_ = -1;
    quint16 port_ = 0;
};

#endif // EMULATOR_TCPLISTENER_H
