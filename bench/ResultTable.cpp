/*
 * Holds the figures of a run in display order and renders them as a text table, a target count and
 * a JSON document. Figures are appended or inserted behind related ones, and that order carries
 * over to both the table and the JSON. The run description is kept apart and merged in only when
 * the JSON is written.
 */
#include "ResultTable.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStringList>
#include <QVector>

namespace {
QString row(const QStringList &cells, const QVector<int> &widths)
{
    QStringList padded;
    for (int i = 0; i < cells.size(); ++i)
        padded.append(cells.at(i).leftJustified(widths.at(i)));
    return QStringLiteral("| ") + padded.join(QStringLiteral(" | ")) + QStringLiteral(" |\n");
}
} // namespace

QString ResultTable::text() const
{
    QList<QStringList> rows{{QStringLiteral("Figure"), QStringLiteral("Value"), QStringLiteral("Target"),
                             QStringLiteral("Met")}};
    for (const Figure &figure : figures_)
        rows.append({figure.title, figure.valueText(), figure.target.text(), figure.metText()});
    QVector<int> widths(4, 0);
    for (const QStringList &cells : rows) {
        for (int i = 0; i < 4; ++i)
            widths[i] = qMax(widths[i], int(cells.at(i).size()));
    }
    QStringList rules;
    for (int width : widths)
        rules.append(QString(width, QLatin1Char('-')));
    QString text = row(rows.first(), widths) + row(rules, widths);
    for (int i = 1; i < rows.size(); ++i)
        text += row(rows.at(i), widths);
    return text;
}

// With ids links.1.rate, links.64.rate, cpu.x and the prefix "links.", new figures go in at index
// 2, before cpu.x. Advancing the index on each insert keeps their own order.
void ResultTable::addAfter(const QString &prefix, const QList<Figure> &figures)
{
    int at = int(figures_.size());
    for (int i = 0; i < figures_.size(); ++i) {
        if (figures_.at(i).id.startsWith(prefix))
            at = i + 1;
    }
    for (const Figure &figure : figures)
        figures_.insert(at++, figure);
}

QString ResultTable::targetSummary() const
{
    int targets = 0;
    int met = 0;
    for (const Figure &figure : figures_) {
        if (figure.target.kind == Target::None)
            continue;
        ++targets;
        met += figure.met() ? 1 : 0;
    }
    return QStringLiteral("Targets met: %1 of %2").arg(met).arg(targets);
}

bool ResultTable::writeJson(const QString &path, QString *error) const
{
    QJsonArray figures;
    for (const Figure &figure : figures_)
        figures.append(figure.toJson());
    QJsonObject document = run_;
    document.insert(QStringLiteral("figures"), figures);
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QSaveFile writes to a temporary file and replaces the target on commit, so a failed write
    // leaves an earlier result file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    file.write(QJsonDocument(document).toJson(QJsonDocument::Indented));
    // commit() also fails if an earlier write did, which is why the result of write() is not
    // looked at.
    if (!file.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}
