#ifndef BENCH_STATS_H
#define BENCH_STATS_H

#include <QJsonArray>
#include <QVector>

// Order statistics of a series of samples; the median is what the figures
// report, since a shared machine adds outliers in one direction only.
namespace Stats {

double median(QVector<double> samples);
double quantile(QVector<double> samples, double q);
double minimum(const QVector<double> &samples);
// The series rounded to three decimals, for the details of a figure.
QJsonArray rounded(const QVector<double> &samples);

} // namespace Stats

#endif // BENCH_STATS_H
