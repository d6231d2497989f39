#ifndef BENCH_MODBUSPEER_H
#define BENCH_MODBUSPEER_H

#include <QProcess>
#include <QString>

// What a user with an Ethernet PLC would otherwise pick: libmodbus, as a
// client in the calling thread against its own server in a process of its
// own on loopback. Built only where libmodbus is installed; elsewhere start()
// says so and the figures that need it are not measured.
class ModbusPeer
{
public:
    explicit ModbusPeer(const QString &server_program);
    ~ModbusPeer();
    ModbusPeer(const ModbusPeer &) = delete;
    ModbusPeer &operator=(const ModbusPeer &) = delete;

    // Starts the server and connects the client, or says why not.
    bool start(QString *error);
    // Reads two holding registers; true when both came back as the server holds them.
    bool readTwoRegisters();
    qint64 serverPid() const { return server_.processId(); }
    quint16 serverPort() const { return port_; }

private:
    QString program_;
    QProcess server_;
    void *context_ = nullptr;   // modbus_t
    quint16 port_ = 0;
};

#endif // BENCH_MODBUSPEER_H
