#ifndef BENCH_RESULTTABLE_H
#define BENCH_RESULTTABLE_H

#include <QJsonObject>
#include <QList>
#include <QString>

#include "Figure.h"

// The figures of one run: printed as a table (figure, value, target, met)
// and written as JSON with what identifies the run.
class ResultTable
{
public:
    void add(const QList<Figure> &figures) { figures_ += figures; }
    // Puts figures after the last one whose id starts with prefix (at the end if none does).
    void addAfter(const QString &prefix, const QList<Figure> &figures);
    const QList<Figure> &figures() const { return figures_; }
    void setRun(const QJsonObject &run) { run_ = run; }

    QString text() const;
    bool writeJson(const QString &path, QString *error) const;
    // "Targets met: m of n", counting the figures that have a target.
    QString targetSummary() const;

private:
    QList<Figure> figures_;
    QJsonObject run_;   // date, cores, Qt version, command, ...
};

#endif // BENCH_RESULTTABLE_H
