#ifndef CONFIGISSUES_H
#define CONFIGISSUES_H

#include <QString>
#include <QStringList>

// The mistakes found in a YAML file (a configuration, a tag file), one line
// each in the form "FILE:LINE: key 'KEY': what is wrong" (KEY the key's path,
// "links[0].tags[2].poll_ms"), and the warnings, which do not stop it.
class ConfigIssues
{
public:
    explicit ConfigIssues(const QString &file) : file_(file) {}

    // line counts from 1; 0 when the file as a whole is meant.
    void error(int line, const QString &key, const QString &message);
    void warning(int line, const QString &key, const QString &message);

    bool hasErrors() const { return !errors_.isEmpty(); }
    const QStringList &errors() const { return errors_; }
    const QStringList &warnings() const { return warnings_; }
    const QString &file() const { return file_; }

private:
    QString format(int line, const QString &key, const QString &message) const;

    QString file_;
    QStringList errors_;
    QStringList warnings_;
};

#endif // CONFIGISSUES_H
