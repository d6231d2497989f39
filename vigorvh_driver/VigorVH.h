#ifndef VIGORVH_H
#define VIGORVH_H

#include <QByteArray>
#include <QString>

#include "DriverBasic.h"
#include "ProtocolBasic.h"

struct VigorVHDevice;

// Driver for VigorVH PLCs: one object per link. The frame rules are plain
// value code (VigorVHCodec, with the device table VigorVHDeviceTable); this
// object ties them to the driver core: its operations are the extension
// points the core calls, each handing over to the codec, and it owns what
// needs a link or state: the serial timing, the reply wait, the
// read-modify-write over the link, and the simulated memory.
//
//   VigorVH.cpp                  construction, serial timing, destruction
//   VigorVHOperations.cpp        the protocol operations over the codec
//   VigorVHReply.cpp             the reply wait
//   VigorVHReadModifyWrite.cpp   bit writes that do not cover whole bytes
//   VigorVHSimulation.cpp        simulated station memory (no link)
//
// The protocol operations are a private base: a cast by the name
// "ProtocolBasic" must not reach them (the meta-object answers every base
// that is not private), so only "VigorVH" and the DriverBasic chain yield the
// object. Subclasses reach the operations through the declarations below.
class VigorVH : public DriverBasic, private ProtocolBasic
{
    Q_OBJECT

public:
    VigorVH(QString name, DrvSerial *serial, DrvEthernet *ethernet);
    ~VigorVH() override;

    int ComposeRequest(int direction, const QString &device, int address, int length,
                       QByteArray &data, QByteArray &request, int station, int extra,
                       int count) override;
    int ParseResponse(int direction, const QString &device, int address, int length,
                      QByteArray &data, const QByteArray &request, const QByteArray &reply,
                      int station, int extra, int count) override;
    void ExecuteRequest(int direction, const QString &device, int address, int length,
                        QByteArray &data, int station, int extra, int count) override;
    void SimulateRequest(int direction, const QString &device, int address, int length,
                         QByteArray &data, int station, int extra, int count) override;
    int CheckDeviceType(int direction, const QString &device) override;
    StationImage *StationMemory(int station) override;
    int ReceiveReply(int sent_length, int expected_length, int &received) override;
    bool IsAnswerTo(const QByteArray &request, const QByteArray &reply) override;

protected:
    virtual void InitDeviceTable() override;
    virtual void ReleaseDeviceTable() override;
    virtual int BuildReadBits(int station, const QString &device, int address, int count,
                              QByteArray &request) override;
    virtual int BuildReadWords(int station, const QString &device, int address, int count,
                               QByteArray &request, int kind) override;
    virtual int BuildWriteBits(int station, const QString &device, int address, int count,
                               const QByteArray &data, QByteArray &request) override;
    virtual int BuildWriteWords(int station, const QString &device, int address, int count,
                                const QByteArray &data, QByteArray &request, int kind) override;
    virtual int ParseReadReply(int station, const QString &device, int address, QByteArray &data,
                               const QByteArray &reply, int count) override;
    virtual int ParseWriteReply(int station, const QString &device, int address, QByteArray &data,
                                const QByteArray &reply, int count) override;
    virtual unsigned char CalcChecksum(const char *buffer, int start, int size) override;
    virtual int VerifyChecksum(const char *buffer, int start, int size) override;
    virtual int DeviceKind(const QString &device) override;

    // Status for the error field of a reply (offsets 5 and 6).
    int CheckReplyError(const QByteArray &reply);

private:
    // Serial timing of this driver: character time in seconds, one-second pass-through step.
    void SetSerialTiming();
    // The device of that name; nullptr, with the warning line, for a name that is none.
    const VigorVHDevice *KnownDevice(const QString &device) const;
    // Stations 0 to 255: what the two digits of the station field can name.
    static bool StationExists(int station);
    // The buffer of the latest simulated access: a host polling one device
    // need not have the station and the device looked up every time.
    QByteArray *SimulatedBuffer(int station, const QString &device);

    // The devices this driver knows: the first entry of the device table,
    // from InitDeviceTable to ReleaseDeviceTable; null outside.
    const VigorVHDevice *device_table_;
    int sim_station_ = 0;
    QString sim_device_;
    QByteArray *sim_buffer_ = nullptr;
    QByteArray sim_answer_;   // the latest words read, reused once no one holds them
};

#endif // VIGORVH_H
