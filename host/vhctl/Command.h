#ifndef COMMAND_H
#define COMMAND_H

#include <QByteArray>
#include <QList>
#include <QString>

#include "AccessItem.h"
#include "ValueCodec.h"

// One command of an invocation or of a shell line, checked and ready to run:
// everything that could be wrong with it was refused while parsing.
struct Command
{
    enum Verb { Read, Write, Watch, Raw, Version, Shell, Help, ProgramVersion };
    // What a command prints: tables, one JSON object a record, CSV rows, or
    // the values alone.
    enum Output { Text, Json, Csv, Quiet };

    // Options that each command may set for itself; given before the first
    // command they are the defaults of every command.
    struct Options
    {
        int station = 1;
        ValueCodec::Format format = ValueCodec::Default;
        ValueCodec::WordOrder word_order = ValueCodec::LowWordFirst;
        Output output = Text;
        int interval_ms = 1000;
        int cycles = 0;         // watch: polls before it ends; 0 until Ctrl-C
        bool fixed_rate = false; // watch: polls on a fixed grid, missed periods skipped
        int max_failures = 0;   // watch: ends with failure after this many failed polls in a row
        QString file;           // shell: read commands from this file
        QString tags;           // read, watch: the tags of this file
        QString tags_link;      // --link: of a gateway configuration, the tags of this link
        // Options that only some commands take, given for this one.
        QList<const char *> watch_options_given;
        bool format_given = false;
        bool csv_given = false;
    };

    Verb verb = Help;
    Options options;
    QList<AccessItem> items;    // read, watch: one or more; write: exactly one
    QByteArray data;            // write: the data array; raw: the bytes to send
    QString text;               // the command as typed, for messages

    bool json() const { return options.output == Json; }
};

#endif // COMMAND_H
