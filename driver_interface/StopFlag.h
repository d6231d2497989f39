#ifndef STOPFLAG_H
#define STOPFLAG_H

#include <atomic>

#ifdef __linux__
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#endif

// The host's stop request: an atomic boolean that also wakes the driver.
//
// A host sets it as it sets any std::atomic<bool> (= true, store, exchange),
// from any thread, and reads it the same way. A driver that blocks while it
// waits for a reply blocks on wakeDescriptor() too, which becomes readable
// when the flag is set to true, so that a stop ends the wait at once instead
// of at the next look. Writes made through a plain std::atomic<bool> pointer
// to the flag still stop a request, but the driver sees them only at its
// next look (see the reply wait). Header-only, so that a host compiling its
// own copy of the interface needs nothing more.
class StopFlag : public std::atomic<bool>
{
public:
    StopFlag() noexcept;
    explicit StopFlag(bool value) noexcept;
    ~StopFlag();
    StopFlag(const StopFlag &) = delete;
    StopFlag &operator=(const StopFlag &) = delete;

    bool operator=(bool value) noexcept;
    void store(bool value, std::memory_order order = std::memory_order_seq_cst) noexcept;
    bool exchange(bool value, std::memory_order order = std::memory_order_seq_cst) noexcept;
    bool compare_exchange_strong(bool &expected, bool desired,
                                 std::memory_order order = std::memory_order_seq_cst) noexcept;
    bool compare_exchange_weak(bool &expected, bool desired,
                               std::memory_order order = std::memory_order_seq_cst) noexcept;

    // For the one waiter of a driver: a descriptor that is readable after the
    // flag was set to true (made on first use; -1 where there is none).
    int wakeDescriptor() const noexcept;
    // Takes back a wake-up the waiter has seen, so that the descriptor blocks again.
    void consumeWake() const noexcept;

private:
    void wake() const noexcept;

    mutable std::atomic<int> wake_fd_;
};

inline StopFlag::StopFlag() noexcept : StopFlag(false)
{
}

inline StopFlag::StopFlag(bool value) noexcept : std::atomic<bool>(value), wake_fd_(-1)
{
}

inline StopFlag::~StopFlag()
{
#ifdef __linux__
    const int fd = wake_fd_.load();
    if (fd >= 0)
        ::close(fd);
#endif
}

// Every write is sequentially consistent whatever order the caller names:
// the setter stores the flag and then looks for the descriptor, the waiter
// makes the descriptor and then looks at the flag, so one of them always
// sees the other.
inline bool StopFlag::operator=(bool value) noexcept
{
    store(value);
    return value;
}

inline void StopFlag::store(bool value, std::memory_order) noexcept
{
    std::atomic<bool>::store(value);
    if (value)
        wake();
}

inline bool StopFlag::exchange(bool value, std::memory_order) noexcept
{
    const bool previous = std::atomic<bool>::exchange(value);
    if (value)
        wake();
    return previous;
}

inline bool StopFlag::compare_exchange_strong(bool &expected, bool desired, std::memory_order) noexcept
{
    const bool done = std::atomic<bool>::compare_exchange_strong(expected, desired);
    if (done && desired)
        wake();
    return done;
}

inline bool StopFlag::compare_exchange_weak(bool &expected, bool desired, std::memory_order) noexcept
{
    const bool done = std::atomic<bool>::compare_exchange_weak(expected, desired);
    if (done && desired)
        wake();
    return done;
}

inline int StopFlag::wakeDescriptor() const noexcept
{
#ifdef __linux__
    int fd = wake_fd_.load();
    if (fd >= 0)
        return fd;
    const int made = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (made < 0)
        return -1;
    int none = -1;
    if (wake_fd_.compare_exchange_strong(none, made))
        return made;
    ::close(made);   // another waiter made one first
    return none;
#else
    return -1;
#endif
}

inline void StopFlag::consumeWake() const noexcept
{
#ifdef __linux__
    const int fd = wake_fd_.load();
    std::uint64_t count = 0;
    if (fd >= 0)
        (void)!::read(fd, &count, sizeof count);
#endif
}

inline void StopFlag::wake() const noexcept
{
#ifdef __linux__
    const int fd = wake_fd_.load();
    const std::uint64_t one = 1;
    if (fd >= 0)
        (void)!::write(fd, &one, sizeof one);
#endif
}

#endif // STOPFLAG_H
