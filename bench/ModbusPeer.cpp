/*
 * Runs a libmodbus server as a child process and reads from it over loopback TCP. start() launches
 * the server, learns the port from the first line it prints and connects; readTwoRegisters() then
 * uses that connection, and the destructor closes the client before it stops the server. Without
 * libmodbus at build time, both calls just return false.
 */
#include "ModbusPeer.h"

#include <QElapsedTimer>

#ifdef VIGORVH_BENCH_HAVE_MODBUS
#include <modbus.h>
#endif

#include "ProcessStop.h"

namespace {
constexpr int kStartMs = 5000;
constexpr int kStopMs = 5000;
constexpr int kFirstRegister = 0;
constexpr uint16_t kFirstValue = 0x1234;   // what the server holds in register 0
} // namespace

ModbusPeer::ModbusPeer(const QString &server_program) : program_(server_program)
{
}

ModbusPeer::~ModbusPeer()
{
#ifdef VIGORVH_BENCH_HAVE_MODBUS
    if (context_) {
        modbus_close(static_cast<modbus_t *>(context_));
        modbus_free(static_cast<modbus_t *>(context_));
    }
#endif
    stopProcess(server_, kStopMs);
}

bool ModbusPeer::start(QString *error)
{
#ifdef VIGORVH_BENCH_HAVE_MODBUS
    server_.setProgram(program_);
    server_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server_.start();
    if (!server_.waitForStarted(kStartMs)) {
        *error = QStringLiteral("cannot start %1: %2").arg(program_, server_.errorString());
        return false;
    }
    QByteArray output;
    QElapsedTimer timer;
    timer.start();
    // The line may come in pieces, so output is gathered until a newline, the time limit or the
    // end of the process.
    while (!output.contains('\n') && timer.elapsed() < kStartMs && server_.state() == QProcess::Running) {
        server_.waitForReadyRead(50);
        output += server_.readAllStandardOutput();
    }
    // With no newline, left(-1) is empty and toInt gives 0, so a half-received port number is
    // refused.
    const int port = output.left(output.indexOf('\n')).trimmed().toInt();
    if (port <= 0) {
        *error = QStringLiteral("the libmodbus server (%1) did not say its port").arg(program_);
        return false;
    }
    auto *context = modbus_new_tcp("127.0.0.1", port);
    if (!context || modbus_connect(context) != 0) {
        *error = QStringLiteral("the libmodbus client cannot connect to 127.0.0.1:%1: %2")
                     .arg(port).arg(QString::fromLocal8Bit(modbus_strerror(errno)));
        if (context)
            modbus_free(context);
        return false;
    }
    // Stored only once connected: a failed context is freed above, and the destructor must not
    // free it again.
    context_ = context;
    port_ = quint16(port);
    return true;
#else
    *error = QStringLiteral("built without libmodbus (libmodbus-dev)");
    return false;
#endif
}

bool ModbusPeer::readTwoRegisters()
{
#ifdef VIGORVH_BENCH_HAVE_MODBUS
    uint16_t registers[2] = {0, 0};
    // The call returns the number of registers read, or -1; the values must be 0x1234 and 0x1235.
    return context_ && modbus_read_registers(static_cast<modbus_t *>(context_), kFirstRegister, 2, registers) == 2
           && registers[0] == kFirstValue && registers[1] == kFirstValue + 1;
#else
    return false;
#endif
}
