#ifndef LINKBACKOFF_H
#define LINKBACKOFF_H

// Waits between reconnection attempts: doubling from the first to the
// largest, and back to the first once a connection has held.
class LinkBackoff
{
public:
    LinkBackoff(int first_ms, int largest_ms) : first_ms_(first_ms), largest_ms_(largest_ms), next_ms_(first_ms) {}

    // The wait before the next attempt; the one after it is twice as long.
    int take()
    {
        const int wait = next_ms_;
        next_ms_ = next_ms_ >= largest_ms_ / 2 ? largest_ms_ : next_ms_ * 2;
        return wait;
    }
    void reset() { next_ms_ = first_ms_; }

private:
    int first_ms_;
    int largest_ms_;
    int next_ms_;
};

#endif // LINKBACKOFF_H
