#ifndef SECRETFILE_H
#define SECRETFILE_H

#include <QString>

// Files that hold secrets (the broker password, a private key, or a
// configuration with an inline password) must not be readable by every
// user of the machine.
namespace SecretFile {

// True when the file's permissions let every user read it.
bool readableByOthers(const QString &path);
// "0644", for messages.
QString modeText(const QString &path);

// The password: the first line of the file, without its line end. False
// with the reason when the file cannot be read, is too large, is readable
// by others or holds no password.
bool readPassword(const QString &path, QString *password, QString *error);

} // namespace SecretFile

#endif // SECRETFILE_H
