#ifndef CONNECTATTEMPT_H
#define CONNECTATTEMPT_H

#include <QByteArray>

#include <functional>
#include <memory>
#include <mutex>

struct mosquitto;

// One attempt to connect to the broker, on a thread of its own: a fresh
// library client is made and set up (so that every attempt starts from a
// clean state, TLS included), and connecting starts there, since the
// library looks the broker's name up while it does. The thread signals
// wakeFd() when it is over; the caller then takes the client under a lock
// (so that the hand-over is plain to ThreadSanitizer too). An attempt that is
// given up (too slow, or the gateway stops) is never waited for: its
// thread cleans up after itself whenever the lookup returns.
class ConnectAttempt
{
public:
    // Makes the client and starts connecting; returns a library code and
    // sets *error_number to errno after a failure.
    using Work = std::function<int(mosquitto **client, int *error_number)>;

    struct Outcome
    {
        mosquitto *client = nullptr;   // the caller owns it now
        int rc = 0;
        int error_number = 0;
    };

    static std::shared_ptr<ConnectAttempt> launch(Work work);
    // Attempts given up whose threads still wait for a name lookup.
    static int stillRunning();

    ~ConnectAttempt();
    // Readable once the work is over.
    int wakeFd() const { return wake_fd_; }
    bool isOver();
    // Once over: the outcome, once.
    Outcome take();
    void abandon();

private:
    ConnectAttempt() = default;
    void run(Work work);

    int wake_fd_ = -1;
    std::mutex mutex_;
    bool finished_ = false;
    bool abandoned_ = false;
    Outcome outcome_;
};

#endif // CONNECTATTEMPT_H
