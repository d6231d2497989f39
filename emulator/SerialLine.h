#ifndef EMULATOR_SERIALLINE_H
#define EMULATOR_SERIALLINE_H

#include <QString>

class LineSettings;

// The emulator's end of a serial line: the master side of a pseudo-terminal
// pair it creates (a driver opens path()), or a serial device it opens.
class SerialLine
{
public:
    SerialLine() = default;
    ~SerialLine();
    SerialLine(const SerialLine &) = delete;
    SerialLine &operator=(const SerialLine &) = delete;

    bool createPty(const LineSettings &line, QString *error);
    bool openDevice(const QString &path, const LineSettings &line, QString *error);

    // The path a driver opens: the pseudo-terminal's slave side, or the device.
    QString path() const { return path_; }
    // Hands the descriptor to its new owner.
    int takeFd();

private:
    static bool configure(int fd, const LineSettings &line, bool set_speed, QString *error);

    int fd_ = -1;
    int slave_keep_ = -1;   // keeps the slave side configured and open while no driver has it
    QString path_;
};

#endif // EMULATOR_SERIALLINE_H
