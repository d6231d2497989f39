#ifndef TRIVIALDRIVER_H
#define TRIVIALDRIVER_H

#include <QByteArray>
#include <QString>

#include <functional>

#include "DriverBasic.h"

// A minimal protocol on top of DriverBasic, for exercising the driver core
// over real links. Request: STX 'Q' device ':' address ':' count ':' hex(data)
// ETX "00". Reply: STX payload ETX, of exactly reply_length bytes; a read
// hands the payload to the host. Knobs let a test steer each operation.
class TrivialDriver : public DriverBasic
{
    Q_OBJECT

public:
    TrivialDriver(DrvSerial *serial, DrvEthernet *ethernet, const QString &name = QStringLiteral("trivial"));
    ~TrivialDriver() override;

    int ComposeRequest(int direction, const QString &device, int address, int length,
                       QByteArray &data, QByteArray &request, int station, int extra,
                       int count) override;
    int ParseResponse(int direction, const QString &device, int address, int length,
                      QByteArray &data, const QByteArray &request, const QByteArray &reply,
                      int station, int extra, int count) override;
    int ReceiveReply(int sent_length, int expected_length, int &received) override;
    int DecodeErrorReply(const QByteArray &reply) override;
    void ExecuteRequest(int direction, const QString &device, int address, int length,
                        QByteArray &data, int station, int extra, int count) override;
    void SimulateRequest(int direction, const QString &device, int address, int length,
                         QByteArray &data, int station, int extra, int count) override;

    // Knobs.
    int reply_length = 6;          // expected reply length announced by ComposeRequest
    bool default_receive = false;  // keep DriverBasic's ReceiveReply
    int parse_status = 0;          // what ParseResponse answers for a well-formed reply

    // Counters.
    int compose_calls = 0;
    int parse_calls = 0;
    int execute_calls = 0;
    int simulate_calls = 0;

    // Further knobs, and the DecodeErrorReply counter.
    bool parse_fills = false;      // ParseResponse puts the payload into data always (writes, failures)
    int quiet_ms = 0;              // > 0: a short reply that stopped growing this long is taken
    int receive_override = 0;      // non-zero: ReceiveReply waits as usual, then answers this
    bool default_decode = true;    // keep DriverBasic's DecodeErrorReply
    int decode_status = 0;         // what DecodeErrorReply answers when not the default
    std::function<void()> after_execute;   // runs after each ExecuteRequest, in its thread
    int decode_calls = 0;

    // The core's state the tests check or set (all of it framework state).
    using DriverBasic::aux_value1_;
    using DriverBasic::aux_value2_;
    using DriverBasic::char_time_;
    using DriverBasic::character_3_5_;
    using DriverBasic::drv_name_;
    using DriverBasic::interval_timeout_;
    using DriverBasic::last_status_;
    using DriverBasic::link_;
    using DriverBasic::mutex_;
    using DriverBasic::no_link_;
    using DriverBasic::recv_timeout_;
    using DriverBasic::reply_wait_;
    using DriverBasic::retry_count_;
    using DriverBasic::send_delay_;
    using DriverBasic::serial_;
    using DriverBasic::station_memory_;

    // The request frame this driver sends.
    static QByteArray frame(const QString &device, int address, int count, const QByteArray &data);
    // A reply of the given total length (at least 2) carrying payload, padded with '.'.
    static QByteArray reply(const QByteArray &payload, int length);

private:
    // Polls until expected_length bytes are in (or a quiet short reply), the stop flag or recv_timeout_.
    int WaitForReply(int expected_length, int &received);
};

#endif // TRIVIALDRIVER_H
