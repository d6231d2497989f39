/*
 * Front end for the program's start: call parse(), then read settings() after Run, errorText()
 * after Invalid, or the matching text after ShowHelp or ShowVersion.
 */
#ifndef EMULATOR_EMULATOROPTIONS_H
#define EMULATOR_EMULATOROPTIONS_H

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include "EmulatorSettings.h"

// The command line: parsing, checking and the --help text.
class EmulatorOptions
{
public:
    enum Outcome { Run, ShowHelp, ShowVersion, Invalid };

    EmulatorOptions();
    // Call once per object: settings_ is not reset, so a second call would add its faults to those
    // of the first.
    Outcome parse(const QStringList &arguments);

    const EmulatorSettings &settings() const { return settings_; }
    QString errorText() const { return error_; }
    QString helpText() const;
    // "vigorvh-emulator 1.6.72"
    static QString versionText();

private:
    bool takeTransport();
    bool takeLine();
    bool takeFaults();

    QCommandLineParser parser_;
    EmulatorSettings settings_;
    QString error_;
};

#endif // EMULATOR_EMULATOROPTIONS_H
