#ifndef SCRIPTEDPEER_H
#define SCRIPTEDPEER_H

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class PtyPair;

// The far end of a link, scripted by a test: a TCP server on 127.0.0.1 or the
// master side of a pseudo-terminal, served from a thread of its own so that
// the test thread can block in the driver. Incoming bytes are cut into
// request frames by a splitter; each frame is recorded and answered by the
// next queued Reply, or by the responder when the queue is empty.
class ScriptedPeer
{
public:
    enum Kind { Tcp, Pty };

    struct Reply
    {
        QByteArray bytes;     // the answer; empty means silence
        int delay_ms = 0;     // wait after the request before answering
        int split_at = -1;    // >= 0: send bytes[0, split_at), wait gap_ms, send the rest
        int gap_ms = 0;
        bool close_after = false; // TCP: close the connection after this answer
        bool reset_after = false; // TCP: reset the connection (RST) after this answer
    };
    using Responder = std::function<Reply(const QByteArray &request)>;
    // Length of the first complete frame at the front of buffer; 0 while it is
    // incomplete; -n to drop n bytes of junk.
    using Splitter = std::function<int(const QByteArray &buffer)>;

    explicit ScriptedPeer(Kind kind);
    ~ScriptedPeer();
    ScriptedPeer(const ScriptedPeer &) = delete;
    ScriptedPeer &operator=(const ScriptedPeer &) = delete;

    bool isValid() const;
    quint16 port() const { return port_; }          // TCP
    QString devicePath() const;                     // pseudo-terminal slave

    void setSplitter(Splitter splitter);
    void setResponder(Responder responder);
    void queueReply(const Reply &reply);
    void queueReply(const QByteArray &bytes) { Reply r; r.bytes = bytes; queueReply(r); }
    // Sends bytes at once, unasked (stale input for the next request).
    void send(const QByteArray &bytes);
    // Closes the current TCP client, or the pseudo-terminal master.
    void closeClient();

    QList<QByteArray> requests() const;
    int requestCount() const;
    bool waitForRequests(int count, int timeout_ms) const;
    // Bytes received that are not yet part of a complete frame.
    QByteArray pendingInput() const;

    // Splitter for STX ... ETX frames followed by two checksum characters.
    static int stxEtxFrame(const QByteArray &buffer);

private:
    void run();
    void serveInput();
    void answer(const QByteArray &request);
    void writeAll(const QByteArray &bytes);
    int clientFd() const;

    Kind kind_;
    int listen_fd_ = -1;
    int client_fd_ = -1;
    int wake_[2] = {-1, -1};
    quint16 port_ = 0;
    std::unique_ptr<PtyPair> pty_;

    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    Splitter splitter_;
    Responder responder_;
    std::deque<Reply> replies_;
    std::deque<QByteArray> outgoing_;
    bool close_client_ = false;
    QList<QByteArray> requests_;
    QByteArray input_;

    std::atomic<bool> quit_{false};
    std::thread thread_;
};

#endif // SCRIPTEDPEER_H
