#ifndef HOSTLOOKUP_H
#define HOSTLOOKUP_H

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

// Looks a PLC's host name up on a thread of its own, so that a resolver that
// is slow or never answers holds up nothing: not the other links, not the
// broker, not the stop (the thread is never waited for; an answer that
// comes after its receiver is gone ends unseen). One lookup runs at a time:
// an attempt made while the last one still runs waits for that one's answer.
class HostLookup : public QObject
{
    Q_OBJECT

public:
    explicit HostLookup(QObject *parent = nullptr);
    ~HostLookup() override;

    // SigFound or SigFailed follows, never within this call.
    void start(const QString &host);
    // The answer of the lookup running now is not wanted any more.
    void abandon();
    bool running() const { return running_; }

signals:
    void SigFound(QList<QHostAddress> addresses);
    void SigFailed(QString reason);

private:
    struct Channel;

    void finished(const QList<QHostAddress> &addresses, const QString &error);

    std::shared_ptr<Channel> channel_;
    QString host_;
    bool running_ = false;
    bool wanted_ = false;
};

#endif // HOSTLOOKUP_H
