#include "Section.h"

QString Section::label() const
{
    if (name == QLatin1String("serial"))
        return QStringLiteral("serial line at %1 bit/s").arg(parameter);
    if (name == QLatin1String("links"))
        return QStringLiteral("%1 links polling").arg(parameter);
    if (name == QLatin1String("sim"))
        return QStringLiteral("simulation throughput");
    if (name == QLatin1String("gateway"))
        return QStringLiteral("gateway, %1 reply wait").arg(QLatin1String(parameter == 0 ? "prescribed" : "length-driven"));
    return QStringLiteral("TCP on 127.0.0.1");
}

QStringList Section::arguments() const
{
    QStringList arguments{QStringLiteral("--section"), name};
    if (name == QLatin1String("serial"))
        arguments << QStringLiteral("--baud") << QString::number(parameter);
    else if (name == QLatin1String("links"))
        arguments << QStringLiteral("--links") << QString::number(parameter);
    else if (name == QLatin1String("gateway"))
        arguments << QStringLiteral("--reply-wait") << QLatin1String(parameter == 0 ? "prescribed" : "length");
    return arguments;
}

QList<Section> Section::plan(bool quick)
{
    QList<Section> sections{{QStringLiteral("serial"), 9600, 240000}};
    if (!quick)
        sections << Section{QStringLiteral("serial"), 19200, 240000} << Section{QStringLiteral("serial"), 115200, 240000};
    sections << Section{QStringLiteral("tcp"), 0, 180000};
    QList<int> links{1, 8, 64};
    if (!quick)
        links << 256;
    for (int count : links)
        sections << Section{QStringLiteral("links"), count, 120000};
    sections << Section{QStringLiteral("sim"), 0, 180000};
    // The gateway with the prescribed reply wait (0) and the length-driven one (1).
    sections << Section{QStringLiteral("gateway"), 0, 180000} << Section{QStringLiteral("gateway"), 1, 180000};
    return sections;
}
