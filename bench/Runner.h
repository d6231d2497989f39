#ifndef BENCH_RUNNER_H
#define BENCH_RUNNER_H

#include <QList>
#include <QString>
#include <QStringList>

#include "CpuSection.h"
#include "Figure.h"
#include "Section.h"

// The whole run: every section in a child process of this program, then the
// CPU figures, then the figures derived from others; the table and the JSON.
class Runner
{
public:
    struct Options
    {
        bool quick = false;
        QString json;              // where the JSON goes
        QStringList only;          // section names to run; empty: all
        QStringList child_arguments; // --plugin/--emulator handed to every section
        CpuTools cpu;
        QString command;           // how this run was started, for the record
    };

    explicit Runner(const Options &options) : options_(options) {}
    // Prints the table; returns 0 when every figure was measured, 1 otherwise.
    int run();

private:
    QList<Figure> runSection(const Section &section);
    bool wanted(const QString &name) const;

    Options options_;
};

#endif // BENCH_RUNNER_H
