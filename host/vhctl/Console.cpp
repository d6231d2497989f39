#include "Console.h"

#include <QJsonDocument>

#include <cstdio>
#include <unistd.h>

void Console::write(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

void Console::out(const QString &text)
{
    write(text + QLatin1Char('\n'));
}

void Console::json(const QJsonObject &object)
{
    out(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

void Console::error(const QString &message)
{
    const QByteArray bytes = QStringLiteral("vhctl: %1\n").arg(message).toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

bool Console::outputIsTerminal()
{
    return isatty(STDOUT_FILENO) == 1;
}

bool Console::inputIsTerminal()
{
    return isatty(STDIN_FILENO) == 1;
}
