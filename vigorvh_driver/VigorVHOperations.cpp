// The protocol operations of the driver object, each handing over to the
// codec. The core's transaction loop calls ComposeRequest, ParseResponse and
// IsAnswerTo; the ProtocolBasic builders and parsers it never calls: they are
// there, under the names protocol developers know, for drivers derived from
// this one and for code that holds a VigorVH (the protocol's tests).
#include "VigorVH.h"

#include "DrvStatus.h"
#include "VigorVHCodec.h"

namespace {
// Base byte address of a device (0 for a name that is none).
qint64 baseOf(const QString &device)
{
    const VigorVHDevice *known = VigorVHDeviceTable::find(device);
    return known ? known->base : 0;
}

// Bytes of one element of a word device: kind 2 is a word, anything else a double word.
int elementBytes(int kind)
{
    return kind == int(VigorVHDeviceKind::Word) ? 2 : 4;
}

int appendFrame(const VigorVHCodec::Frame &frame, QByteArray &request)
{
    request.append(frame.bytes);
    return frame.reply_length;
}
} // namespace

int VigorVH::ComposeRequest(int direction, const QString &device, int address, int length,
                            QByteArray &data, QByteArray &request, int station, int extra, int count)
{
    const VigorVHCodec::Frame frame = VigorVHCodec::compose(
        VigorVHRequest{direction, device, address, count, length, station, extra}, data);
    if (frame.status != Status_Ok) {
        last_status_ = frame.status;
        return 0;
    }
    return appendFrame(frame, request);
}

int VigorVH::ParseResponse(int direction, const QString &device, int address, int length,
                           QByteArray &data, const QByteArray &request, const QByteArray &reply,
                           int station, int extra, int count)
{
    if (CheckDeviceType(direction, device) != Status_Ok) {
        last_status_ = Protocol_Invalid_Device;
        return last_status_;
    }
    const VigorVHRequest asked{direction, device, address, count, length, station, extra};
    VigorVHCodec::Reply parsed = VigorVHCodec::parse(asked, request, reply);
    if (parsed.status == Status_Ok && asked.isRead())
        data = parsed.values;
    return parsed.status;
}

bool VigorVH::IsAnswerTo(const QByteArray &request, const QByteArray &reply)
{
    // A sound frame that names the request's station and command: whatever
    // its error field says, the PLC has answered (a late reply to another
    // request of the same station and command is kept away by the guard).
    return VigorVHCodec::checkSeal(reply) == Status_Ok && VigorVHCodec::echoes(request, reply);
}

int VigorVH::BuildReadBits(int station, const QString &device, int address, int count,
                           QByteArray &request)
{
    return appendFrame(VigorVHCodec::readBits(station, baseOf(device), address, count), request);
}

int VigorVH::BuildReadWords(int station, const QString &device, int address, int count,
                            QByteArray &request, int kind)
{
    return appendFrame(VigorVHCodec::readWords(station, baseOf(device), elementBytes(kind), address, count),
                       request);
}

int VigorVH::BuildWriteBits(int station, const QString &device, int address, int count,
                            const QByteArray &data, QByteArray &request)
{
    return appendFrame(VigorVHCodec::writeBits(station, baseOf(device), address, count, data), request);
}

int VigorVH::BuildWriteWords(int station, const QString &device, int address, int count,
                             const QByteArray &data, QByteArray &request, int kind)
{
    return appendFrame(
        VigorVHCodec::writeWords(station, baseOf(device), elementBytes(kind), address, count, data), request);
}

int VigorVH::ParseReadReply(int, const QString &device, int address, QByteArray &data,
                            const QByteArray &reply, int count)
{
    const int checked = VigorVHCodec::checkReply(reply);
    if (checked != Status_Ok)
        return checked;
    VigorVHCodec::Reply parsed
        = VigorVHCodec::readValues(VigorVHDeviceKind(DeviceKind(device)), address, count, reply);
    if (parsed.status == Status_Ok)
        data = parsed.values;
    return parsed.status;
}

int VigorVH::ParseWriteReply(int, const QString &, int, QByteArray &, const QByteArray &reply, int)
{
    return VigorVHCodec::checkReply(reply);
}

unsigned char VigorVH::CalcChecksum(const char *buffer, int start, int size)
{
    return VigorVHCodec::checksum(buffer, start, size);
}

int VigorVH::VerifyChecksum(const char *buffer, int start, int size)
{
    return VigorVHCodec::verifyChecksum(buffer, start, size);
}

int VigorVH::CheckReplyError(const QByteArray &reply)
{
    return VigorVHCodec::errorStatus(reply);
}
