#ifndef DRIVERBASIC_H
#define DRIVERBASIC_H

#include <QByteArray>
#include <QMap>
#include <QMutex>
#include <QRegularExpression>
#include <QSharedPointer>
#include <QString>

#include "DrvInterface.h"
#include "LateReplyGuard.h"
#include "LinkAccess.h"
#include "ReplyWait.h"
#include "RequestDirection.h"
#include "RequestGate.h"
#include "SettingsSnapshot.h"
#include "WaitLink.h"

class DrvBase;
class DrvSerial;
class DrvEthernet;
class QEvent;
class QIODevice;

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
    // Whether a reply of the expected length that the parser refused is still
    // the device's answer to request (a refusal, an error it reports), so that
    // no answer to it can still be on its way. The default cannot tell: no.
    virtual bool IsAnswerTo(const QByteArray &request, const QByteArray &reply);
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
    // Bits of one character on the serial link: start, data, stop (1 or 2), parity.
    int SerialCharacterBits() const;
    // The wait for characters on the line and the settling time after them,
    // in whole milliseconds: characters x char_time_ + character_3_5_,
    // truncated, 0 at least and within int.
    int TransferWaitMs(qint64 characters) const;
    // The same for a given character time and settling time.
    static int TransferWaitMs(qint64 characters, float char_time, int settle_ms);
    // Waits for the request and the pass-throughs that run on this object and
    // takes no pass-through of another thread any more. A protocol driver's
    // destructor calls it first, before it takes its own parts down (the
    // request may still use them); DriverBasic's destructor calls it too.
    void FinishRequests();
    // The link's operations for the request in progress (see LinkAccess):
    // a protocol driver's reply wait uses the link through these only.
    LinkAccess &linkAccess();
    // One transaction: compose, clear stale input, write, wait, read, check, parse.
    void RunTransaction(int direction, const QString &device, int address, int length,
                        QByteArray &data, int station, int extra, int count);
    // The link as the reply wait and the late-reply guard use it.
    WaitLink waitLink() { return WaitLink(linkAccess()); }

    QString drv_name_;
    QMutex mutex_;
    int send_delay_;        // ms before each request is written
    int retry_count_;       // repeats of a failed request
    int recv_timeout_;      // ms budget for one reply
    // The time one character takes on the serial line, as the factor of the
    // waits after a frame (see TransferWaitMs): milliseconds as UpdateTiming
    // sets it; a protocol may store another scale (VigorVH stores seconds).
    float char_time_;
    int character_3_5_;     // ms: settling time after a frame, and a reply wait's poll step
    int interval_timeout_;  // ms: poll step of the raw pass-through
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
    // Late replies kept from other requests (link parameter "late_reply_guard_ms").
    LateReplyGuard late_guard_;

private:
    void CopySettings(const DrvBase &settings);
    // The settings a settings slot applies: the copy taken when the host
    // emitted, or the block itself when the slot was called on its own.
    void ApplySettings(SettingsSnapshot &snapshot, const DrvBase &block);
    // Before a pass-through: copies taken since the last settings slot ran.
    void ApplyFreshSettings();
    void ServeRequest(int direction, const QString &unit_name, const QString &link_name,
                      int station_no, const QByteArray &callers,
                      const QSharedPointer<AddrData> &addr);
    void AnswerRequest(int direction, const QString &unit_name, const QString &link_name,
                       int station_no, const QByteArray &callers,
                       const QSharedPointer<AddrData> &addr);
    // Sends the frame after the late-reply guard; false when the stop flag came first.
    bool SendRequest(const QByteArray &request);
    // Judges the reply as the transaction's rules say, into last_status_;
    // true when it was the device's answer to the request.
    bool TakeReply(int direction, const QString &device, int address, int length, QByteArray &data,
                   int station, int extra, int count, const QByteArray &request, int expected,
                   int waited, const QByteArray &reply);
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
    bool finished_ = false;   // FinishRequests() has run
    // The settings blocks as the host left them at its settings signals.
    SettingsSnapshot serial_settings_;
    SettingsSnapshot ethernet_settings_;
    // The request lock as the threads of a host meet on it (see RequestGate).
    RequestGate gate_;
    LinkAccess link_access_;
};

#endif // DRIVERBASIC_H
