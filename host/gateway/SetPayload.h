#ifndef SETPAYLOAD_H
#define SETPAYLOAD_H

#include <QByteArray>
#include <QString>

#include <vector>

// The value of a set message, read from an untrusted payload: a JSON value
// (a number, true or false, a string, or an object {"value": ...} holding one
// of those) or plain text ("42", "0x1234", "3.5"); or a JSON array of such
// scalars (also as {"value": [...]}), for a tag of several elements.
// Nothing else is accepted.
struct SetValue
{
    enum Kind { Number, Flag, Text, List };

    Kind kind = Text;
    bool flag = false;
    QString text;                  // a number as it was written, or the text
    std::vector<SetValue> items;   // a List's, none of them a List

    static constexpr int kMaxPayloadBytes = 256;

    // False with the reason when the payload is none of the accepted forms
    // or longer than max_bytes.
    static bool parse(const QByteArray &payload, SetValue *value, QString *error, int max_bytes = kMaxPayloadBytes);
};

#endif // SETPAYLOAD_H
