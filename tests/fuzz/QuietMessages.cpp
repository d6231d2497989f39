/*
 * Mutes Qt logging for the whole process: a filter rule disables the driver's categories and an
 * empty handler swallows the rest.
 */
#include <QLoggingCategory>
#include <QtGlobal>

#include "FuzzTarget.h"

namespace {
void dropMessage(QtMsgType, const QMessageLogContext &, const QString &)
{
}
} // namespace

void silenceQtMessages()
{
    QLoggingCategory::setFilterRules(QStringLiteral("vigorvh.*=false"));
    qInstallMessageHandler(dropMessage);
}
