#ifndef DRVBASE_H
#define DRVBASE_H

#include <QMap>
#include <QString>
#include <QVariant>

// Settings block carried by both link classes. The host fills it; a driver
// copies the five ints at construction and on SigUpdateDrvSerial /
// SigUpdateDrvEthernet, and never reads it during a request.
class DrvBase
{
public:
    QString link_name;      // host: the name the host shows for the link
    int link_id = 0;        // host: its own key for the link

    int send_delay = 0;     // ms to wait before each request is written
    int recv_timeout = 1000; // ms budget for receiving one reply
    int retry_count = 0;    // how many times a failed request is repeated
    QString text;           // host data
    QMap<QString, QVariant> params; // named extra parameters of the host
    int aux_value1 = 0;
    int aux_value2 = 255;

    // The parameter stored under name; a missing name is inserted with an
    // empty (invalid) value, which is returned.
    QVariant param(const QString &name) { return params[name]; }
};

#endif // DRVBASE_H
