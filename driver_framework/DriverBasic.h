#ifndef DRIVERBASIC_H
#define DRIVERBASIC_H

#include <QByteArray>
#include <QMap>
#include <QMutex>
#include <QRegularExpression>
#include <QSharedPointer>
#include <QString>

#include "DrvInterface.h"
#include "ReplyWait.h"
#include "RequestGate.h"

class DrvBase;
class DrvSerial;
class DrvEthernet;
class QEvent;
class QIODevice;

#if defined(_WIN32)
#define DRV_EXPORT extern "C" __declspec(dllexport)
#else
#define DRV_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// Writes the driver's version line and returns 0x00010648 (version 1.6.72).
DRV_EXPORT int drv_version();

// One simulated PLC station: device name to the bytes of that device area.
typedef QMap<QString, QByteArray *> StationImage;

// Protocol-independent driver object, bound to one link for its whole life.
// A protocol driver derives from it, supplies frame composition and parsing,
// its reply wait, its device check and its simulation, and inherits the
// request slots, the transaction loop, the raw pass-through and the settings.
class DriverBasic : public DrvInterface
{
    Q_OBJECT

public:
    DriverBasic(QString name, DrvSerial *serial, DrvEthernet *ethernet);
    ~DriverBasic() override;

    // A deletion waits for pass-through calls of other threads to end first.
    bool event(QEvent *event) override;

    void TransparentSend(const QByteArray &bytes) override;

    // Appends the request frame to request; returns the expected reply length, 0 when no frame.
    virtual int ComposeRequest(int direction, const QString &device, int address, int length,
                               QByteArray &data, QByteArray &request, int station, int extra,
                               int count) = 0;
    // Checks a reply of the expected length and, for a read, fills data; returns a status.
    virtual int ParseResponse(int direction, const QString &device, int address, int length,
                              QByteArray &data, const QByteArray &request, const QByteArray &reply,
                              int station, int extra, int count) = 0;
    // Runs one request over the link; the outcome is left in last_status_.
    virtual void ExecuteRequest(int direction, const QString &device, int address, int length,
                                QByteArray &data, int station, int extra, int count);
    // Serves one request from the simulated station memory (no link).
    virtual void SimulateRequest(int direction, const QString &device, int address, int length,
                                 QByteArray &data, int station, int extra, int count);
    virtual int CheckDeviceType(int direction, const QString &device);
    virtual StationImage *StationMemory(int station);
    virtual int DecodeErrorReply(const QByteArray &reply);
    // Waits for the reply without reading it; received gets the bytes available.
    virtual int ReceiveReply(int sent_length, int expected_length, int &received);
    virtual void UpdateTiming();

protected slots:
    virtual void SlotSetValuesByteArray(QString unit_name, QString link_name, int station_no,
                                        QByteArray ba, QSharedPointer<AddrData> addr);
    virtual void SlotGetValuesByteArray(QString unit_name, QString link_name, int station_no,
                                        QSharedPointer<AddrData> addr);
    virtual void SlotUpdateDrvSerial();
    virtual void SlotUpdateDrvEthernet();

protected:
    // The direction argument of the request operations.
    static constexpr int kRead = 0;
    static constexpr int kWrite = 1;

    // Bits of one character on the serial link: start, data, stop (1 or 2), parity.
    int SerialCharacterBits() const;
    // One transaction: compose, clear stale input, write, wait, read, check, parse.
    void RunTransaction(int direction, const QString &device, int address, int length,
                        QByteArray &data, int station, int extra, int count);

    QString drv_name_;
    QMutex mutex_;
    int send_delay_;
    int retry_count_;
    int recv_timeout_;
    float char_time_;
    int character_3_5_;
    int interval_timeout_;
    int aux_value1_;
    int aux_value2_;
    DrvSerial *serial_;
    DrvEthernet *ethernet_;
    QIODevice *link_;
    int last_status_;
    bool no_link_;
    QMap<int, StationImage *> station_memory_;
    // The reply wait the host chose for the link (link parameter "reply_wait").
    ReplyWait reply_wait_;

private:
    void CopySettings(const DrvBase &settings);
    void ServeRequest(int direction, const QString &unit_name, const QString &link_name,
                      int station_no, const QByteArray &callers,
                      const QSharedPointer<AddrData> &addr);
    void AnswerRequest(int direction, const QString &unit_name, const QString &link_name,
                       int station_no, const QByteArray &callers,
                       const QSharedPointer<AddrData> &addr);
    bool UnitAdmitted();
    void RefillForAttempt(int direction, const QByteArray &callers, QByteArray &array) const;
    void TransparentExchange(const QByteArray &bytes);
    // Writes the pass-through bytes; returns how many polls the answer must stand still.
    int SendTransparent(const QByteArray &bytes);
    // Collects the pass-through answer; empty with the failure in last_status_.
    QByteArray CollectTransparentAnswer(int settle_limit);

    // The unit-list pattern of the latest braced unit name, kept between requests.
    QString unit_pattern_source_;
    bool unit_literal_ = false;   // the name has no pattern syntax: compared as text
    QRegularExpression unit_pattern_;
    // The request lock as the threads of a host meet on it (see RequestGate).
    RequestGate gate_;
};

#endif // DRIVERBASIC_H
