#ifndef SESSIONOPTIONS_H
#define SESSIONOPTIONS_H

#include <QString>

// How vhctl hosts the driver: which plug-in, which link, and the settings
// block that the driver copies from the link.
struct SessionOptions
{
    enum Link { Simulation, Tcp, Serial };
    enum Parity { NoParity, EvenParity, OddParity };
    enum StopBits { OneStop, OneAndHalfStop, TwoStop };

    QString plugin;             // empty: the plug-in beside vhctl, or VIGORVH_PLUGIN
    Link link = Simulation;
    bool simulation_chosen = false; // --sim: the simulation by choice, not for want of a link
    QString host;               // --tcp HOST:PORT
    quint16 port = 0;
    QString serial_device;      // --serial DEVICE
    int baud = 9600;
    int data_bits = 8;
    Parity parity = NoParity;
    StopBits stop_bits = OneStop;
    bool framing_given = false; // a serial framing option was given
    int connect_timeout = 3000; // ms for the TCP connection to come up
    int reconnect_ms = 1000;    // first wait before a lost link is opened again; 0: never
    QString trace;              // frame trace: a file, or "-" for standard error
    int recv_timeout = -1;      // -1: keep the link's default
    int retry_count = -1;
    int send_delay = -1;
    QString reply_wait;         // the link parameter "reply_wait"; empty: not set
    bool verbose = false;       // pass the driver's debug lines to standard error
};

#endif // SESSIONOPTIONS_H
