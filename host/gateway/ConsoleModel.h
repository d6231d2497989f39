#ifndef CONSOLEMODEL_H
#define CONSOLEMODEL_H

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QVector>

#include <memory>
#include <mutex>
#include <vector>

#include "ConsoleEvents.h"
#include "GatewayConfig.h"
#include "LinkFigures.h"

class Liveness;

// Everything the HTTP side shows, kept apart from the gateway's own state:
// the main thread writes it (link figures, the tags' latest payloads, the
// broker's figures), the HTTP threads read copies under its
// locks. Nothing the HTTP side does can hold up a link or the broker.
class ConsoleModel
{
public:
    struct Broker
    {
        bool connected = false;
        QString problem;
        qint64 published = 0;
        qint64 queued = 0;        // sent, not yet acknowledged
        qint64 dropped = 0;
        qint64 reconnects = 0;
        // The store of changes, when there is one.
        bool store = false;
        qint64 store_queued = 0;
        qint64 store_replayed = 0;
        qint64 store_dropped = 0;
    };

    struct Verdict
    {
        bool good = false;
        QString reason;           // "ok", or what is wrong
    };

    // liveness: the gateway's own (main loop turning, no link thread stuck).
    // links in the gateway's order, each with the marks of its fastest request groups.
    ConsoleModel(const QString &prefix, const QList<LinkConfig> &links, const std::vector<QVector<bool>> &fastest_groups,
                 const Liveness &liveness);

    LinkFigures *link(int index) { return links_.at(size_t(index)).get(); }
    const LinkFigures &linkFigures(int index) const { return *links_.at(size_t(index)); }
    int linkCount() const { return int(links_.size()); }
    ConsoleEvents &events() { return events_; }

    // --- main thread
    // A message the gateway published; tag values are taken in.
    void published(const QString &topic, const QByteArray &payload);
    void setBroker(const Broker &broker);
    // Every link's row to the stream (request times and lag move without news).
    void postLinks();

    // --- any thread
    Broker broker() const;
    QJsonObject linksJson() const;
    QJsonObject tagsJson() const;
    // Alive: the main loop turns and no link thread is stuck.
    Verdict health() const;
    // Ready: alive, the broker connected and every link online.
    Verdict readiness() const;
    // The index of the link of that name, or -1.
    int linkIndex(const QString &name) const;

private:
    struct Tag
    {
        int link = 0;
        QJsonObject fixed;        // link, name, device, format, unit, writable
        QJsonObject latest;       // value, status, time, stale, good_time
        bool bare = false;        // its value topic holds the bare value
    };

    QJsonObject tagJson(const Tag &tag) const;
    void linkChanged(int index);

    QString prefix_;
    std::vector<std::unique_ptr<LinkFigures>> links_;
    ConsoleEvents events_;
    mutable std::mutex lock_;
    QVector<Tag> tags_;
    QHash<QString, int> tag_of_topic_;
    QHash<QString, int> status_of_topic_;   // tags published as bare values
    Broker broker_;
    const Liveness &liveness_;
};

#endif // CONSOLEMODEL_H
