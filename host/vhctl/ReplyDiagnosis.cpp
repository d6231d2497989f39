/*
 * Compares the last frame sent with the bytes that came back, and tells in words and JSON fields
 * why an exchange failed. ReplyDiagnosis::of() drops the statuses that are not about a reply,
 * fills the fields, and then picks the first clause that fits: time, length, echoed station and
 * command, error field, checksum. The helpers read fixed places in the frame; framed() guards
 * those readings of a reply, which may be cut short or garbled.
 */
#include "ReplyDiagnosis.h"

#include "DrvStatus.h"
#include "VigorVHCodec.h"

// The frame rules are the codec's; here only where a request's count field
// and a reply's error field sit, to tell the user what they hold.
namespace {
constexpr char kStx = VigorVHCodec::kStx;
constexpr char kEtx = VigorVHCodec::kEtx;
constexpr int kReplyFrameBytes = VigorVHCodec::kReplyFrameBytes;
constexpr int kErrorOffset = 5;
constexpr int kReadCountOffset = 9;

// The length the request's reply must have; 0 when the frame is not one the host knows.
int expectedLength(const QByteArray &request)
{
    if (request.size() < kReplyFrameBytes || request.at(0) != kStx)
        return 0;
    const QByteArray command = request.mid(3, 2);
    if (command == "61" || command == "70" || command == "71")
        return kReplyFrameBytes;
    // A read request needs at least two count digits ahead of its ETX and the two checksum digits;
    // a shorter one counts as unknown.
    if (command != "51" || request.size() < kReadCountOffset + 2 + 3)
        return 0;
    bool ok = false;
    // The count is hexadecimal and runs up to the last three bytes. Each data byte comes back as
    // two digits, so a count of "04" makes the reply 8 bytes longer than the bare reply frame.
    const int bytes = request.mid(kReadCountOffset, request.size() - 3 - kReadCountOffset).toInt(&ok, 16);
    return ok ? kReplyFrameBytes + 2 * bytes : 0;
}

bool framed(const QByteArray &reply)
{
    // The size is tested first, so that both positions lie inside the reply. This is about shape
    // only; the checksum may still be wrong.
    return reply.size() >= kReplyFrameBytes && reply.at(0) == kStx && reply.at(reply.size() - 3) == kEtx;
}

// The error field of a reply that is shaped as a frame, if it reports an error.
QByteArray plcError(const QByteArray &reply)
{
    // A reply without the shape of a frame gives the same empty result as one without an error, so
    // callers need only test for empty.
    if (!framed(reply))
        return QByteArray();
    const QByteArray field = reply.mid(kErrorOffset, 2);
    return field == "00" ? QByteArray() : field;
}

QString bytesText(const QByteArray &bytes)
{
    // The dots go into a copy, so the hex part keeps the true bytes: 02 30 31 becomes 02 30 31
    // (".01"). Both parts are filled in by one arg() call, which leaves a percent sign among the
    // bytes alone.
    QByteArray text = bytes;
    for (char &c : text) {
        if (quint8(c) < 0x20 || quint8(c) > 0x7E)
            c = '.';
    }
    return QStringLiteral("%1 (\"%2\")").arg(QString::fromLatin1(bytes.toHex(' ').toUpper()), QString::fromLatin1(text));
}

// What a framed reply names that its request did not: another station or command.
QString echoText(const QByteArray &request, const QByteArray &reply)
{
    // Empty also when the request is too short to hold a station and a command to compare with.
    if (!framed(reply) || request.size() < 5 || VigorVHCodec::echoes(request, reply))
        return QString();
    const QByteArray command = reply.mid(3, 2);
    return QStringLiteral("the reply names station %1 and command %2 where the request was for station %3 "
                          "and command %4")
        .arg(QString::fromLatin1(reply.mid(1, 2)), QString::fromLatin1(command),
             QString::fromLatin1(request.mid(1, 2)), QString::fromLatin1(request.mid(3, 2)));
}

QString checksumText(const QByteArray &reply)
{
    if (!framed(reply))
        return QStringLiteral("the reply is no frame (no STX at its start or no ETX before its checksum): %1")
            .arg(bytesText(reply));
    const quint8 sum = VigorVHCodec::checksum(reply.constData(), 1, int(reply.size()) - 2);
    // Padded to two capital digits, so that a sum of 10 reads 0A and can be set against the
    // reply's own two characters.
    return QStringLiteral("the reply's checksum is '%1' where its bytes add up to '%2'")
        .arg(QString::fromLatin1(reply.right(2)), QString::fromLatin1(QByteArray::number(sum, 16).toUpper().rightJustified(2, '0')));
}
} // namespace

ReplyDiagnosis ReplyDiagnosis::of(int status, const LinkMonitor::Exchange &exchange, int timeout_ms)
{
    ReplyDiagnosis d;
    // Only these are about what came back.
    const bool about_reply = status == Command_Timeout || status == Protocol_Invalid_Length
                             || status == Protocol_Invalid_Checksum || status == Protocol_Invalid_Device
                             || status == Protocol_Reply_Error;
    // With no frame sent there is no request to hold the reply against, and the result stays
    // empty.
    if (!about_reply || exchange.frames_sent == 0)
        return d;
    const QByteArray &reply = exchange.last_reply;
    const int expected = expectedLength(exchange.last_frame);
    const QByteArray error = plcError(reply);
    // The fields are filled before a clause is looked for, so they are there even when none fits
    // and the text stays empty.
    d.fields.insert(QStringLiteral("reply"), QString::fromLatin1(reply.toHex()).toUpper());
    d.fields.insert(QStringLiteral("reply_length"), int(reply.size()));
    if (expected > 0)
        d.fields.insert(QStringLiteral("expected_length"), expected);
    if (!error.isEmpty())
        d.fields.insert(QStringLiteral("plc_error"), QString::fromLatin1(error));
    const QString error_text = QStringLiteral("the PLC reported error %1").arg(QString::fromLatin1(error));
    QStringList parts;
    if (status == Command_Timeout && reply.isEmpty()) {
        parts << QStringLiteral("nothing came back within %1 ms (--timeout)").arg(timeout_ms);
    } else if (status == Command_Timeout) {
        const QString of = expected > 0 ? QStringLiteral(" of %1").arg(expected) : QString();
        // The bytes go in last: a %1 among them would otherwise be taken for a place by a later
        // arg().
        parts << QStringLiteral("%1%2 bytes came back within %3 ms: %4").arg(reply.size()).arg(of)
                     .arg(timeout_ms).arg(bytesText(reply));
    } else if (expected > 0 && reply.size() != expected) {
        // The length comes before error and checksum, because a reply cut short need not have its
        // ETX and checksum where they are looked for. An expected length of 0 means unknown and
        // skips this test.
        parts << QStringLiteral("the reply had %1 bytes where %2 were expected: %3").arg(reply.size()).arg(expected)
                     .arg(bytesText(reply));
    } else if (status == Protocol_Reply_Error && !echoText(exchange.last_frame, reply).isEmpty()) {
        parts << echoText(exchange.last_frame, reply);
    } else if (!error.isEmpty()) {
        parts << error_text;
    } else if (status == Protocol_Invalid_Checksum) {
        parts << checksumText(reply);
    }
    // A reply of the wrong length that also carries an error gets both clauses; when the error was
    // itself the clause picked, it is not said twice.
    if (!error.isEmpty() && !parts.isEmpty() && !parts.first().startsWith(error_text))
        parts << QStringLiteral("an error reply: %1").arg(error_text);
    d.text = parts.join(QLatin1String("; "));
    return d;
}
