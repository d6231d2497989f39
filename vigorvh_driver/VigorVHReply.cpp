// The reply side: waiting until the PLC's answer is in, then checking and
// decoding it.
#include "VigorVH.h"

#include <QIODevice>

#include <limits>

#include "BlockingSleep.h"
#include "DrvStatus.h"
#include "HexDigits.h"

namespace {
constexpr int kDataOffset = 7;
// Polls that may see the same byte count before a reply counts as complete.
constexpr int kSettledPolls = 1000;

int clampToInt(qint64 value)
{
    return int(qBound(qint64(0), value, qint64(std::numeric_limits<int>::max())));
}

// Data bytes of a read reply: pairs of hex digits (either case) up to ETX.
QByteArray decodeData(const QByteArray &reply)
{
    QByteArray bytes;
    for (int i = kDataOffset; i + 1 < reply.size() - 2; i += 2) {
        const int high = hex2Value(static_cast<unsigned char>(reply.at(i)));
        const int low = hex2Value(static_cast<unsigned char>(reply.at(i + 1)));
        bytes.append(char(high * 16 + low));
    }
    return bytes;
}

// One byte per bit, from bit first_bit of the first byte on, at most count of them.
QByteArray unpackBits(const QByteArray &bytes, int first_bit, int count)
{
    QByteArray bits;
    int bit = first_bit;
    for (int i = 0; i < bytes.size() && bits.size() < count; ++i, bit = 0) {
        const unsigned char byte = static_cast<unsigned char>(bytes.at(i));
        for (; bit < 8 && bits.size() < count; ++bit)
            bits.append(char((byte >> bit) & 1));
    }
    return bits;
}
} // namespace

int VigorVH::TransferWait(int length) const
{
    const double ms = double(length) * double(char_time_) + character_3_5_;
    return clampToInt(qint64(qMin(ms, double(std::numeric_limits<int>::max()))));
}

int VigorVH::ReceiveReply(int sent_length, int expected_length, int &received)
{
    const int step = qMax(1, character_3_5_);
    if (reply_wait_.isLengthDriven()) {
        // On the link until the reply is in. A reply counts when the polls
        // below would have taken it: before the last poll of the budget.
        const qint64 polls = (qint64(recv_timeout_) + step - 1) / step;
        const qint64 budget = recv_timeout_ <= 0 ? -1
            : qint64(TransferWait(sent_length)) + TransferWait(expected_length) + (polls - 1) * step;
        const ReplyWait::Limits limits{expected_length, budget, qint64(kSettledPolls + 1) * step};
        return reply_wait_.wait({link_, serial_, ethernet_}, limits, stop_flag_, received);
    }
    blockingSleep(TransferWait(sent_length));
    blockingSleep(TransferWait(expected_length));
    qint64 n = link_ ? link_->bytesAvailable() : 0;
    if (n >= expected_length || recv_timeout_ <= 0) {
        received = clampToInt(n);
        return n >= expected_length && recv_timeout_ > 0 ? Status_Ok : Command_Timeout;
    }
    if (stop_flag_)
        return Dcc_Stop;

    qint64 last = n;
    int unchanged = 0;
    qint64 elapsed = 0;
    for (;;) {
        blockingSleep(step);
        n = link_ ? link_->bytesAvailable() : 0;
        elapsed += step;
        bool settled = false;
        if (n > 0 && n == last) {
            settled = ++unchanged > kSettledPolls;
        } else if (n > 0) {
            last = n;
            unchanged = 0;
        }
        if (settled || n >= expected_length || elapsed >= recv_timeout_) {
            received = clampToInt(n);
            return elapsed >= recv_timeout_ ? Command_Timeout : Status_Ok;
        }
        if (stop_flag_)
            return Dcc_Stop;
    }
}

int VigorVH::ParseResponse(int direction, const QString &device, int address, int,
                           QByteArray &data, const QByteArray &request, const QByteArray &reply,
                           int station, int, int count)
{
    if (CheckDeviceType(direction, device) != Status_Ok) {
        last_status_ = Protocol_Invalid_Device;
        return last_status_;
    }
    // Length alone does not tell whose answer a frame is: a late reply, or one
    // of another station on a shared line, can have the same length.
    const int sealed = CheckReplySeal(reply);
    if (sealed != Status_Ok)
        return sealed;
    if (!EchoesRequest(request, reply))
        return Protocol_Reply_Error;
    if (direction == kRead)
        return ParseReadReply(station, device, address, data, reply, count);
    return ParseWriteReply(station, device, address, data, reply, count);
}

bool VigorVH::EchoesRequest(const QByteArray &request, const QByteArray &reply)
{
    // Station (two hex digits, in either case) and command follow STX in both frames.
    constexpr int kStation = 1;
    constexpr int kCommand = 3;
    if (request.size() < kCommand + 2 || reply.size() < kCommand + 2)
        return false;
    const auto hexUpper = [](char ch) { return ch >= 'a' && ch <= 'f' ? char(ch - 'a' + 'A') : ch; };
    for (int i = kStation; i < kCommand; ++i) {
        if (hexUpper(reply.at(i)) != hexUpper(request.at(i)))
            return false;
    }
    return reply.at(kCommand) == request.at(kCommand) && reply.at(kCommand + 1) == request.at(kCommand + 1);
}

int VigorVH::CheckReplySeal(const QByteArray &reply)
{
    // Shorter than an empty reply: there is no checksum or error field to look at.
    if (reply.size() < kReplyFrameBytes)
        return Protocol_Invalid_Length;
    // Bytes that are no frame at all are not taken for one, whatever their sum.
    if (reply.at(0) != kStx || reply.at(reply.size() - 3) != kEtx)
        return Protocol_Invalid_Checksum;
    return VerifyChecksum(reply.constData(), 1, int(reply.size()) - 2);
}

int VigorVH::CheckReplyFrame(const QByteArray &reply)
{
    const int sealed = CheckReplySeal(reply);
    return sealed != Status_Ok ? sealed : CheckReplyError(reply);
}

int VigorVH::ParseWriteReply(int, const QString &, int, QByteArray &, const QByteArray &reply, int)
{
    return CheckReplyFrame(reply);
}

int VigorVH::ParseReadReply(int, const QString &device, int address, QByteArray &data,
                            const QByteArray &reply, int count)
{
    const int status = CheckReplyFrame(reply);
    if (status != Status_Ok)
        return status;
    const QByteArray bytes = decodeData(reply);
    if (DeviceKind(device) != 1) {
        data = bytes;
        return Status_Ok;
    }
    // SM numbers start at 9000, a multiple of 8: the start bit is the same either way.
    const int first_bit = address % 8;
    if (first_bit < 0)
        return Protocol_Invalid_Device;   // no bit position below bit 0
    data = unpackBits(bytes, first_bit, count);
    return Status_Ok;
}
