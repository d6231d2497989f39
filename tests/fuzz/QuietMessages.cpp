#include <QtGlobal>

#include "FuzzTarget.h"

namespace {
void dropMessage(QtMsgType, const QMessageLogContext &, const QString &)
{
}
} // namespace

void silenceQtMessages()
{
    qInstallMessageHandler(dropMessage);
}
