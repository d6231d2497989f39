#ifndef EMULATORFILES_H
#define EMULATORFILES_H

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

// The files the emulator leaves behind, read back by tests.
namespace EmulatorFiles {

// Bytes of PLC memory a station has.
constexpr int kMemoryBytes = 0x10000;

// A --dump file: station number to its whole memory (stations not in the
// file are all zeros). False when the file cannot be read.
bool readDump(const QString &path, QMap<int, QByteArray> &memory);
// A --trace file: every request frame, in order. False when the file cannot be read.
bool readTraceRequests(const QString &path, QList<QByteArray> &requests);

} // namespace EmulatorFiles

#endif // EMULATORFILES_H
