#ifndef BENCH_SECTION_H
#define BENCH_SECTION_H

#include <QString>
#include <QStringList>

// One measuring section, run in a process of its own so that no section
// inherits another's threads, memory or stray bytes.
struct Section
{
    QString name;        // serial, tcp, links, sim, gateway, gateway-scale, waiting
    int parameter = 0;   // bit/s of serial, number of links of links, 1 for the length-driven wait of gateway and waiting
    int timeout_ms = 0;
    QString load;        // gateway-scale: saturated, steady or changes, "nodered/" before it for Node-RED (parameter: links)

    bool nodeRed() const { return load.startsWith(QLatin1String("nodered/")); }

    QString label() const;
    // The arguments that make vigorvh-bench run this section.
    QStringList arguments() const;

    // The sections of a full run, or of the reduced one.
    static QList<Section> plan(bool quick);
};

#endif // BENCH_SECTION_H
