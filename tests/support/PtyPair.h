#ifndef PTYPAIR_H
#define PTYPAIR_H

#include <QByteArray>
#include <QString>

// A pseudo-terminal pair in raw mode: a driver opens devicePath() as its
// serial port, the test talks through the master side.
class PtyPair
{
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    bool isValid() const { return master_ >= 0; }
    QString devicePath() const { return path_; }
    int masterFd() const { return master_; }

    // Writes all bytes to the master side.
    bool write(const QByteArray &bytes);
    // Reads what arrives on the master side until at least min_bytes are in
    // or timeout_ms passed.
    QByteArray read(int min_bytes, int timeout_ms);
    // Closes the far end (the master side) as an unplugged cable would.
    void closeMaster();

private:
    int master_ = -1;
    int slave_keep_ = -1;   // keeps the slave side configured while no one has it open
    QString path_;
};

#endif // PTYPAIR_H
