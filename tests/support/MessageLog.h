#ifndef MESSAGELOG_H
#define MESSAGELOG_H

#include <QStringList>
#include <QtGlobal>

// Records every Qt message (text only) while it lives, from any thread, and
// restores the previous handler when it goes. Messages are not passed on.
class MessageLog
{
public:
    MessageLog();
    ~MessageLog();
    MessageLog(const MessageLog &) = delete;
    MessageLog &operator=(const MessageLog &) = delete;

    QStringList messages() const;
    int count(const QString &text) const { return messages().count(text); }
    void clear();

private:
    QtMessageHandler previous_;
};

#endif // MESSAGELOG_H
