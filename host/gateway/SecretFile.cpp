/*
 * Reads a password from the start of a file after checking its permissions with stat().
 * readPassword() tests file type, mode, size and content in that order. The first failure ends it
 * with *error set; *password is written only on success.
 */
#include "SecretFile.h"

#include <QFile>

#include <sys/stat.h>

namespace {
constexpr qint64 kMaxPasswordFileBytes = 4096;

bool statFile(const QString &path, struct stat *info)
{
    return ::stat(QFile::encodeName(path).constData(), info) == 0;
}
} // namespace

bool SecretFile::readableByOthers(const QString &path)
{
    // A failed stat() gives false too, so false alone does not prove that the file exists.
    struct stat info = {};
    return statFile(path, &info) && (info.st_mode & S_IROTH) != 0;
}

QString SecretFile::modeText(const QString &path)
{
    struct stat info = {};
    if (!statFile(path, &info))
        return QStringLiteral("unknown");
    // The mask drops the file type bits: 0100644 becomes "0644".
    return QStringLiteral("%1").arg(info.st_mode & 07777, 4, 8, QLatin1Char('0'));
}

bool SecretFile::readPassword(const QString &path, QString *password, QString *error)
{
    struct stat info = {};
    // Checked before the open, which could block on a FIFO.
    if (!statFile(path, &info) || !S_ISREG(info.st_mode)) {
        *error = QStringLiteral("'%1' is not a file that can be read").arg(path);
        return false;
    }
    if (readableByOthers(path)) {
        *error = QStringLiteral("'%1' is readable by every user (mode %2); make it private: chmod 600 %1")
                     .arg(path, modeText(path));
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read '%1': %2").arg(path, file.errorString());
        return false;
    }
    // One byte past the limit tells a file of exactly 4096 bytes, which is accepted, from a larger
    // one.
    const QByteArray content = file.read(kMaxPasswordFileBytes + 1);
    if (content.size() > kMaxPasswordFileBytes) {
        *error = QStringLiteral("'%1' is larger than a password file (%2 bytes at most)").arg(path).arg(kMaxPasswordFileBytes);
        return false;
    }
    QByteArray line = content.left(content.indexOf('\n') < 0 ? content.size() : content.indexOf('\n'));
    // A CR LF line end is dropped whole; blanks stay part of the password.
    if (line.endsWith('\r'))
        line.chop(1);
    if (line.isEmpty()) {
        *error = QStringLiteral("'%1' holds no password on its first line").arg(path);
        return false;
    }
    if (line.contains('\0')) {
        *error = QStringLiteral("'%1' holds a NUL byte in its password").arg(path);
        return false;
    }
    *password = QString::fromUtf8(line);
    return true;
}
