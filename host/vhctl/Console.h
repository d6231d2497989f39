#ifndef CONSOLE_H
#define CONSOLE_H

#include <QJsonObject>
#include <QString>

// Standard output and standard error of vhctl, written as UTF-8 and flushed
// line by line so that a watching program sees each line when it happens.
namespace Console {

void out(const QString &text);          // text and a newline on standard output
void write(const QString &text);        // text as it is, no newline
void json(const QJsonObject &object);   // one compact JSON object on its own line
void error(const QString &message);     // "vhctl: message" on standard error
bool outputIsTerminal();
bool inputIsTerminal();
// Standard output can take no more (the reader of its pipe has gone): a write
// failed, or the descriptor reports it without a write. Nothing more is
// written to it then.
bool outputClosed();

} // namespace Console

#endif // CONSOLE_H
