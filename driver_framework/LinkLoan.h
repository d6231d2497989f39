#ifndef LINKLOAN_H
#define LINKLOAN_H

class QObject;
class QThread;
class RequestGate;

// The link, brought for one request into the thread that runs it.
//
// Qt sockets and serial ports may be used only in the thread they live in,
// and a host may keep its link in its own thread while the driver works in
// another. So a request that finds the link elsewhere has the link's thread
// move it here, for the length of the request, and sends it home at the end:
// at rest the link lives where the host put it. When the link's thread cannot
// hand it over within the budget, the loan fails with one warning that says why.
class LinkLoan
{
public:
    LinkLoan(QObject *link, RequestGate &gate, int budget_ms);
    ~LinkLoan();
    LinkLoan(const LinkLoan &) = delete;
    LinkLoan &operator=(const LinkLoan &) = delete;

    // The link lives in the calling thread and may be used.
    bool isHere() const { return here_; }

private:
    bool borrow(RequestGate &gate, int budget_ms);

    QObject *link_;
    QThread *home_;   // where the host keeps the link; it outlives the request
    bool here_ = false;
    bool borrowed_ = false;
};

#endif // LINKLOAN_H
