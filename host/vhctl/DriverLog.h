#ifndef DRIVERLOG_H
#define DRIVERLOG_H

#include <QStringList>

// Where the driver's debug lines go. The driver writes them through the Qt
// message handler from whatever thread runs a request; vhctl keeps them off
// the terminal unless --verbose asks for them, and can collect them (the
// version line is one of them).
class DriverLog
{
public:
    static void install(bool verbose);
    static void startCapture();
    static QStringList takeCapture();
};

#endif // DRIVERLOG_H
