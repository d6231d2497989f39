// gateway-config-man VERSION EXAMPLE PAGE: writes the manual page
// vigorvh-gateway(5), the reference of the configuration file, into PAGE,
// from the reader's own table of keys; EXAMPLE, a configuration file, is
// shown in it as it stands.
#include <QFile>
#include <QString>
#include <QStringList>

#include <cstdio>

#include "ConfigKeys.h"

namespace {
// TEXT as troff text: backslashes escaped, minus signs where options or
// signs begin, no line taken for a request.
QString escaped(QString text)
{
    // Backslashes have to go first: the replacements below put in backslashes of their own, which
    // would otherwise be escaped a second time. A text a\b comes out as a\eb, which troff prints
    // with one backslash.
    text.replace(QLatin1Char('\\'), QLatin1String("\\e"));
    // The double minus is handled before the single one. " --check" becomes " \-\-check" here, and
    // the next replacement then leaves it alone, because a backslash now follows the space.
    text.replace(QLatin1String("--"), QLatin1String("\\-\\-"));
    text.replace(QLatin1String(" -"), QLatin1String(" \\-"));
    // Only the start of the whole text is looked at, so a caller with several lines must pass them
    // one by one. The \& put in front prints nothing; it only keeps the dot or quote from standing
    // first.
    if (text.startsWith(QLatin1Char('.')) || text.startsWith(QLatin1Char('\'')))
        text.prepend(QLatin1String("\\&"));
    return text;
}

// Gives the title of a section of the key table. What is not listed falls through to the title of
// the tags, so a section added to the table needs an entry here too.
QString heading(const QString &section)
{
    static const struct
    {
        const char *section;
        const char *heading;
    } kHeadings[] = {
        {"", "KEYS AT THE TOP"},
        {"broker", "THE BROKER (broker)"},
        {"broker.tls", "TLS (broker.tls)"},
        {"links[]", "EACH LINK (links[])"},
        {"links[].serial", "A SERIAL LINE (links[].serial)"},
        {"http", "THE HTTP CONSOLE (http)"},
        {"sparkplug", "SPARKPLUG B (sparkplug)"},
        {"homeassistant", "HOME ASSISTANT DISCOVERY (homeassistant)"},
        {"store", "THE STORE OF CHANGES (store)"},
    };
    for (const auto &entry : kHeadings) {
        if (section == QLatin1String(entry.section))
            return QLatin1String(entry.heading);
    }
    return QStringLiteral("EACH TAG (links[].tags[])");
}

void put(QString *page, const QString &line)
{
    *page += line + QLatin1Char('\n');
}
} // namespace

int main(int argc, char *argv[])
{
    // The count includes the program's own name. Wrong usage exits with 2, a file that cannot be
    // read or written with 1, so a build can tell them apart.
    if (argc != 4) {
        std::fprintf(stderr, "usage: gateway-config-man VERSION EXAMPLE PAGE\n");
        return 2;
    }
    // The example is opened before anything is written, so if it cannot be read, a PAGE from an
    // earlier run stays as it was.
    QFile example(QString::fromLocal8Bit(argv[2]));
    if (!example.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "gateway-config-man: cannot read %s\n", argv[2]);
        return 1;
    }
    QString page;
    // The empty third argument of .TH is the place of the date.
    put(&page, QStringLiteral(".TH VIGORVH\\-GATEWAY 5 \"\" \"VigorVH %1\" \"File Formats\"").arg(QLatin1String(argv[1])));
    put(&page, QStringLiteral(".SH NAME"));
    put(&page, QStringLiteral("vigorvh-gateway \\- the configuration file of the VigorVH MQTT gateway"));
    put(&page, QStringLiteral(".SH SYNOPSIS"));
    put(&page, QStringLiteral(".I /etc/vigorvh/gateway.yaml"));
    put(&page, QStringLiteral(".SH DESCRIPTION"));
    put(&page, escaped(QStringLiteral(
        "vigorvh-gateway(1) reads one YAML file: a mapping of the keys below, with the broker, the links "
        "and their tags. Unknown keys and keys given twice are mistakes; every mistake is one line "
        "FILE:LINE: KEY: what is wrong, and the gateway starts only with none. "
        "vigorvh-gateway --check FILE checks a file without connecting anywhere.")));
    put(&page, QStringLiteral(".PP"));
    put(&page, escaped(QStringLiteral(
        "Names of links and tags, and each level of the topic prefix, become topic levels: they may not hold "
        "/, +, # or control characters, may not be empty or start with $, and have at most 100 characters.")));
    // The outer loop sets the order of the sections, and the inner one goes through the whole
    // table for each of them, so the keys of a section keep the table's order.
    for (const QString &section : ConfigKeys::sections()) {
        put(&page, QStringLiteral(".SH \"%1\"").arg(heading(section)));
        for (const ConfigKey &key : ConfigKeys::all()) {
            if (section != QLatin1String(key.section))
                continue;
            // Keys at the top stand alone, such as topic_prefix; others get their section in
            // front, so "broker" and "host" give broker.host.
            const QString path = section.isEmpty() ? QLatin1String(key.name)
                                                   : section + QLatin1Char('.') + QLatin1String(key.name);
            put(&page, QStringLiteral(".TP"));
            put(&page, QStringLiteral(".B %1").arg(escaped(path)));
            // "required" in the table is a mark and not a default, so it becomes a sentence of its
            // own; a value of 8883 would read "Default: 8883."
            const QString value = QLatin1String(key.value);
            put(&page, escaped(QStringLiteral("%1 %2").arg(QLatin1String(key.meaning),
                                                           value == QLatin1String("required") ? QStringLiteral("Required.")
                                                               : QStringLiteral("Default: %1.").arg(value))));
        }
    }
    put(&page, QStringLiteral(".SH EXAMPLE"));
    put(&page, QStringLiteral(".nf"));
    // Each line is escaped on its own, because a dot or quote that begins any one of them would be
    // taken for a request, even between .nf and .fi.
    for (const QString &line : QString::fromUtf8(example.readAll()).split(QLatin1Char('\n'))) {
        // Blank lines at the head of the example are dropped: until a line has been put, the page
        // still ends with the .nf request. Blank lines further down are kept.
        if (!line.isEmpty() || !page.endsWith(QLatin1String(".nf\n")))
            put(&page, escaped(line));
    }
    put(&page, QStringLiteral(".fi"));
    put(&page, QStringLiteral(".SH FILES"));
    put(&page, QStringLiteral(".TP"));
    put(&page, QStringLiteral(".I /etc/vigorvh/gateway.yaml"));
    put(&page, QStringLiteral("the configuration the service vigorvh-gateway.service runs with"));
    put(&page, QStringLiteral(".TP"));
    put(&page, QStringLiteral(".I /etc/vigorvh/gateway.env"));
    put(&page, escaped(QStringLiteral("VIGORVH_MQTT_PASSWORD=... for the service (mode 0600), if the broker wants a password")));
    put(&page, QStringLiteral(".SH \"SEE ALSO\""));
    put(&page, QStringLiteral(".BR vigorvh-gateway (1),"));
    put(&page, QStringLiteral(".BR vhctl (1)"));
    // The output is opened only now that the page is complete. The flush belongs to the check,
    // since QFile buffers what is written and a full disk may not show before then.
    QFile out(QString::fromLocal8Bit(argv[3]));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(page.toUtf8()) < 0 || !out.flush()) {
        std::fprintf(stderr, "gateway-config-man: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
