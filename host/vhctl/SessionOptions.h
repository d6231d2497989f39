#ifndef SESSIONOPTIONS_H
#define SESSIONOPTIONS_H

#include <QString>

#include "LinkSettings.h"

// How vhctl hosts the driver: the link, and besides it which plug-in, how
// soon a lost link is opened again, the frame trace and the driver's debug lines.
struct SessionOptions : LinkSettings
{
    QString plugin;             // empty: the plug-in beside vhctl, or VIGORVH_PLUGIN
    bool simulation_chosen = false; // --sim: the simulation by choice, not for want of a link
    int reconnect_ms = 1000;    // first wait before a lost link is opened again; 0: never
    QString trace;              // frame trace: a file, or "-" for standard error
    bool verbose = false;       // pass the driver's debug lines to standard error
};

#endif // SESSIONOPTIONS_H
