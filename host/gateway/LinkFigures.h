#ifndef LINKFIGURES_H
#define LINKFIGURES_H

#include <QJsonObject>
#include <QString>
#include <QVector>

#include <functional>
#include <mutex>

#include "LinkObserver.h"
#include "MetricHistogram.h"

// What the console and the metrics know of one link: written by its
// LinkRunner in the main thread, read as a copy by the HTTP threads.
class LinkFigures : public LinkObserver
{
public:
    struct Snapshot
    {
        QString name;
        QString state = QStringLiteral("opening");
        QString error;              // why it is down
        QString last_error;         // the latest failure, kept after recovery
        qint64 polls = 0;
        qint64 poll_failures = 0;
        qint64 writes = 0;
        qint64 write_failures = 0;
        qint64 link_losses = 0;
        qint64 reconnects = 0;
        qint64 lag_ms = 0;
        qint64 request_ms = -1;     // the latest; -1 before the first
        MetricHistogram request_s;
        MetricHistogram cycle_s;

        QJsonObject json() const;
    };

    // fastest: which request groups have the link's shortest period (their
    // starts make the cycle time). changed is called (in the main thread)
    // when the state changes.
    LinkFigures(const QString &name, const QVector<bool> &fastest, std::function<void()> changed);

    const QString &name() const { return name_; }
    Snapshot snapshot() const;
    bool isDown() const;

    void StateChanged(const char *state, const QString &reason) override;
    void PollStarted(int group, qint64 now_ms) override;
    void RequestDone(bool write, qint64 request_ms, int status) override;
    void LagMeasured(qint64 lag_ms) override;

private:
    const QString name_;
    mutable std::mutex lock_;
    Snapshot figures_;
    QVector<bool> fastest_;
    QVector<qint64> last_start_ms_;
    bool was_online_ = false;
    std::function<void()> changed_;
};

#endif // LINKFIGURES_H
