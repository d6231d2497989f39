#ifndef STOREQUEUE_H
#define STOREQUEUE_H

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

#include <deque>
#include <memory>
#include <set>

#include "StoreConfig.h"
#include "StoreWriter.h"

// Changes waiting for the broker's acknowledgement, in the order they were
// made, kept in the store's file (StoreFile, written by StoreWriter's
// thread) from the moment they are made until the broker has acknowledged
// them. The broker connection takes them in order; a connection that goes
// gives back what it had taken and not seen acknowledged, which goes again
// first on the next one. The newest part waits in memory too; what does not
// fit is read back from the file as the queue drains. Lives in the
// gateway's thread and never waits for the file.
class StoreQueue : public QObject
{
    Q_OBJECT

public:
    struct Entry
    {
        qint64 id = 0;
        QString topic;
        QByteArray payload;
        bool delivered = false;
    };
    struct Counters
    {
        qint64 queued = 0;     // in the store, not yet acknowledged
        qint64 replayed = 0;   // acknowledged after waiting (an outage, a restart)
        qint64 dropped = 0;    // gone for the bounds (max_mb, max_age_s) unsent
    };

    // Opens the file the configuration names (a damaged one set aside, with
    // one log line); null with *error when there can be no store.
    static std::unique_ptr<StoreQueue> open(const StoreConfig &config, QString *error);
    ~StoreQueue() override;

    const StoreConfig &config() const { return config_; }
    const QString &path() const { return path_; }
    const Counters &counters() const { return counters_; }

    // A change to publish; at_once: the broker is connected now.
    void append(const QString &topic, const QByteArray &payload, bool at_once);
    // Something waits that was not handed out yet (maybe still in the file).
    bool hasUnsent() const;
    // The latest change of topic, not yet delivered, is payload: a
    // repetition of it would say nothing new.
    bool holds(const QString &topic, const QByteArray &payload) const;
    // The oldest entry not handed out yet; false when none is in memory
    // (SigMore follows once more is read from the file).
    bool take(Entry *entry);
    // The entry just taken goes back in front (the library could not take it).
    void giveBack();
    void delivered(qint64 id);
    // The broker refused it: it goes, counted as dropped.
    void refused(qint64 id);
    // The connection went: whatever was taken and not acknowledged goes again.
    void resend();

signals:
    void SigMore();

private slots:
    // The writer has news: commits, drops, rows read back.
    void SlotWriterNews();

private:
    StoreQueue(const StoreConfig &config, const QString &path);
    std::deque<Entry>::iterator find(qint64 id);
    std::deque<Entry>::const_iterator find(qint64 id) const;
    void finish(qint64 id, bool was_delivered);
    void popDone();
    void loadMore();
    void reported(const StoreWriter::Report &report);
    void dropped(const StoreFile::Outcome &outcome);
    void loaded(const StoreWriter::Loaded &loaded);

    StoreConfig config_;
    QString path_;
    std::unique_ptr<StoreWriter> writer_;
    std::deque<Entry> entries_;   // in id order
    size_t next_ = 0;             // entries_[next_] is the next to hand out
    qint64 last_id_ = 0;
    // Every entry up to this id waited (made while the broker was away, or
    // there when a connection went or from an earlier run): a replay.
    qint64 waited_through_ = 0;
    qint64 disk_from_ = 0;        // > 0: rows from this id on wait in the file only
    bool loading_ = false;
    bool dropping_ = false;       // logged once until the queue is empty again
    std::set<qint64> deleting_;   // delivered, their deletion not yet committed
    QHash<QString, qint64> latest_;   // each topic's latest change
    Counters counters_;
};

#endif // STOREQUEUE_H
