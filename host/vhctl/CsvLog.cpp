/*
 * Turns one answered or failed request into CSV rows on standard output. values() writes the
 * header before the first row of the process, then one row per requested value; row() quotes each
 * field through field() and hands the joined line to Console.
 */
#include "CsvLog.h"

#include <QStringList>

#include "Console.h"
#include "DrvStatus.h"
#include "StatusText.h"

namespace {
// One flag for the whole process, so several ranges and repeated polls share a single header.
bool g_header_written = false;

QString field(const QString &text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n'))
        && !text.contains(QLatin1Char('\r')))
        return text;
    // Quotes inside are doubled before the outer pair is added: a"b becomes "a""b".
    QString quoted = text;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

void row(const QStringList &fields)
{
    QStringList quoted;
    for (const QString &f : fields)
        quoted << field(f);
    Console::out(quoted.join(QLatin1Char(',')));
}
} // namespace

void CsvLog::values(const AccessItem &item, int cycle, const QString &time, int status, const QByteArray &data)
{
    if (!g_header_written) {
        row({QStringLiteral("time"), QStringLiteral("cycle"), QStringLiteral("name"), QStringLiteral("station"),
             QStringLiteral("device"), QStringLiteral("number"), QStringLiteral("format"), QStringLiteral("value"),
             QStringLiteral("status")});
        g_header_written = true;
    }
    const bool ok = status == Status_Ok;
    const int received = item.codec.valueCount(data);
    for (int i = 0; i < item.value_count; ++i) {
        // Widened before the multiplication. With two elements per value starting at 100, the
        // values are numbered 100, 102, 104.
        const qint64 number = qint64(item.range.number) + qint64(i) * item.elementsPerValue();
        // A short answer still gives value_count rows; those past what was received have an empty
        // value.
        row({time, cycle > 0 ? QString::number(cycle) : QString(), item.label(i), QString::number(item.station),
             item.range.device->nameString(), QString::number(number), item.codec.formatName(),
             ok && i < received ? item.codec.text(data, i) : QString(), StatusText::name(status)});
    }
}
