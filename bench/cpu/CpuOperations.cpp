/*
 * Prepares and runs the driver operations whose CPU cost is measured. The constructor builds reply
 * frames, a unit list and a record once, so that the bodies in operations_ spend their time on the
 * codec or the read slot. Those bodies capture this, so the object must outlive their use and stay
 * in place.
 */
#include "CpuOperations.h"

#include "TestFrames.h"
#include "VigorVHCodec.h"
#include "CpuProbe.h"

namespace {
constexpr int kStation = 1;
constexpr int kAddress = 100;
constexpr int kFrameBytes = 270;
constexpr int kFilterEntries = 8;

// A read reply from station 1 carrying bytes data bytes.
QByteArray readReply(int bytes)
{
    QByteArray data;
    for (int i = 0; i < bytes; ++i)
        data.append(char(i * 37 + 11));
    return vhFrame("015100" + data.toHex().toUpper());
}
} // namespace

CpuOperations::CpuOperations()
    : probe_(new CpuProbe(&link_)), device_(QStringLiteral("D")), reply2_(readReply(4)),
      reply64_(readReply(128)), record_(QSharedPointer<AddrData>::create())
{
    // A frame of 270 bytes: STX, 266 printable characters, ETX, checksum.
    frame270_ = vhFrame(QByteArray(kFrameBytes - 4, 'A'));
    for (int i = 0; i < kFilterEntries; ++i)
        units_.append(QStringLiteral("{Line%1}%2").arg(i + 2).arg(i));
    // The loop made {Line2}0 to {Line9}7; replacing the last leaves the only entry for {Line1},
    // the unit that unitFilter asks for, at the end of the list.
    units_.last() = QStringLiteral("{Line1}7");
    probe_->unit_list_ = &units_;
    record_->device = device_;
    record_->address = kAddress;
    record_->count = 2;

    operations_ = {
        {"compose+parse, read 2 words", [this] { return composeAndParse(2, reply2_); }},
        {"compose+parse, read 64 words", [this] { return composeAndParse(64, reply64_); }},
        {"checksum, 270-byte frame", [this] { return checksum(); }},
        {"unit filter, 8 entries, through the read slot", [this] { return unitFilter(); }},
    };
}

CpuOperations::~CpuOperations()
{
    // units_ is declared after probe_ and so destroyed before it; the probe must not keep a
    // pointer to it.
    probe_->unit_list_ = nullptr;
}

bool CpuOperations::composeAndParse(int words, const QByteArray &reply)
{
    const VigorVHRequest request{RequestDirection::Read, device_, kAddress, words, 0, kStation, 0};
    const VigorVHCodec::Frame frame = VigorVHCodec::compose(request, QByteArray());
    const VigorVHCodec::Reply parsed = VigorVHCodec::parse(request, frame.bytes, reply);
    // Two words must come back as four value bytes, and the length predicted by compose must match
    // the prepared reply.
    return frame.reply_length == reply.size() && parsed.status == 0 && parsed.values.size() == 2 * words;
}

bool CpuOperations::checksum()
{
    return VigorVHCodec::verifyChecksum(frame270_.constData(), 1, int(frame270_.size()) - 2) == 0;
}

bool CpuOperations::unitFilter()
{
    probe_->SlotGetValuesByteArray(QStringLiteral("{Line1}"), QStringLiteral("line"), kStation, record_);
    return probe_->lastStatus() == 0;
}
