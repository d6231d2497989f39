#ifndef STOREWRITER_H
#define STOREWRITER_H

#include <QObject>
#include <QString>
#include <QVector>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "StoreFile.h"

// The thread that owns the store's file. The gateway's thread hands it rows
// to add, ids to delete and loads, and never waits for SQLite: the writer
// takes what has come in since its last commit as one transaction (one
// sync), so commits batch themselves under load. What it has to tell waits
// in its own locked outbox; a queued call of the receiver's slot (which
// carries nothing) says that there is news.
class StoreWriter
{
public:
    struct Report
    {
        QVector<qint64> deleted;       // the deletions this batch committed
        StoreFile::Outcome outcome;    // rows dropped for the bounds
        qint64 lost = 0;               // rows never written (the file failed too long)
        QString error;                 // a failure, once per kind
    };
    struct Loaded
    {
        qint64 from_id = 0;
        QVector<StoreFile::Row> rows;
        qint64 through_id = 0;         // every committed row up to this id is in rows or before from_id
    };
    // One piece of news, in the order they came.
    struct News
    {
        bool is_load = false;
        Report report;
        Loaded loaded;
    };

    // Takes over an open file; slot (a method name of receiver, invoked
    // queued) is called when news waits.
    StoreWriter(std::unique_ptr<StoreFile> file, qint64 max_bytes, qint64 max_age_ms, QObject *receiver,
                const char *slot);
    // Commits what waits, then ends the thread.
    ~StoreWriter();
    StoreWriter(const StoreWriter &) = delete;
    StoreWriter &operator=(const StoreWriter &) = delete;

    // Waits only when more rows wait than the writer may hold, until it
    // takes them: at most one batch commit.
    void add(const StoreFile::Row &row);
    void remove(qint64 id);
    // At most limit rows from from_id on, after what was handed in before.
    void load(qint64 from_id, int limit);
    QVector<News> takeNews();

private:
    struct Work
    {
        QVector<StoreFile::Row> added;
        QVector<qint64> deleted;
        qint64 load_from = -1;
        int load_limit = 0;
    };

    void run();
    void commit(Work *work, bool *failing);
    void tell(News news);

    std::unique_ptr<StoreFile> file_;
    qint64 max_bytes_;
    qint64 max_age_ms_;
    QObject *receiver_;
    const char *slot_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable taken_;   // the writer took the rows waiting
    bool failing_ = false;            // the last commit failed
    qint64 lost_ = 0;                 // rows that went while it failed
    Work work_;
    QVector<News> news_;
    bool stop_ = false;
    QString last_error_;
    std::thread thread_;
};

#endif // STOREWRITER_H
