#ifndef DRIVERLOG_H
#define DRIVERLOG_H

// Where the driver's debug lines go. The driver writes them through the Qt
// message handler from whatever thread runs a request; vhctl keeps them off
// the terminal unless --verbose asks for them.
class DriverLog
{
public:
    static void install(bool verbose);
};

#endif // DRIVERLOG_H
