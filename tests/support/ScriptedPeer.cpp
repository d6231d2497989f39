/*
 * Plays the far end of a link from a thread of its own. run() takes a TCP client or the
 * pseudo-terminal, gathers its input, and serveInput() cuts that into frames, each answered from
 * the queued replies or, when none is left, by the responder. Other threads leave bytes and close
 * requests under lock_, wake the thread through a pipe and wait on changed_ until it has dealt
 * with them. The destructor joins the thread before it closes the descriptors that thread uses.
 */
#include "ScriptedPeer.h"

#include "PtyPair.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
void setNonBlocking(int fd)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}
} // namespace

// A positive result is the length of a whole frame, a negative one the number of leading bytes to
// drop, and 0 means wait for more. Two stray bytes before STX give -2; a frame with ETX at index 5
// gives 8, as two checksum digits follow.
int ScriptedPeer::stxEtxFrame(const QByteArray &buffer)
{
    const int stx = buffer.indexOf('\x02');
    if (stx < 0)
        return -buffer.size();
    if (stx > 0)
        return -stx;
    const int etx = buffer.indexOf('\x03');
    if (etx < 0 || buffer.size() < etx + 3)
        return 0;
    return etx + 3;
}

ScriptedPeer::ScriptedPeer(Kind kind) : kind_(kind), splitter_(&ScriptedPeer::stxEtxFrame)
{
    if (::pipe(wake_) != 0)
        return;
    // The drain loop in run() reads until the pipe is empty and would block there without this.
    setNonBlocking(wake_[0]);
    if (kind_ == Tcp) {
        listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int yes = 1;
        ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system pick a free port, which getsockname then reads back.
        addr.sin_port = 0;
        socklen_t len = sizeof addr;
        if (::bind(listen_fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0
            || ::listen(listen_fd_, 4) != 0
            || ::getsockname(listen_fd_, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
            ::close(listen_fd_);
            listen_fd_ = -1;
            return;
        }
        port_ = ntohs(addr.sin_port);
        setNonBlocking(listen_fd_);
    } else {
        pty_.reset(new PtyPair);
        if (!pty_->isValid())
            return;
    }
    // Started last, so each early return above leaves no thread, and that is what isValid()
    // reports.
    thread_ = std::thread(&ScriptedPeer::run, this);
}

ScriptedPeer::~ScriptedPeer()
{
    // Set before the wake-up, so that run() finds it when it next tests its loop condition.
    quit_ = true;
    if (wake_[1] >= 0 && ::write(wake_[1], "q", 1) < 0) {
    }
    if (thread_.joinable())
        thread_.join();
    if (client_fd_ >= 0)
        ::close(client_fd_);
    if (listen_fd_ >= 0)
        ::close(listen_fd_);
    for (int fd : wake_)
        if (fd >= 0)
            ::close(fd);
}

bool ScriptedPeer::isValid() const
{
    return thread_.joinable();
}

QString ScriptedPeer::devicePath() const
{
    return pty_ ? pty_->devicePath() : QString();
}

void ScriptedPeer::setSplitter(Splitter splitter)
{
    std::lock_guard<std::mutex> guard(lock_);
    splitter_ = std::move(splitter);
}

void ScriptedPeer::setResponder(Responder responder)
{
    std::lock_guard<std::mutex> guard(lock_);
    responder_ = std::move(responder);
}

void ScriptedPeer::queueReply(const Reply &reply)
{
    std::lock_guard<std::mutex> guard(lock_);
    replies_.push_back(reply);
}

void ScriptedPeer::send(const QByteArray &bytes)
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        outgoing_.push_back(bytes);
    }
    if (::write(wake_[1], "s", 1) < 0) {
    }
    // Return once the bytes are on their way.
    std::unique_lock<std::mutex> guard(lock_);
    // run() empties outgoing_ when it takes the bytes and notifies after writing them.
    changed_.wait_for(guard, std::chrono::seconds(2), [this] { return outgoing_.empty(); });
}

void ScriptedPeer::closeClient()
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        close_client_ = true;
    }
    if (::write(wake_[1], "c", 1) < 0) {
    }
    std::unique_lock<std::mutex> guard(lock_);
    // run() clears the flag only after closing, so a cleared flag means the client is gone.
    changed_.wait_for(guard, std::chrono::seconds(2), [this] { return !close_client_; });
}

QList<QByteArray> ScriptedPeer::requests() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return requests_;
}

int ScriptedPeer::requestCount() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return int(requests_.size());
}

bool ScriptedPeer::waitForRequests(int count, int timeout_ms) const
{
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, std::chrono::milliseconds(timeout_ms),
                             [&] { return requests_.size() >= count; });
}

QByteArray ScriptedPeer::pendingInput() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return input_;
}

int ScriptedPeer::clientFd() const
{
    return kind_ == Tcp ? client_fd_ : (pty_ ? pty_->masterFd() : -1);
}

