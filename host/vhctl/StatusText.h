#ifndef STATUSTEXT_H
#define STATUSTEXT_H

#include <QString>

namespace StatusText {

// The code's constant name, or "unknown status" for a value that is none.
QString name(int status);
// "Command_Timeout (0x400A0000)"
QString label(int status);
// What the code means to someone at the PLC, in a few words.
QString meaning(int status);

} // namespace StatusText

#endif // STATUSTEXT_H
