#ifndef HTTPCONFIG_H
#define HTTPCONFIG_H

#include <QString>

// The gateway's HTTP console and metrics, off unless the configuration has
// an http block. Plain HTTP only: Debian 12's civetweb (1.15) loads OpenSSL
// at run time and calls a function OpenSSL 3 no longer has, so HTTPS comes
// from a proxy in front. Every value here is valid; the reader refuses what is not.
struct HttpConfig
{
    bool enabled = false;
    QString host;                  // "127.0.0.1", "::1", "0.0.0.0" ...
    int port = 0;
    QString username = QStringLiteral("admin");
    QString password;              // from password_file; empty: no login, no writes
    QString password_file;

    bool requiresLogin() const { return !password.isEmpty(); }
};

#endif // HTTPCONFIG_H
