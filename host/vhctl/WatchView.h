#ifndef WATCHVIEW_H
#define WATCHVIEW_H

#include <QByteArray>
#include <QString>

#include "Command.h"

// The table that watch keeps up to date: redrawn in place on a terminal,
// one block per poll otherwise (or one JSON object per poll).
class WatchView
{
public:
    explicit WatchView(const Command &command);

    void start();
    void show(int cycle, int status, const QByteArray &data);

private:
    void draw(const QStringList &lines);

    const Command &command_;
    bool in_place_;
    int drawn_lines_ = 0;
    QByteArray last_good_;
    QString last_good_time_;
    int last_good_cycle_ = 0;
};

#endif // WATCHVIEW_H
