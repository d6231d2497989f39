#ifndef LINKRUNNER_H
#define LINKRUNNER_H

#include <QByteArray>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QTimer>
#include <QVector>

#include "DriverHost.h"
#include "GatewayConfig.h"
#include "LinkConnector.h"
#include "LinkMonitor.h"
#include "LinkRecovery.h"
#include "PollPlan.h"
#include "RequestSchedule.h"
#include "TagBoard.h"
#include "WriteRequest.h"

class DriverPlugin;
class Liveness;
class LinkObserver;

// One link of the gateway: opens it, hosts a driver object on it in a worker
// thread, polls its tags one request at a time (writes before polls),
// publishes what it reads and the link's state, carries writes out, and on
// the link's loss deletes driver and link and builds both anew after a
// bounded back-off. Lives in the gateway's main thread.
class LinkRunner : public QObject
{
    Q_OBJECT

public:
    enum State { Opening, Online, LinkDown, Stopping, Stopped };

    // once: open the link once, poll every request once, then SigOnceDone.
    LinkRunner(const LinkConfig &config, const QString &prefix, const DriverPlugin &plugin, bool once,
               QObject *parent = nullptr);
    ~LinkRunner() override;

    const QString &name() const { return config_.name; }
    const LinkConfig &config() const { return config_; }
    const QList<PollGroup> &groups() const { return groups_; }
    // Told of every state, poll and answer from now on (not owned; may be null).
    void setObserver(LinkObserver *observer) { observer_ = observer; }
    State state() const { return state_; }
    void start();
    // Ends the running request, deletes driver and link; SigStopped follows.
    void stop();
    // Publishes the link's state and the latest payload of every tag.
    void publishSnapshot();
    // refusal (when given) gets the reason a write was not taken on.
    void handleSet(const QString &tag, const QByteArray &payload, bool retained, QString *refusal = nullptr);
    // The link's worker thread reports to liveness from now on.
    void watchWith(Liveness *liveness);
    // The longest one request may take: every try's send delay and reply wait.
    qint64 requestBudgetMs() const;
    // The link's counters, and its figures since the last call.
    QJsonObject takeStats();
    // After --once: every tag was read.
    bool onceSucceeded() const { return state_ != LinkDown && board_.allGood(); }

signals:
    // change: news of a value or state (not a repetition of one), which
    // the store keeps until the broker has it.
    void SigPublish(QString topic, QByteArray payload, bool retain, bool change);
    // For the other outputs: the link is online or not any more, and what
    // it published of its tags after a poll or the link's loss.
    void SigOnline(bool online);
    void SigTagsPublished(QList<TagBoard::Message> messages);
    void SigStopped();
    void SigOnceDone();
    // A request was answered and its results handed on: a point between two
    // pieces of the loop's work where other work may be fitted in.
    void SigAnswerTaken();

private:
    struct InFlight
    {
        enum Kind { None, Poll, Write };
        Kind kind = None;
        int group = -1;
        WriteRequest write;
        qint64 started_ms = 0;
    };

    struct Counters
    {
        qint64 polls = 0;
        qint64 poll_failures = 0;
        qint64 tag_reads = 0;        // tags of the polls that succeeded
        qint64 writes = 0;
        qint64 write_failures = 0;
        qint64 writes_refused = 0;
        qint64 link_losses = 0;
        qint64 reconnects = 0;
        qint64 request_ms_sum = 0;   // since the last stats
        qint64 requests = 0;
        qint64 lag_ms = -1;          // largest window since the last stats; -1: none ended
    };

    void opened(DrvSerial *serial, DrvEthernet *ethernet);
    void goDown(const QString &reason);
    void detached();
    void answered(quint64 generation, const QByteArray &data, int status);
    void logRequest(const InFlight &done, int status, qint64 elapsed_ms) const;
    void pollAnswered(int group, const QByteArray &data, int status, qint64 now_ms);
    void writeAnswered(const WriteRequest &write, int status);
    void kick();
    bool writeWaits(int tag) const;
    int nextOncePoll() const;
    void sendPoll(int group, InFlight *slot);
    void queuePoll();
    void sendWrite(const WriteRequest &write);
    void abandonWrites(int status, const QString &reason);
    void checkLag();
    void publishState();
    // fresh: news of a poll or of the link's loss, not a repetition.
    void publishTags(const QList<TagBoard::Message> &messages, bool fresh = true);
    void publishResult(int tag, const QString &status, const QJsonValue &value, const QString &error);
    void setState(State state, const QString &reason = QString());
    qint64 nowMs() const { return clock_.elapsed(); }

    // The link's worker thread as the watchdog knows it; let go after the thread ended.
    struct LivenessEntry
    {
        ~LivenessEntry();
        Liveness *liveness = nullptr;
        int id = -1;
    };

    LinkConfig config_;
    QString prefix_;
    bool once_;
    LivenessEntry liveness_entry_;
    LinkMonitor monitor_;
    LinkConnector connector_;
    DriverHost worker_;
    QList<PollGroup> groups_;
    QVector<QSharedPointer<AddrData>> records_;
    QVector<int> group_of_tag_;
    RequestSchedule schedule_;
    QVector<bool> polled_once_;
    TagBoard board_;
    QList<WriteRequest> writes_;
    InFlight in_flight_;         // what the worker carries out
    InFlight queued_poll_;       // a poll waiting behind it in the worker's queue
    State state_ = Opening;
    QString reason_;             // why the link is down
    QString logged_down_reason_; // the last one in the log
    int retry_ms_ = 0;
    qint64 published_lag_ms_ = 0;
    qint64 window_lag_ms_ = 0;   // the lag of the latest window
    bool last_was_write_ = false;
    QByteArray state_payload_;
    bool was_online_ = false;
    LinkRecovery recovery_;
    QTimer retry_timer_;
    QTimer poll_timer_;
    QTimer lag_timer_;
    QElapsedTimer clock_;
    Counters counters_;
    LinkObserver *observer_ = nullptr;
};

#endif // LINKRUNNER_H
