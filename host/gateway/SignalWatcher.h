#ifndef SIGNALWATCHER_H
#define SIGNALWATCHER_H

#include <QObject>

class QSocketNotifier;

// SIGTERM and SIGINT as a Qt signal in the thread that made the watcher, so
// that the gateway can shut down in order. A second one before the first was
// dealt with ends the process at once (exit code 128 + signal number).
// SIGHUP asks for the configuration to be read again, as often as it comes.
class SignalWatcher : public QObject
{
    Q_OBJECT

public:
    explicit SignalWatcher(QObject *parent = nullptr);
    ~SignalWatcher() override;

    bool isWatching() const { return notifier_ != nullptr; }

signals:
    void SigStopRequested(int signal_number);
    void SigReloadRequested();

private:
    void readPipe();

    QSocketNotifier *notifier_ = nullptr;
};

#endif // SIGNALWATCHER_H
