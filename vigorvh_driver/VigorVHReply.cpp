// The reply wait: sleeping while the request goes out and the reply comes
// in, then polling the link's byte count until the reply is complete, has
// stopped growing, the budget is spent or the host stops the request.
#include "VigorVH.h"

#include <QIODevice>

#include <limits>

#include "BlockingSleep.h"
#include "DrvStatus.h"

namespace {
// Polls that may see the same byte count before a reply counts as complete.
constexpr int kSettledPolls = 1000;

int clampToInt(qint64 value)
{
    return int(qBound(qint64(0), value, qint64(std::numeric_limits<int>::max())));
}
} // namespace

int VigorVH::ReceiveReply(int sent_length, int expected_length, int &received)
{
    const int poll_step_ms = qMax(1, character_3_5_);
    if (reply_wait_.isLengthDriven()) {
        // On the link until the reply is in. A reply counts when the polls
        // below would have taken it: before the last poll of the budget.
        const qint64 polls = (qint64(recv_timeout_) + poll_step_ms - 1) / poll_step_ms;
        const qint64 budget_ms = recv_timeout_ <= 0 ? -1
            : qint64(TransferWaitMs(sent_length)) + TransferWaitMs(expected_length) + (polls - 1) * poll_step_ms;
        const ReplyWait::Limits limits{expected_length, budget_ms, qint64(kSettledPolls + 1) * poll_step_ms};
        WaitLink link = waitLink();
        return reply_wait_.wait(link, limits, stop_flag_, received);
    }
    blockingSleep(TransferWaitMs(sent_length));
    blockingSleep(TransferWaitMs(expected_length));
    LinkAccess &link = linkAccess();
    qint64 n = link_ ? link.bytesAvailable() : 0;
    if (n >= expected_length || recv_timeout_ <= 0) {
        received = clampToInt(n);
        return n >= expected_length && recv_timeout_ > 0 ? Status_Ok : Command_Timeout;
    }
    if (stop_flag_)
        return Dcc_Stop;

    qint64 last = n;
    int unchanged = 0;
    qint64 elapsed_ms = 0;
    for (;;) {
        blockingSleep(poll_step_ms);
        n = link_ ? link.bytesAvailable() : 0;
        elapsed_ms += poll_step_ms;
        bool settled = false;
        if (n > 0 && n == last) {
            settled = ++unchanged > kSettledPolls;
        } else if (n > 0) {
            last = n;
            unchanged = 0;
        }
        // A link that cannot be used any more has nothing more to give.
        if (settled || n >= expected_length || elapsed_ms >= recv_timeout_ || link.failed()) {
            received = clampToInt(n);
            return elapsed_ms >= recv_timeout_ ? Command_Timeout : Status_Ok;
        }
        if (stop_flag_)
            return Dcc_Stop;
    }
}
