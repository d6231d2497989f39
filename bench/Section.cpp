/*
 * Defines which measuring sections a run consists of and how each is named and started. plan lists
 * them in running order, arguments turns one into the command line of its own process, and label
 * gives its readable name. All three go by the section's name, which also decides what parameter
 * means, so a new kind of section has to be added in each of them.
 */
#include "Section.h"

// The last return serves tcp and also every name not matched before it.
QString Section::label() const
{
    if (name == QLatin1String("serial"))
        return QStringLiteral("serial line at %1 bit/s").arg(parameter);
    if (name == QLatin1String("links"))
        return QStringLiteral("%1 links polling").arg(parameter);
    if (name == QLatin1String("sim"))
        return QStringLiteral("simulation throughput");
    // The part after the last slash is the load without its contestant: nodered/steady on 64 links
    // reads "Node-RED at scale, steady load, 64 links". A load without a slash is taken whole.
    if (name == QLatin1String("gateway-scale"))
        return QStringLiteral("%1 at scale, %2 load, %3 links")
            .arg(QLatin1String(nodeRed() ? "Node-RED" : "gateway"), load.section(QLatin1Char('/'), -1)).arg(parameter);
    if (name == QLatin1String("waiting"))
        return QStringLiteral("links waiting, %1 reply wait").arg(QLatin1String(parameter == 0 ? "prescribed" : "length-driven"));
    if (name == QLatin1String("gateway"))
        return QStringLiteral("gateway, %1 reply wait").arg(QLatin1String(parameter == 0 ? "prescribed" : "length-driven"));
    return QStringLiteral("TCP on 127.0.0.1");
}

// The contestant's prefix on the load is split into two options here: nodered/steady on 64 links
// ends in --links 64 --load steady --contestant nodered. The names tcp and sim need no option
// beyond --section.
QStringList Section::arguments() const
{
    QStringList arguments{QStringLiteral("--section"), name};
    if (name == QLatin1String("serial"))
        arguments << QStringLiteral("--baud") << QString::number(parameter);
    else if (name == QLatin1String("links"))
        arguments << QStringLiteral("--links") << QString::number(parameter);
    else if (name == QLatin1String("gateway-scale"))
        arguments << QStringLiteral("--links") << QString::number(parameter) << QStringLiteral("--load")
                  << load.section(QLatin1Char('/'), -1) << QStringLiteral("--contestant")
                  << QLatin1String(nodeRed() ? "nodered" : "gateway");
    else if (name == QLatin1String("gateway") || name == QLatin1String("waiting"))
        arguments << QStringLiteral("--reply-wait") << QLatin1String(parameter == 0 ? "prescribed" : "length");
    return arguments;
}

// The braces fill name, parameter, timeout in milliseconds and load, in the order of the fields. A
// reduced plan has 16 sections, a full one 25.
QList<Section> Section::plan(bool quick)
{
    QList<Section> sections{{QStringLiteral("serial"), 9600, 240000, QString()}};
    if (!quick)
        sections << Section{QStringLiteral("serial"), 19200, 240000, QString()} << Section{QStringLiteral("serial"), 115200, 240000, QString()};
    sections << Section{QStringLiteral("tcp"), 0, 180000, QString()};
    QList<int> links{1, 8, 64};
    if (!quick)
        links << 256;
    for (int count : links)
        sections << Section{QStringLiteral("links"), count, 120000, QString()};
    sections << Section{QStringLiteral("sim"), 0, 180000, QString()};
    // The gateway with the prescribed reply wait (0) and the length-driven one (1).
    sections << Section{QStringLiteral("gateway"), 0, 180000, QString()} << Section{QStringLiteral("gateway"), 1, 180000, QString()};
    // The gateway at scale: saturated at every size, then the steady and the changes loads.
    // Node-RED beside it with the same loads ("nodered/" before the load's name).
    const QList<int> scale = quick ? QList<int>{64} : QList<int>{1, 8, 64, 256};
    // The empty prefix leaves the load's name bare, which nodeRed() reads as the gateway. Quick
    // shortens the saturated sizes alone; steady and changes run in both plans.
    for (const char *contestant : {"", "nodered/"}) {
        const QString prefix = QLatin1String(contestant);
        for (int count : scale)
            sections << Section{QStringLiteral("gateway-scale"), count, 300000, prefix + QStringLiteral("saturated")};
        sections << Section{QStringLiteral("gateway-scale"), 64, 300000, prefix + QStringLiteral("steady")}
                 << Section{QStringLiteral("gateway-scale"), 1, 300000, prefix + QStringLiteral("changes")};
    }
    // Links that wait for silent PLCs, with either reply wait.
    sections << Section{QStringLiteral("waiting"), 0, 120000, QString()} << Section{QStringLiteral("waiting"), 1, 120000, QString()};
    return sections;
}
