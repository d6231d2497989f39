#ifndef COMMAND_H
#define COMMAND_H

#include <QByteArray>
#include <QString>

#include "DeviceRange.h"
#include "ValueCodec.h"

// One command of an invocation or of a shell line, checked and ready to run:
// everything that could be wrong with it was refused while parsing.
struct Command
{
    enum Verb { Read, Write, Watch, Raw, Version, Shell, Help };

    // Options that each command may set for itself; given before the first
    // command they are the defaults of every command.
    struct Options
    {
        int station = 1;
        ValueCodec::Format format = ValueCodec::Default;
        ValueCodec::WordOrder word_order = ValueCodec::LowWordFirst;
        bool json = false;
        int interval_ms = 1000;
        int cycles = 0;         // watch: polls before it ends; 0 until Ctrl-C
        QString file;           // shell: read commands from this file
        bool interval_given = false;
        bool cycles_given = false;
    };

    Verb verb = Help;
    Options options;
    DeviceRange range;          // read, write, watch
    ValueCodec codec;           // read, write, watch
    int value_count = 0;        // values as the format counts them
    QByteArray data;            // write: the data array; raw: the bytes to send
    QString text;               // the command as typed, for messages
};

#endif // COMMAND_H
