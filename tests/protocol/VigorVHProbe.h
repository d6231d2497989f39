#ifndef VIGORVHPROBE_H
#define VIGORVHPROBE_H

#include "VigorVH.h"

// VigorVH with what the codec's tests cannot reach opened up: the protocol
// operations the object hands over to the codec, and the core's state.
class VigorVHProbe : public VigorVH
{
public:
    using VigorVH::VigorVH;

    using VigorVH::BuildReadBits;
    using VigorVH::BuildReadWords;
    using VigorVH::BuildWriteBits;
    using VigorVH::BuildWriteWords;
    using VigorVH::CalcChecksum;
    using VigorVH::CheckReplyError;
    using VigorVH::DeviceKind;
    using VigorVH::ParseReadReply;
    using VigorVH::ParseWriteReply;
    using VigorVH::VerifyChecksum;

    using VigorVH::char_time_;
    using VigorVH::character_3_5_;
    using VigorVH::interval_timeout_;
    using VigorVH::last_status_;
    using VigorVH::link_;
    using VigorVH::no_link_;
    using VigorVH::recv_timeout_;
    using VigorVH::reply_wait_;
    using VigorVH::send_delay_;
    using VigorVH::serial_;
    using VigorVH::station_memory_;
};

#endif // VIGORVHPROBE_H
