/*
 * Implements a small framed protocol on top of DriverBasic so that tests can steer and count the
 * steps of a request. ComposeRequest builds the frame and announces reply_length, ReceiveReply
 * waits on the link for that many bytes, and ParseResponse checks the framing and hands the
 * payload back through data. The public knobs choose what these steps answer and the counters
 * record the calls; both are plain members, read and written here without a lock.
 */
#include "TrivialDriver.h"

#include <QElapsedTimer>
#include <QIODevice>

#include "BlockingSleep.h"
#include "DrvStatus.h"

TrivialDriver::TrivialDriver(DrvSerial *serial, DrvEthernet *ethernet, const QString &name)
    : DriverBasic(name, serial, ethernet)
{
}

TrivialDriver::~TrivialDriver()
{
    // Has to happen here: the base destructor starts only after this class's members and overrides
    // are gone.
    FinishRequests();   // a running request still uses the knobs
}

QByteArray TrivialDriver::frame(const QString &device, int address, int count, const QByteArray &data)
{
    // The last literal is split because a hex escape takes in all hex digits after it; joined up,
    // ETX and the two zeros would be read as one escape.
    return "\x02Q" + device.toLatin1() + ':' + QByteArray::number(address) + ':'
           + QByteArray::number(count) + ':' + data.toHex() + "\x03" "00";
}

QByteArray TrivialDriver::reply(const QByteArray &payload, int length)
{
    // STX and ETX use two of the bytes, so payload "ab" with length 6 becomes STX, "ab..", ETX,
    // and a longer payload is cut to fit.
    QByteArray body = payload.left(qMax(0, length - 2));
    body.append(QByteArray(qMax(0, length - 2 - int(body.size())), '.'));
    return '\x02' + body + '\x03';
}

int TrivialDriver::ComposeRequest(int, const QString &device, int address, int, QByteArray &data,
                                  QByteArray &request, int, int, int count)
{
    ++compose_calls;
    if (device == QLatin1String("BAD")) {
        last_status_ = Protocol_Invalid_Device;
        return 0;
    }
    // Also composes nothing, but unlike BAD leaves last_status_ as it was.
    if (device == QLatin1String("ZERO"))
        return 0;
    request.append(frame(device, address, count, data));
    return reply_length;
}

int TrivialDriver::ParseResponse(int direction, const QString &, int, int, QByteArray &data,
                                 const QByteArray &, const QByteArray &reply, int, int, int)
{
    ++parse_calls;
    if (reply.size() < 2 || reply.at(0) != '\x02' || reply.at(reply.size() - 1) != '\x03')
        return Protocol_Invalid_Checksum;
    if (parse_fills || (direction == 0 && parse_status == Status_Ok))
        data = reply.mid(1, reply.size() - 2);
    return parse_status;
}

int TrivialDriver::ReceiveReply(int sent_length, int expected_length, int &received)
{
    if (default_receive)
        return DriverBasic::ReceiveReply(sent_length, expected_length, received);
    const int status = WaitForReply(expected_length, received);
    return receive_override != 0 ? receive_override : status;
}

int TrivialDriver::WaitForReply(int expected_length, int &received)
{
    QElapsedTimer timer;
    timer.start();
    QElapsedTimer quiet;
    quiet.start();
    int last = 0;
    for (;;) {
        const int n = int(linkAccess().bytesAvailable());
        if (n != last) {
            last = n;
            quiet.restart();
        }
        // Tested before the stop flag and the timeout, so a reply that is already complete wins
        // over both.
        if (n >= expected_length || (quiet_ms > 0 && n > 0 && quiet.elapsed() >= quiet_ms)) {
            received = n;
            blockingSleep(2);   // let a reply that runs long show its excess
            received = int(linkAccess().bytesAvailable());
            return Status_Ok;
        }
        if (stop_flag_)
            return Dcc_Stop;
        if (timer.elapsed() >= recv_timeout_ || linkAccess().failed()) {
            received = n;
            return Command_Timeout;
        }
        blockingSleep(1);
    }
}

int TrivialDriver::DecodeErrorReply(const QByteArray &reply)
{
    ++decode_calls;
    return default_decode ? DriverBasic::DecodeErrorReply(reply) : decode_status;
}

void TrivialDriver::ExecuteRequest(int direction, const QString &device, int address, int length,
                                   QByteArray &data, int station, int extra, int count)
{
    ++execute_calls;
    DriverBasic::ExecuteRequest(direction, device, address, length, data, station, extra, count);
    if (after_execute)
        after_execute();
}

void TrivialDriver::SimulateRequest(int direction, const QString &, int, int, QByteArray &data, int,
                                    int, int)
{
    ++simulate_calls;
    if (direction == 0)
        data = "sim";
}
