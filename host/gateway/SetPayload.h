#ifndef SETPAYLOAD_H
#define SETPAYLOAD_H

#include <QByteArray>
#include <QString>

// The value of a set message, read from an untrusted payload: a JSON value
// (a number, true or false, a string, or an object {"value": ...} holding one
// of those) or plain text ("42", "0x1234", "3.5"). Nothing else is accepted.
struct SetValue
{
    enum Kind { Number, Flag, Text };

    Kind kind = Text;
    bool flag = false;
    QString text;   // a number as it was written, or the text

    static constexpr int kMaxPayloadBytes = 256;

    // False with the reason when the payload is none of the accepted forms.
    static bool parse(const QByteArray &payload, SetValue *value, QString *error);
};

#endif // SETPAYLOAD_H
