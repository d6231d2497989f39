/*
 * Fills an HttpConfig from the http block and reports each problem on the map under the key it
 * belongs to. Reading goes on after an error, so one run can report several. The checks across
 * keys come last, since they need the listen address already parsed.
 */
#include "HttpConfigReader.h"

#include <QHostAddress>

#include "ConfigKeys.h"
#include "ConfigMap.h"
#include "SecretFile.h"

namespace {
// "127.0.0.1:8080", "[::1]:8080", "0.0.0.0:8080": an address, not a name,
// so that what the console listens on is what the file says.
bool parseListen(const QString &text, QString *host, int *port)
{
    // The last colon is the one before the port, as an IPv6 address has its own: "[::1]:8080"
    // splits into "[::1]" and "8080". Text without a colon, or starting with its only one as
    // ":8080" does, is refused.
    const int colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0)
        return false;
    QString address = text.left(colon);
    if (address.startsWith(QLatin1Char('[')) && address.endsWith(QLatin1Char(']')))
        address = address.mid(1, address.size() - 2);
    else if (address.contains(QLatin1Char(':')))
        return false;   // IPv6 goes in brackets
    bool ok = false;
    const int number = text.mid(colon + 1).toInt(&ok);
    const QHostAddress parsed(address);
    if (!ok || number < 1 || number > 65535 || parsed.isNull())
        return false;
    *host = parsed.toString();
    *port = number;
    return true;
}
} // namespace

void HttpConfigReader::read(const ConfigMap &map, HttpConfig *http)
{
    map.checkKeys(ConfigKeys::names("http"));
    const QString listen_key = QStringLiteral("listen");
    QString listen;
    if (map.text(listen_key, &listen, true) && !parseListen(listen, &http->host, &http->port))
        map.error(listen_key, QStringLiteral("'%1' is not ADDRESS:PORT (127.0.0.1:8080, [::1]:8080, 0.0.0.0:8080)").arg(listen));
    // Basic authentication joins name and password with a colon, so a name holding one would be
    // split in the wrong place.
    if (map.text(QStringLiteral("username"), &http->username)
        && (http->username.isEmpty() || http->username.contains(QLatin1Char(':')) || http->username.size() > 64))
        map.error(QStringLiteral("username"), QStringLiteral("is 1 to 64 characters without ':'"));
    const QString password_key = QStringLiteral("password_file");
    QString error;
    if (map.text(password_key, &http->password_file) && !http->password_file.isEmpty()
        && !SecretFile::readPassword(http->password_file, &http->password, &error))
        map.error(password_key, error);
    for (const char *key : {"cert_file", "key_file"}) {
        if (map.has(QLatin1String(key)))
            map.error(QLatin1String(key), QStringLiteral("the console serves plain HTTP only (Debian 12's civetweb cannot "
                                                         "use OpenSSL 3); put a TLS proxy in front of it"));
    }
    // parseListen() writes the port only when the whole text is valid, and 0 is the default, so a
    // bad or absent listen leaves the console off.
    http->enabled = http->port > 0;
    const QHostAddress address(http->host);
    if (http->enabled && !address.isLoopback() && !map.has(password_key))
        map.error(listen_key, QStringLiteral("%1 is not a loopback address: give a password_file").arg(http->host));
    else if (http->enabled && !address.isLoopback())
        map.warning(listen_key, QStringLiteral("the console's password crosses the network to %1 in the clear; "
                                               "put a TLS proxy in front of it").arg(http->host));
}
