#ifndef VIGORVH_H
#define VIGORVH_H

#include <QByteArray>
#include <QMap>
#include <QString>

#include "DriverBasic.h"
#include "ProtocolBasic.h"

// Driver for VigorVH PLCs: ASCII frames between STX and ETX closed by an
// 8-bit sum, the same on serial and TCP links. One object per link.
//
// The rules live one concern to a file:
//   VigorVH.cpp                  construction, serial timing, destruction
//   VigorVHFrame.cpp             checksum and the reply error field
//   VigorVHDevices.cpp           device table, kinds and numbering
//   VigorVHCompose.cpp           request frames and expected reply lengths
//   VigorVHReply.cpp             reply wait and reply parsing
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
    // Control characters around a frame's body.
    static constexpr char kStx = 0x02;
    static constexpr char kEtx = 0x03;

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

    // Element index of a device number on the wire: SM and SD count from 9000.
    // 64-bit, so that no device number overflows the address arithmetic.
    static qint64 WireIndex(const QString &device, int number);
    // Element index in the simulated memory: SM and SD from 9000, CL from 200.
    static qint64 MemoryIndex(const QString &device, int number);

private:
    // Bytes of a reply around its data: STX, station, command, error field, ETX, checksum.
    static constexpr int kReplyFrameBytes = 10;
    // Reply length for data_bytes data bytes; 0 when no int can hold it.
    static int ReplyLength(qint64 data_bytes);
    // Largest values of the two- and four-digit hexadecimal fields.
    static constexpr qint64 kTwoDigits = 0xFF;
    static constexpr qint64 kFourDigits = 0xFFFF;
    // The count field of a request: bytes read or written; -1 for a single bit, which has none.
    static qint64 CountField(int direction, int kind, qint64 index, int count);

    // Serial timing of this driver: character time in seconds, one-second pass-through step.
    void SetSerialTiming();
    // Milliseconds one frame of length bytes takes on the line, plus the settling time.
    int TransferWait(int length) const;
    // Base byte address of a device (0 for a name not in the table).
    qint64 BaseAddress(const QString &device) const;
    // The address field of a request: byte address, or bit address of a single
    // bit; -1 for a bit number below 0.
    qint64 AddressField(int kind, const QString &device, qint64 index, bool single_bit) const;
    // Status_Ok when every field of the request fits its width; otherwise the
    // refusal: Protocol_Invalid_Device for a name or address, Protocol_Invalid_Length
    // for a station or count.
    int CheckRequestFields(int direction, const QString &device, int address, int station, int count);
    // Closes frame with ETX and its checksum and appends it to request.
    void AppendSealed(QByteArray &frame, QByteArray &request);
    // Length, STX, ETX and checksum of a reply; Status_Ok or the failure.
    int CheckReplySeal(const QByteArray &reply);
    // The seal and the error field of a reply; Status_Ok or the failure.
    int CheckReplyFrame(const QByteArray &reply);
    // Whether a reply names the station and the command of its request.
    static bool EchoesRequest(const QByteArray &request, const QByteArray &reply);

    // Stations 0 to 255: what the two digits of the station field can name.
    static bool StationExists(int station);
    // The buffer of the latest simulated access: a host polling one device
    // need not have the station and the device looked up every time.
    QByteArray *SimulatedBuffer(int station, const QString &device);

    QMap<QString, int> *device_table_;
    int sim_station_ = 0;
    QString sim_device_;
    QByteArray *sim_buffer_ = nullptr;
    QByteArray sim_answer_;   // the latest words read, reused once no one holds them
};

#endif // VIGORVH_H
