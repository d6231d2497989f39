#ifndef LINKSETTINGS_H
#define LINKSETTINGS_H

#include <QString>

class DrvBase;
class DrvSerial;

// One link as a host opens it: where it goes (a TCP endpoint or a serial
// device with its framing), how long its connection may take, and the
// settings block that the driver copies from the link object when it is
// built on it. vhctl fills it from its options, the gateway from a link of
// its configuration.
struct LinkSettings
{
    enum Link { Simulation, Tcp, Serial };
    enum Parity { NoParity, EvenParity, OddParity };
    enum StopBits { OneStop, OneAndHalfStop, TwoStop };
    // The link parameter "reply_wait": the driver's default, or one of the two.
    enum ReplyWait { DriverReplyWait, PrescribedWait, LengthDrivenWait };

    // What each setting may be, in vhctl's options and the gateway's links alike.
    struct Limits
    {
        int lowest;
        int highest;
    };
    static constexpr Limits kRecvTimeoutMs{1, 600000};
    static constexpr Limits kRetries{0, 10};   // more only hides a link that is gone, for ever longer
    static constexpr Limits kSendDelayMs{0, 10000};
    static constexpr Limits kConnectTimeoutMs{100, 600000};
    static constexpr Limits kBaud{50, 4000000};

    // A framing setting that a serial port may refuse.
    enum SerialSetting { BaudSetting, DataBitsSetting, ParitySetting, StopBitsSetting };
    // How a tool names a setting the port refused, as its user wrote it:
    // vhctl "--baud 50", the gateway "serial.baud 50".
    using SettingWords = QString (*)(const LinkSettings &settings, SerialSetting setting);

    Link link = Simulation;
    QString host;               // TCP: a name or an address
    quint16 port = 0;
    QString serial_device;
    int baud = 9600;
    int data_bits = 8;
    Parity parity = NoParity;
    StopBits stop_bits = OneStop;
    bool framing_given = false; // a framing was given, not the default taken
    int connect_timeout = 3000; // ms for the TCP connection to come up
    int recv_timeout = -1;      // -1: keep the link's default
    int retry_count = -1;
    int send_delay = -1;
    ReplyWait reply_wait = DriverReplyWait;

    // "simulation", "tcp 127.0.0.1:5020" or "serial /dev/ttyUSB0 9600 8N1".
    QString describe() const;
    // Fills the settings block of a link object; unset values keep its defaults.
    void applyTo(DrvBase *settings, const QString &link_name) const;
    // "8N1", "7E1.5": data bits, parity letter, stop bits.
    QString framingText() const;
    // Opens port (named serial_device) and sets its framing; false, with the
    // port closed and the reason, when it cannot (also when it hangs up at once).
    // A refused setting is named in words.
    bool openSerialPort(DrvSerial *port, SettingWords words, QString *error) const;
    // The longest one request may take on this link: every try's send delay and reply wait.
    qint64 requestBudgetMs() const;

    static const char *replyWaitName(ReplyWait wait);
    static const char *stopBitsName(StopBits stop_bits);   // "1", "1.5", "2"
    // The setting in words of no tool: "baud rate 50", "5 data bits", "parity O", "1.5 stop bits".
    static QString plainWords(const LinkSettings &settings, SerialSetting setting);
};

#endif // LINKSETTINGS_H
