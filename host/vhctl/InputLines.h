#ifndef INPUTLINES_H
#define INPUTLINES_H

#include <QByteArray>
#include <QString>

// Lines from standard input, read so that a stop request (Ctrl-C) ends the
// wait for the next line instead of being lost in a blocking read.
class InputLines
{
public:
    // False at the end of the input, or when a stop request came first.
    bool next(QString *line);

private:
    bool takeLine(QString *line);

    QByteArray buffer_;
    bool end_ = false;
};

#endif // INPUTLINES_H