void ScriptedPeer::writeAll(const QByteArray &bytes)
{
    const int fd = clientFd();
    qint64 done = 0;
    // Keeps a host that has stopped reading from holding up the peer's thread for good.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (fd >= 0 && done < bytes.size() && std::chrono::steady_clock::now() < until) {
        const char *from = bytes.constData() + done;
        const size_t left = size_t(bytes.size() - done);
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that would end the process.
        const ssize_t m = kind_ == Tcp ? ::send(fd, from, left, MSG_NOSIGNAL) : ::write(fd, from, left);
        if (m > 0)
            done += m;
        else if (m < 0 && errno != EAGAIN && errno != EINTR)
            return;
        else
            ::usleep(200);
    }
}

void ScriptedPeer::answer(const QByteArray &request)
{
    Reply reply;
    Responder responder;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (!replies_.empty()) {
            reply = replies_.front();
            replies_.pop_front();
        } else {
            responder = responder_;
        }
    }
    // Called without the lock, so a responder may use requests() and the like. A send() from here
    // would wait out its two seconds, since only this thread empties outgoing_.
    if (responder)
        reply = responder(request);
    if (reply.delay_ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(reply.delay_ms));
    // With split_at 3, a reply of 8 bytes goes out as 3, a pause of gap_ms, then 5. A split_at
    // beyond the reply sends it whole.
    if (reply.split_at >= 0 && reply.split_at < reply.bytes.size()) {
        writeAll(reply.bytes.left(reply.split_at));
        std::this_thread::sleep_for(std::chrono::milliseconds(reply.gap_ms));
        writeAll(reply.bytes.mid(reply.split_at));
    } else if (!reply.bytes.isEmpty()) {
        writeAll(reply.bytes);
    }
    if ((reply.close_after || reply.reset_after) && kind_ == Tcp && client_fd_ >= 0) {
        if (reply.reset_after) {
            // Closed with a zero linger time, the connection ends with a reset.
            const linger abort{1, 0};
            ::setsockopt(client_fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        }
        ::close(client_fd_);
        client_fd_ = -1;
    }
}

void ScriptedPeer::serveInput()
{
    for (;;) {
        QByteArray frame;
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (input_.isEmpty())
                return;
            // The splitter runs with lock_ held, so it must not call methods of this peer that
            // lock.
            const int cut = splitter_(input_);
            if (cut == 0)
                return;
            if (cut < 0) {
                input_.remove(0, -cut);
                continue;
            }
            frame = input_.left(cut);
            input_.remove(0, cut);
            requests_.append(frame);
        }
        // The request is announced before it is answered, so waitForRequests() can return while a
        // delayed reply is still to come.
        changed_.notify_all();
        answer(frame);
    }
}

void ScriptedPeer::run()
{
    while (!quit_) {
        pollfd entries[3];
        int used = 0;
        entries[used++] = {wake_[0], POLLIN, 0};
        // The listener is watched only while there is no client; a further connection waits in the
        // backlog until the current one ends.
        if (kind_ == Tcp && client_fd_ < 0 && listen_fd_ >= 0)
            entries[used++] = {listen_fd_, POLLIN, 0};
        const int fd = clientFd();
        if (fd >= 0)
            entries[used++] = {fd, POLLIN, 0};
        ::poll(entries, nfds_t(used), 20);

        char drain[64];
        while (::read(wake_[0], drain, sizeof drain) > 0) {
        }
        if (kind_ == Tcp && client_fd_ < 0 && listen_fd_ >= 0) {
            const int accepted = ::accept(listen_fd_, nullptr, nullptr);
            if (accepted >= 0) {
                setNonBlocking(accepted);
                int yes = 1;
                ::setsockopt(accepted, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
                client_fd_ = accepted;
            }
        }

        std::deque<QByteArray> outgoing;
        bool close_now = false;
        {
            std::lock_guard<std::mutex> guard(lock_);
            // Taken out under the lock but written without it, so that a slow write does not block
            // callers of the other methods.
            outgoing.swap(outgoing_);
            close_now = close_client_;
        }
        for (const QByteArray &bytes : outgoing)
            writeAll(bytes);
        if (close_now) {
            if (kind_ == Tcp && client_fd_ >= 0) {
                ::close(client_fd_);
                client_fd_ = -1;
            } else if (pty_) {
                pty_->closeMaster();
            }
        }
        {
            std::lock_guard<std::mutex> guard(lock_);
            // If no close was seen this round the flag stays, so a request made since it was
            // copied is served in the next one.
            if (close_now)
                close_client_ = false;
        }
        if (!outgoing.empty() || close_now)
            changed_.notify_all();

        const int in = clientFd();
        if (in < 0)
            continue;
        char chunk[4096];
        // The descriptor does not block: with nothing to read this gives -1 and the loop goes
        // round again.
        const ssize_t n = ::read(in, chunk, sizeof chunk);
        if (n > 0) {
            {
                std::lock_guard<std::mutex> guard(lock_);
                input_.append(chunk, int(n));
            }
            serveInput();
        } else if (n == 0 && kind_ == Tcp) {
            ::close(client_fd_);
            // Reading 0 bytes means the host closed the connection; with no client set, the next
            // round can accept a new one.
            client_fd_ = -1;
        }
    }
}
