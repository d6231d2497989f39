#ifndef BENCH_FIGURE_H
#define BENCH_FIGURE_H

#include <QJsonObject>
#include <QString>

// What a figure is held against: at most or at least a value, or nothing.
struct Target
{
    enum Kind { None, AtMost, AtLeast };

    Kind kind = None;
    double value = 0.0;

    static Target atMost(double value) { return {AtMost, value}; }
    static Target atLeast(double value) { return {AtLeast, value}; }

    bool met(double measured) const;
    QString text() const;
};

// One line of the result table: a measured value, its unit, its target and
// how it was measured. A figure without a value was not measured.
struct Figure
{
    QString id;          // stable key, e.g. "serial.9600.constructed.read64"
    QString title;       // what the table shows
    QString unit;        // "ratio", "ms", "req/s", "ns", "instr", "KiB"
    double value = 0.0;
    bool measured = false;
    int errors = 0;      // requests that did not end with Status_Ok
    Target target;
    QJsonObject details; // samples, wire times, prescribed waits, ...

    // Met when measured without errors and within the target (or without one).
    bool met() const;
    QString valueText() const;
    QString metText() const;

    QJsonObject toJson() const;
    static Figure fromJson(const QJsonObject &object);
};

#endif // BENCH_FIGURE_H
