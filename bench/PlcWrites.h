#ifndef BENCH_PLCWRITES_H
#define BENCH_PLCWRITES_H

#include <QVector>

class RawLink;

// Writes values into D number, number + 1, ... of station 1 of an emulator,
// over a connection of the bench's own, in one request; true when the
// emulator confirmed it.
bool writeDWords(RawLink &plc, int number, const QVector<int> &values);

#endif // BENCH_PLCWRITES_H
