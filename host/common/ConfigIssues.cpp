#include "ConfigIssues.h"

void ConfigIssues::error(int line, const QString &key, const QString &message)
{
    errors_ << format(line, key, message);
}

void ConfigIssues::warning(int line, const QString &key, const QString &message)
{
    warnings_ << format(line, key, message);
}

QString ConfigIssues::format(int line, const QString &key, const QString &message) const
{
    QString text = file_;
    if (line > 0)
        text += QLatin1Char(':') + QString::number(line);
    text += QLatin1String(": ");
    if (!key.isEmpty())
        text += QStringLiteral("key '%1': ").arg(key);
    return text + message;
}
