#ifndef PROTOCOLBASIC_H
#define PROTOCOLBASIC_H

#include <QByteArray>
#include <QString>

// The operations a frame-based protocol driver supplies besides those of
// DriverBasic: frame builders and parsers, its device table and its checksum.
class ProtocolBasic
{
public:
    virtual ~ProtocolBasic() = default;

    // Append one request frame to request; return the expected reply length.
    virtual int BuildReadBits(int station, const QString &device, int address, int count,
                              QByteArray &request) = 0;
    virtual int BuildReadWords(int station, const QString &device, int address, int count,
                               QByteArray &request, int kind) = 0;
    virtual int BuildWriteBits(int station, const QString &device, int address, int count,
                               const QByteArray &data, QByteArray &request) = 0;
    virtual int BuildWriteWords(int station, const QString &device, int address, int count,
                                const QByteArray &data, QByteArray &request, int kind) = 0;
    // Check a reply of the expected length; a read also decodes into data. Return a status.
    virtual int ParseReadReply(int station, const QString &device, int address, QByteArray &data,
                               const QByteArray &reply, int count) = 0;
    virtual int ParseWriteReply(int station, const QString &device, int address, QByteArray &data,
                                const QByteArray &reply, int count) = 0;
    virtual void InitDeviceTable() = 0;
    virtual void ReleaseDeviceTable() = 0;
    virtual unsigned char CalcChecksum(const char *buffer, int start, int size) = 0;
    virtual int VerifyChecksum(const char *buffer, int start, int size) = 0;
    // 1 bit, 2 word, 3 double word, 0 not a device.
    virtual int DeviceKind(const QString &device) = 0;
};

#endif // PROTOCOLBASIC_H
