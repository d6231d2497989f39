/*
 * Keeps the newest settings copy under one lock, with counters that let a queued slot and an early
 * reader share it.
 */
#include "SettingsSnapshot.h"

void SettingsSnapshot::take(const DrvBase &block)
{
    DrvBase copy(block);   // the copy shares the host's data; its writes detach
    std::lock_guard<std::mutex> guard(lock_);
    latest_ = std::move(copy);
    ++taken_;
    ++pending_;
}

bool SettingsSnapshot::serveEmission(DrvBase &settings)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (pending_ == 0)
        return false;
    --pending_;
    applied_ = taken_;
    settings = latest_;
    return true;
}

// Leaves pending_ alone, so the queued slot still runs later and gets latest_ again.
bool SettingsSnapshot::takeFresh(DrvBase &settings)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (applied_ == taken_)
        return false;
    applied_ = taken_;
    settings = latest_;
    return true;
}
