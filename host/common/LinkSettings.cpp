/*
 * Turns one link's settings into text for messages, the driver's settings block, an opened serial
 * port and the time budget of a request. Timeout, retry count and send delay use a negative number
 * for unset, which applyTo() and requestBudgetMs() read the same way, so the budget follows what
 * the driver is given. openSerialPort() opens the port, sets its framing and then looks for a
 * hang-up, in that order.
 */
#include "LinkSettings.h"

#include <poll.h>

#include "DrvBase.h"
#include "DrvSerial.h"

namespace {
QSerialPort::Parity parityOf(LinkSettings::Parity parity)
{
    switch (parity) {
    case LinkSettings::EvenParity: return QSerialPort::EvenParity;
    case LinkSettings::OddParity: return QSerialPort::OddParity;
    default: return QSerialPort::NoParity;
    }
}

QSerialPort::StopBits stopBitsOf(LinkSettings::StopBits stop_bits)
{
    switch (stop_bits) {
    case LinkSettings::OneAndHalfStop: return QSerialPort::OneAndHalfStop;
    case LinkSettings::TwoStop: return QSerialPort::TwoStop;
    default: return QSerialPort::OneStop;
    }
}

QChar parityLetter(LinkSettings::Parity parity)
{
    return QLatin1Char(parity == LinkSettings::EvenParity ? 'E' : parity == LinkSettings::OddParity ? 'O' : 'N');
}

// Sets the framing on the open port; false with the setting the port refused.
bool setFraming(const LinkSettings &settings, DrvSerial *port, LinkSettings::SettingWords words, QString *refused)
{
    // The first refusal ends the chain, so refused names a single setting and the port's
    // errorString() still belongs to it when openSerialPort() adds it to the message.
    if (!port->setBaudRate(settings.baud))
        *refused = words(settings, LinkSettings::BaudSetting);
    else if (!port->setDataBits(QSerialPort::DataBits(settings.data_bits)))
        *refused = words(settings, LinkSettings::DataBitsSetting);
    else if (!port->setParity(parityOf(settings.parity)))
        *refused = words(settings, LinkSettings::ParitySetting);
    else if (!port->setStopBits(stopBitsOf(settings.stop_bits)))
        *refused = words(settings, LinkSettings::StopBitsSetting);
    else if (!port->setFlowControl(QSerialPort::NoFlowControl))
        *refused = QStringLiteral("no flow control");   // no tool has a setting for it
    else
        return true;
    return false;
}
} // namespace

const char *LinkSettings::stopBitsName(StopBits stop_bits)
{
    return stop_bits == OneAndHalfStop ? "1.5" : stop_bits == TwoStop ? "2" : "1";
}

QString LinkSettings::plainWords(const LinkSettings &settings, SerialSetting setting)
{
    switch (setting) {
    case BaudSetting: return QStringLiteral("baud rate %1").arg(settings.baud);
    case DataBitsSetting: return QStringLiteral("%1 data bits").arg(settings.data_bits);
    case ParitySetting: return QStringLiteral("parity %1").arg(parityLetter(settings.parity));
    default: return QStringLiteral("%1 stop bits").arg(QLatin1String(stopBitsName(settings.stop_bits)));
    }
}

QString LinkSettings::framingText() const
{
    return QStringLiteral("%1%2%3").arg(data_bits).arg(parityLetter(parity)).arg(QLatin1String(stopBitsName(stop_bits)));
}

const char *LinkSettings::replyWaitName(ReplyWait wait)
{
    return wait == LengthDrivenWait ? "length" : wait == PrescribedWait ? "prescribed" : "";
}

QString LinkSettings::describe() const
{
    switch (link) {
    case Tcp:
        return QStringLiteral("tcp %1:%2").arg(host).arg(port);
    case Serial:
        return QStringLiteral("serial %1 %2 %3").arg(serial_device).arg(baud).arg(framingText());
    default:
        return QStringLiteral("simulation");
    }
}

void LinkSettings::applyTo(DrvBase *settings, const QString &link_name) const
{
    settings->link_name = link_name;
    // Zero is a value of its own here and only a negative one means unset: a retry_count of 0
    // turns retries off rather than keeping the default.
    if (recv_timeout >= 0)
        settings->recv_timeout = recv_timeout;
    if (retry_count >= 0)
        settings->retry_count = retry_count;
    if (send_delay >= 0)
        settings->send_delay = send_delay;
    // DriverReplyWait has no name (replyWaitName() gives an empty string), so the parameter is
    // left out instead of being inserted empty.
    if (reply_wait != DriverReplyWait)
        settings->params.insert(QStringLiteral("reply_wait"), QLatin1String(replyWaitName(reply_wait)));
}

bool LinkSettings::openSerialPort(DrvSerial *port, SettingWords words, QString *error) const
{
    if (!port->open(QIODevice::ReadWrite)) {
        *error = QStringLiteral("cannot open serial device %1: %2").arg(serial_device, port->errorString());
        return false;
    }
    QString refused;
    // The framing is set after opening because QSerialPort only stores settings while it is
    // closed; a refusal by the device shows once it is open.
    if (!setFraming(*this, port, words, &refused)) {
        *error = QStringLiteral("serial device %1 does not accept %2: %3")
                     .arg(serial_device, refused, port->errorString());
        // Closing comes after the message is built, since QIODevice::close() resets the error
        // string.
        port->close();
        return false;
    }
    // A pseudo-terminal whose far end is gone still opens, and hangs up at once.
    pollfd entry{int(port->handle()), POLLIN, 0};
    // The zero timeout makes this a look, not a wait. poll() reports the three failure flags
    // although only POLLIN was asked for, and received bytes alone (POLLIN) do not count as a
    // failure.
    if (::poll(&entry, 1, 0) > 0 && (entry.revents & (POLLHUP | POLLERR | POLLNVAL))) {
        *error = QStringLiteral("cannot open serial device %1: it hangs up (its far end is closed)").arg(serial_device);
        port->close();
        return false;
    }
    return true;
}

qint64 LinkSettings::requestBudgetMs() const
{
    const DrvBase defaults;
    const qint64 wait_ms = recv_timeout >= 0 ? recv_timeout : defaults.recv_timeout;
    const qint64 delay_ms = send_delay >= 0 ? send_delay : defaults.send_delay;
    // Retries come on top of the first try. With a timeout of 1000, a delay of 50 and 2 retries,
    // the budget is 3 * 1050 = 3150 ms.
    const qint64 tries = 1 + (retry_count >= 0 ? retry_count : defaults.retry_count);
    return tries * (wait_ms + delay_ms);
}
