#ifndef FUZZPROBE_H
#define FUZZPROBE_H

#include "VigorVH.h"

// A link-less VigorVH for the targets that need the driver object (the
// transaction over a link, the unit filter, the simulated memory), with the
// slots and the core's state they drive opened up.
class FuzzProbe : public VigorVH
{
public:
    FuzzProbe() : VigorVH(QStringLiteral("fuzz"), nullptr, nullptr) {}

    using VigorVH::SlotGetValuesByteArray;
    using VigorVH::SlotSetValuesByteArray;

    using VigorVH::char_time_;
    using VigorVH::character_3_5_;
    using VigorVH::last_status_;
    using VigorVH::late_guard_;
    using VigorVH::link_;
    using VigorVH::no_link_;
    using VigorVH::recv_timeout_;
    using VigorVH::retry_count_;
    using VigorVH::send_delay_;
    using VigorVH::station_memory_;
};

#endif // FUZZPROBE_H
