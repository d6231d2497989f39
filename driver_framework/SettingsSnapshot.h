#ifndef SETTINGSSNAPSHOT_H
#define SETTINGSSNAPSHOT_H

#include <QtGlobal>

#include <mutex>

#include "DrvBase.h"

// The link's settings block as the host left it when it emitted
// SigUpdateDrvSerial or SigUpdateDrvEthernet.
//
// The settings slots run later, in the driver's thread, and by then the host
// may be writing the block again (it may change it at any time between
// requests). So the block is copied in the emitting thread, at the moment of
// the signal, and the slot applies that copy. Each emission is one pending
// slot run; a run applies the newest copy not yet applied.
class SettingsSnapshot
{
public:
    // In the emitting thread: copies the whole block (its ints and params).
    void take(const DrvBase &block);

    // In a settings slot: one emission served, settings the newest copy.
    // False when no emission is pending (the slot was called on its own):
    // the block itself is read then.
    bool serveEmission(DrvBase &settings);
    // Before a pass-through of another thread, which the queued slot may not
    // have reached yet: the newest copy if it has not been applied.
    bool takeFresh(DrvBase &settings);

private:
    std::mutex lock_;
    DrvBase latest_;
    quint64 taken_ = 0;     // copies taken
    quint64 applied_ = 0;   // the copy last handed out
    quint64 pending_ = 0;   // emissions whose slot has not run yet
};

#endif // SETTINGSSNAPSHOT_H
