#ifndef BENCH_SCALEMEASUREMENT_H
#define BENCH_SCALEMEASUREMENT_H

#include <QJsonObject>
#include <QVector>

#include "ProcessUsage.h"

// What one load showed of the program under test (the gateway or Node-RED),
// measured from outside: its own counters at the start and the end of the
// window, its processor time and memory from /proc, and the latencies the
// bench timed itself.
struct ScaleMeasurement
{
    double window_s = 0.0;             // between the two counter readings
    double tag_reads = 0;              // tags read in the window, from the program's counters
    double published = 0;              // messages it published in the window, from its counters
    QJsonObject first_counters;        // the program's counters as they came, at the start
    QJsonObject last_counters;         // and at the end of the window
    ProcessUsage program_start;
    ProcessUsage program_end;
    ProcessUsage far_start;            // the PLCs (emulators or Modbus servers), all together
    ProcessUsage far_end;
    QVector<double> change_ms;         // PLC change to MQTT message
    int changes_lost = 0;
    QVector<double> set_ms;            // set message to result message
    int sets_lost = 0;
    QVector<double> echo_ms;           // the broker's round trip to the bench's own client
    int messages_in_window = 0;        // value messages the subscriber got in the window
    QJsonObject placement;

    double programCores() const { return window_s > 0 ? (program_end.cpu_s - program_start.cpu_s) / window_s : 0.0; }
    double farCores() const { return window_s > 0 ? (far_end.cpu_s - far_start.cpu_s) / window_s : 0.0; }
};

#endif // BENCH_SCALEMEASUREMENT_H
