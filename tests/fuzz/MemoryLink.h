#ifndef MEMORYLINK_H
#define MEMORYLINK_H

#include <QByteArray>
#include <QIODevice>
#include <QList>

// A byte-stream link held in memory, for fuzzing the transaction: the far
// end's bytes are a script of pieces, and each look at the byte count lets
// the next piece arrive, so that a reply comes split anywhere and any length,
// early (as stale input) or late. Written bytes are kept, and so are the bytes
// the driver read after its last write.
class MemoryLink : public QIODevice
{
public:
    MemoryLink();

    void setScript(const QList<QByteArray> &pieces);
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;

    QByteArray written() const { return written_; }
    // Each write, in order: the frames the driver sent.
    QList<QByteArray> frames() const { return frames_; }
    // Everything read since the last write: the reply as the driver took it.
    QByteArray readSinceWrite() const { return read_since_write_; }
    // The frame of the last write.
    QByteArray lastFrame() const { return last_frame_; }

protected:
    qint64 readData(char *data, qint64 max_size) override;
    qint64 writeData(const char *data, qint64 size) override;

private:
    mutable QList<QByteArray> script_;
    mutable QByteArray arrived_;
    QByteArray written_;
    QList<QByteArray> frames_;
    QByteArray last_frame_;
    QByteArray read_since_write_;
};

#endif // MEMORYLINK_H
