// The shared conversion toolkit: byte orders, values to and from wire form,
// numbers to and from text, each with the inputs it must refuse.
#include <QtTest>

#include <climits>
#include <cstring>

#include "DataConvert.h"
#include "DrvStatus.h"
#include "MessageLog.h"

// QtTest runs each slot whose name ends in _data first, to fill a table, and then calls the slot
// of the same name without the suffix once per row. A test fetches its columns by name and type,
// so a renamed or retyped column has to change in both slots.
class TestDataConvert : public QObject
{
    Q_OBJECT

private slots:
    void hostOrder();
    void byteOrders_data();
    void byteOrders();
    void appendSingle_data();
    void appendSingle();
    void appendValuesForms_data();
    void appendValuesForms();
    void composeToWire_data();
    void composeToWire();
    void bytesToNumber_data();
    void bytesToNumber();
    void composeFromWire_data();
    void composeFromWire();
    void groupBytesForms_data();
    void groupBytesForms();
    void nullPointers();
    void textToNumber_data();
    void textToNumber();
    void numberToText_data();
    void numberToText();
    void rebase_data();
    void rebase();
};

namespace {
// Both composeDataArray overloads log this same text, so one constant serves the tests of either
// direction.
const char kInvalid[] = "composeDataArray: Invalid parameter!";
// Put into the output before a call that should append, so that a function which overwrites or
// clears its target is caught.
const char kPrefix[] = "pre";

// The bytes of values as the host holds them in memory.
template <typename T>
QByteArray native(std::initializer_list<T> values)
{
    // On a little-endian host 0x1234 becomes the bytes 34 12. Rows built this way describe the
    // number, while rows written as plain bytes describe the memory itself.
    QByteArray bytes;
    for (T v : values)
        bytes.append(reinterpret_cast<const char *>(&v), int(sizeof v));
    return bytes;
}

// The one message expected (none for an empty text) must be all that was logged.
void checkMessages(const MessageLog &log, const QString &expected)
{
    // The whole list is compared, so an extra or repeated message fails as well as a missing one.
    // A failing QCOMPARE returns only from this helper, not from the test that called it, which is
    // why callers leave it to their last step.
    const QStringList wanted = expected.isEmpty() ? QStringList() : QStringList(expected);
    QCOMPARE(log.messages(), wanted);
}
} // namespace

void TestDataConvert::hostOrder()
{
    // The first byte in memory of a 16-bit 1 is 1 only on a little-endian machine. Many expected
    // values further down rely on that layout, so this test also guards the tables.
    const quint16 one = 1;
    unsigned char first;
    std::memcpy(&first, &one, 1);
    QCOMPARE(hostByteOrder(), 1);
    QCOMPARE(int(first), 1);   // the code matches the machine the tests run on
}

void TestDataConvert::byteOrders_data()
{
    QTest::addColumn<bool>("wide");
    QTest::addColumn<uint>("value");
    QTest::addColumn<int>("order");
    QTest::addColumn<uint>("expected");
    // Order 1 names the host's own little-endian order and returns the value as it is; order 0
    // swaps, so 0x1234 becomes 0x3412. The rows with 2 and -1 show that other codes swap as well.
    QTest::newRow("16 order 0") << false << 0x1234u << 0 << 0x3412u;
    QTest::newRow("16 order 1") << false << 0x1234u << 1 << 0x1234u;
    QTest::newRow("16 order 2") << false << 0xFF00u << 2 << 0x00FFu;
    QTest::newRow("16 order -1") << false << 0x1234u << -1 << 0x3412u;
    QTest::newRow("32 order 2") << true << 0x12345678u << 2 << 0x78563412u;
    // The top byte is 0xFF so that a shift which carried the sign along would spoil the result: FF
    // 00 00 01 must turn into exactly 01 00 00 FF.
    QTest::newRow("32 order 0") << true << 0xFF000001u << 0 << 0x010000FFu;
    QTest::newRow("32 order 1") << true << 0x12345678u << 1 << 0x12345678u;
}

void TestDataConvert::byteOrders()
{
    QFETCH(bool, wide);
    QFETCH(uint, value);
    QFETCH(int, order);
    QFETCH(uint, expected);
    // The 16-bit result is widened to uint because QCOMPARE wants both sides to have the same
    // type.
    if (wide)
        QCOMPARE(byteOrder32(value, order), expected);
    else
        QCOMPARE(uint(byteOrder16(static_cast<unsigned short>(value), order)), expected);
}

void TestDataConvert::appendSingle_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<uint>("value");
    QTest::addColumn<bool>("littleEndian");
    QTest::addColumn<bool>("hex");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("byte hex") << 1 << 0x3Cu << false << true << QByteArray("3C");
    QTest::newRow("byte raw") << 1 << 0x3Cu << false << false << QByteArray("\x3C");
    // 0xF0 is negative where char is signed, so this row and the next catch a sign-extended byte,
    // which would give wrong digits or a wrong table index.
    QTest::newRow("byte high hex") << 1 << 0xF0u << false << true << QByteArray("F0");
    QTest::newRow("byte high raw") << 1 << 0xF0u << false << false << QByteArray("\xF0");
    // Only whole bytes change places, never the two digits within one: 0x12AB is AB then 12 in
    // little-endian form, not BA21.
    QTest::newRow("word le hex") << 2 << 0x12ABu << true << true << QByteArray("AB12");
    QTest::newRow("word be hex") << 2 << 0x12ABu << false << true << QByteArray("12AB");
    QTest::newRow("word le raw") << 2 << 0x1234u << true << false << QByteArray("\x34\x12");
    QTest::newRow("dword le hex") << 4 << 0x12345678u << true << true << QByteArray("78563412");
    QTest::newRow("dword be hex") << 4 << 0x12345678u << false << true << QByteArray("12345678");
    QTest::newRow("dword be raw") << 4 << 0x01020304u << false << false
                                  << QByteArray("\x01\x02\x03\x04");
    // Built from a count and a fill byte, because a string literal would end at its first zero and
    // compare as empty.
    QTest::newRow("dword zero raw") << 4 << 0u << true << false << QByteArray(4, '\0');
}

void TestDataConvert::appendSingle()
{
    QFETCH(int, width);
    QFETCH(uint, value);
    QFETCH(bool, littleEndian);
    QFETCH(bool, hex);
    QFETCH(QByteArray, expected);
    // Width picks the function under test; a single byte has no order, so littleEndian is not
    // passed on for width 1. Any width other than 1 or 2 goes to appendDword.
    QByteArray out(kPrefix);
    if (width == 1)
        appendByte(out, char(value), hex);
    else if (width == 2)
        appendWord(out, static_cast<unsigned short>(value), littleEndian, hex);
    else
        appendDword(out, value, littleEndian, hex);
    QCOMPARE(out, kPrefix + expected);
}

void TestDataConvert::appendValuesForms_data()
{
    QTest::addColumn<QByteArray>("values");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("order");
    QTest::addColumn<bool>("hex");
    QTest::addColumn<QByteArray>("expected");
    // On the host these words lie in memory as 02 01 04 03. Order 0 writes the most significant
    // byte first and gives 01020304, while order 1 keeps the memory order and gives 02010403.
    const QByteArray words = native<quint16>({0x0102, 0x0304});
    QTest::newRow("words order 0") << words << 2 << 2 << 0 << true << QByteArray("01020304");
    QTest::newRow("words order 1") << words << 2 << 2 << 1 << true << QByteArray("02010403");
    QTest::newRow("words raw") << words << 2 << 2 << 0 << false << QByteArray("\x01\x02\x03\x04");
    // The count is in values, not bytes, so 1 takes two of the four bytes and leaves the second
    // word unread.
    QTest::newRow("first word only") << words << 2 << 1 << 0 << true << QByteArray("0102");
    QTest::newRow("bytes") << QByteArray("\x0A\xFF") << 1 << 2 << 0 << true << QByteArray("0AFF");
    QTest::newRow("dwords") << native<quint32>({0x11223344, 0xA0B0C0D0}) << 4 << 2 << 0 << true
                            << QByteArray("11223344A0B0C0D0");
    QTest::newRow("dword order 1") << native<quint32>({0x11223344}) << 4 << 1 << 1 << true
                                   << QByteArray("44332211");
    // Refused forms append nothing.
    QTest::newRow("width 3") << words << 3 << 1 << 0 << true << QByteArray();
    // Only 1, 2 and 4 appear as accepted widths; 0, 8 and a negative width are refused just like
    // 3.
    QTest::newRow("width 0") << words << 0 << 2 << 0 << true << QByteArray();
    QTest::newRow("width 8") << words << 8 << 1 << 0 << true << QByteArray();
    QTest::newRow("width -2") << words << -2 << 1 << 0 << true << QByteArray();
    QTest::newRow("count 0") << words << 2 << 0 << 0 << true << QByteArray();
    QTest::newRow("count -1") << words << 2 << -1 << 0 << true << QByteArray();
}

void TestDataConvert::appendValuesForms()
{
    QFETCH(QByteArray, values);
    QFETCH(int, width);
    QFETCH(int, count);
    QFETCH(int, order);
    QFETCH(bool, hex);
    QFETCH(QByteArray, expected);
    QByteArray out(kPrefix);
    // Read from an odd address: the values need not be aligned.
    const QByteArray shifted = ' ' + values;
    // The status is 0 for the refused rows too, so it can't tell a refusal from success. Only the
    // comparison of out below shows whether something was appended.
    QCOMPARE(appendValues(out, shifted.constData() + 1, width, count, order, hex), 0);
    QCOMPARE(out, kPrefix + expected);
}

void TestDataConvert::composeToWire_data()
{
    QTest::addColumn<QByteArray>("values");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("group");
    QTest::addColumn<int>("order");
    QTest::addColumn<bool>("hex");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QString>("message");
    // Here size counts bytes of host memory and group is the width of one value. The word 0x1234
    // lies in memory as 34 12; order 0 turns that into "1234" on the wire and order 1 into "3412".
    const QByteArray word = native<quint16>({0x1234});
    const QByteArray words = native<quint16>({0x1234, 0xABCD});
    const QByteArray dword = native<quint32>({0x12345678});
    const QString none, invalid = QLatin1String(kInvalid);
    QTest::newRow("word order 0") << word << 2 << 2 << 0 << true << true << QByteArray("1234") << none;
    QTest::newRow("word order 1") << word << 2 << 2 << 1 << true << true << QByteArray("3412") << none;
    QTest::newRow("words raw") << words << 4 << 2 << 0 << false << true
                               << QByteArray("\x12\x34\xAB\xCD") << none;
    QTest::newRow("dword order 0") << dword << 4 << 4 << 0 << true << true << QByteArray("12345678")
                                   << none;
    QTest::newRow("dword order 1") << dword << 4 << 4 << 1 << true << true << QByteArray("78563412")
                                   << none;
    QTest::newRow("bytes") << QByteArray("\x01\xA2") << 2 << 1 << 0 << true << true
                           << QByteArray("01A2") << none;
    // Nothing to send counts as success: a size of zero or below appends nothing and logs nothing.
    // The opposite direction accepts zero but refuses a negative size.
    QTest::newRow("size 0") << word << 0 << 2 << 0 << true << true << QByteArray() << none;
    QTest::newRow("size negative") << word << -4 << 2 << 0 << true << true << QByteArray() << none;
    QTest::newRow("group 0") << word << 2 << 0 << 0 << true << false << QByteArray() << invalid;
    QTest::newRow("group 5") << word << 2 << 5 << 0 << true << false << QByteArray() << invalid;
    // Three bytes would fill one group of 3, so it is the group width itself that is refused.
    // Unlike groups 0 and 5 this happens without a message.
    QTest::newRow("group 3") << dword << 3 << 3 << 0 << true << false << QByteArray() << none;
    // Three bytes hold one word and half of another. The whole call is refused, and the word that
    // was complete is not appended either.
    QTest::newRow("part of a group") << words << 3 << 2 << 0 << true << false << QByteArray()
                                     << invalid;
    QTest::newRow("part of a dword") << dword << 2 << 4 << 0 << false << false << QByteArray()
                                     << invalid;
}

void TestDataConvert::composeToWire()
{
    QFETCH(QByteArray, values);
    QFETCH(int, size);
    QFETCH(int, group);
    QFETCH(int, order);
    QFETCH(bool, hex);
    QFETCH(bool, ok);
    QFETCH(QByteArray, expected);
    QFETCH(QString, message);
    MessageLog log;
    QByteArray out(kPrefix);
    // The const char pointer selects the overload that turns host values into wire form. It
    // appends, so the prefix has to survive in each row, including those that are refused.
    QCOMPARE(composeDataArray(out, values.constData(), size, group, order, hex), ok);
    QCOMPARE(out, kPrefix + expected);
    checkMessages(log, message);
}

void TestDataConvert::bytesToNumber_data()
{
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<bool>("littleEndian");
    QTest::addColumn<bool>("hex");
    QTest::addColumn<uint>("expected");
    // With littleEndian false the first wire byte is the most significant, so "1234" is 0x1234;
    // with true it is the least significant and the result is 0x3412. The digits inside a byte
    // keep their order.
    QTest::newRow("hex be") << QByteArray("1234") << false << true << 0x1234u;
    QTest::newRow("hex le") << QByteArray("1234") << true << true << 0x3412u;
    QTest::newRow("hex lower case") << QByteArray("abcd") << false << true << 0xABCDu;
    QTest::newRow("empty") << QByteArray() << false << true << 0u;
    QTest::newRow("empty raw") << QByteArray() << true << false << 0u;
    QTest::newRow("raw be") << QByteArray("\x12\x34\x56") << false << false << 0x123456u;
    QTest::newRow("raw le") << QByteArray("\x12\x34\x56") << true << false << 0x563412u;
    // The length is given because the literal contains zero bytes and would otherwise stop after
    // FF.
    QTest::newRow("four raw bytes") << QByteArray("\xFF\x00\x00\x01", 4) << false << false
                                    << 0xFF000001u;
    // An unpaired final character is not half a byte.
    QTest::newRow("odd hex") << QByteArray("123") << false << true << 0x12u;
    // A lone digit forms no pair, so the result is 0 and not 0xF.
    QTest::newRow("one hex char") << QByteArray("F") << false << true << 0u;
    // Beyond four bytes only the low 32 bits of the number remain.
    QTest::newRow("five raw be") << QByteArray("\x01\x02\x03\x04\x05") << false << false << 0x02030405u;
    // In little-endian order the fifth byte would be worth 5 times 2 to the 32nd and falls away,
    // leaving 01 to 04. In big-endian order it is the first byte, 01, that is pushed out at the
    // top.
    QTest::newRow("five raw le") << QByteArray("\x01\x02\x03\x04\x05") << true << false << 0x04030201u;
    QTest::newRow("ten hex be") << QByteArray("0102030405") << false << true << 0x02030405u;
    QTest::newRow("ten hex le") << QByteArray("0102030405") << true << true << 0x04030201u;
    // Forty bytes of 01 and then AB: only the last four, 01 01 01 AB, are left in the result,
    // however long the input.
    QTest::newRow("long raw be") << QByteArray(40, '\x01') + "\xAB" << false << false << 0x010101ABu;
}

void TestDataConvert::bytesToNumber()
{
    QFETCH(QByteArray, wire);
    QFETCH(bool, littleEndian);
    QFETCH(bool, hex);
    QFETCH(uint, expected);
    QCOMPARE(bytes2Number(wire, littleEndian, hex), expected);
}

void TestDataConvert::composeFromWire_data()
{
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("group");
    QTest::addColumn<int>("order");
    QTest::addColumn<bool>("hex");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QString>("message");
    // In this direction size counts wire characters, so with hex the eight characters give four
    // bytes in host memory.
    const QByteArray text("12345678");
    const QString none, invalid = QLatin1String(kInvalid);
    // Order 0 reads the wire as most significant byte first: "1234" is the number 0x1234, which
    // the little-endian host stores as 34 12. Order 1 stores the bytes in the order in which they
    // arrived.
    QTest::newRow("words order 0") << text << 8 << 2 << 0 << true << true
                                   << QByteArray("\x34\x12\x78\x56") << none;
    QTest::newRow("words order 1") << text << 8 << 2 << 1 << true << true
                                   << QByteArray("\x12\x34\x56\x78") << none;
    QTest::newRow("dword order 0") << text << 8 << 4 << 0 << true << true
                                   << native<quint32>({0x12345678}) << none;
    QTest::newRow("dword order 1") << text << 8 << 4 << 1 << true << true
                                   << native<quint32>({0x78563412}) << none;
    QTest::newRow("bytes") << QByteArray("0aFf") << 4 << 1 << 0 << true << true
                           << QByteArray("\x0A\xFF") << none;
    QTest::newRow("raw words order 0") << QByteArray("\x01\x02\x03\x04") << 4 << 2 << 0 << false
                                       << true << QByteArray("\x02\x01\x04\x03") << none;
    // Two of the four bytes are asked for, so the result must end there and not run on to the end
    // of the input.
    QTest::newRow("raw prefix only") << QByteArray("\x01\x02\x03\x04") << 2 << 2 << 1 << false
                                     << true << QByteArray("\x01\x02") << none;
    QTest::newRow("size 0") << text << 0 << 2 << 0 << true << true << QByteArray() << none;
    QTest::newRow("group 0") << text << 8 << 0 << 0 << true << false << QByteArray() << invalid;
    QTest::newRow("group 5") << text << 8 << 5 << 0 << true << false << QByteArray() << invalid;
    // Six digits would make one full group of 3, yet the width is refused, and silently, as in the
    // other direction. groupBytes does accept groups of 3.
    QTest::newRow("group 3") << QByteArray("123456") << 6 << 3 << 0 << true << false
                             << QByteArray() << none;
    QTest::newRow("size negative") << text << -2 << 2 << 0 << true << false << QByteArray()
                                   << invalid;
    // Six digits are three bytes, one and a half words. The check has to count decoded bytes,
    // since six characters alone would divide evenly by 2.
    QTest::newRow("hex part of a group") << text << 6 << 2 << 0 << true << false << QByteArray()
                                         << invalid;
    QTest::newRow("odd hex") << text << 3 << 1 << 0 << true << false << QByteArray() << invalid;
    QTest::newRow("raw part of a group") << text << 3 << 2 << 0 << false << false << QByteArray()
                                         << invalid;
}

void TestDataConvert::composeFromWire()
{
    QFETCH(QByteArray, wire);
    QFETCH(int, size);
    QFETCH(int, group);
    QFETCH(int, order);
    QFETCH(bool, hex);
    QFETCH(bool, ok);
    QFETCH(QByteArray, expected);
    QFETCH(QString, message);
    MessageLog log;
    // This overload replaces its target instead of appending. The old text must be gone even from
    // refused rows, whose expected value is empty.
    QByteArray out("old contents");
    const QByteArray exact = wire.left(qMax(size, 0));   // nothing past size to read by mistake
    // The cast to unsigned char selects the wire-to-host overload; without it the call would
    // compile and run the other direction. The size is passed on unclamped, so the negative row
    // still reaches the function.
    QCOMPARE(composeDataArray(out, reinterpret_cast<const unsigned char *>(exact.constData()), size,
                              group, order, hex),
             ok);
    QCOMPARE(out, expected);
    checkMessages(log, message);
}

void TestDataConvert::groupBytesForms_data()
{
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("group");
    QTest::addColumn<int>("order");
    QTest::addColumn<bool>("hex");
    QTest::addColumn<int>("destSize");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("message");
    // The two leading characters are not hex digits and are skipped with start 2, which leaves
    // twelve digits or six bytes. The raw array holds six bytes, so a start of 6 would be its end.
    const QByteArray text("@@123456789ABC");
    const QByteArray raw("\x01\x02\x03\x04\x05\x06");
    const QString none;
    // Refusals in this table are reported as Link_Unavailable. A message comes only with an
    // unsupported group width; bad ranges and sizes are refused without one.
    const int ok = Status_Ok, refused = Link_Unavailable;
    QTest::newRow("group 5") << text << 2 << 4 << 5 << 0 << true << 16 << refused << QByteArray()
                             << QStringLiteral("Warning: Not support byte group operation of 5");
    QTest::newRow("group 0") << text << 2 << 4 << 0 << 0 << true << 16 << refused << QByteArray()
                             << QStringLiteral("Warning: Not support byte group operation of 0");
    QTest::newRow("group -1") << text << 2 << 4 << -1 << 0 << true << 16 << refused << QByteArray()
                              << QStringLiteral("Warning: Not support byte group operation of -1");
    // Each group is reversed on its own: 12 34 56 is stored as 56 34 12 and 78 9A BC as BC 9A 78,
    // and the groups stay in sequence.
    QTest::newRow("group 3 hex order 0") << text << 2 << 12 << 3 << 0 << true << 16 << ok
                                         << QByteArray("\x56\x34\x12\xBC\x9A\x78") << none;
    QTest::newRow("group 3 raw order 1") << raw << 0 << 6 << 3 << 1 << false << 6 << ok
                                         << QByteArray("\x01\x02\x03\x04\x05\x06") << none;
    QTest::newRow("group 2 order 0") << text << 2 << 8 << 2 << 0 << true << 16 << ok
                                     << QByteArray("\x34\x12\x78\x56") << none;
    QTest::newRow("group 2 order 1") << text << 2 << 8 << 2 << 1 << true << 16 << ok
                                     << QByteArray("\x12\x34\x56\x78") << none;
    // Starting at index 1 the group is 02 03 04 05, stored reversed. The destination size equals
    // the four bytes needed, so an exact fit has to be accepted.
    QTest::newRow("group 4 raw order 0") << raw << 1 << 4 << 4 << 0 << false << 4 << ok
                                         << QByteArray("\x05\x04\x03\x02") << none;
    // Start 4 plus size 2 is 6, exactly the length of the input, and still in range.
    QTest::newRow("group 1 to the end") << raw << 4 << 2 << 1 << 0 << false << 2 << ok
                                        << QByteArray("\x05\x06") << none;
    // An empty or negative size succeeds even with no room in the destination, because nothing is
    // to be stored.
    QTest::newRow("size 0") << text << 2 << 0 << 2 << 0 << true << 0 << ok << QByteArray() << none;
    QTest::newRow("size negative") << text << 2 << -6 << 2 << 0 << true << 0 << ok << QByteArray()
                                   << none;
    // Refused without writing anything.
    QTest::newRow("start negative") << text << -1 << 4 << 2 << 0 << true << 16 << refused
                                    << QByteArray() << none;
    // The range would end at 4 + 4 = 8, past the six bytes there are. The two bytes that do exist
    // are not stored either.
    QTest::newRow("past the end") << raw << 4 << 4 << 2 << 0 << false << 16 << refused
                                  << QByteArray() << none;
    QTest::newRow("start past the end") << raw << 7 << 1 << 1 << 0 << false << 16 << refused
                                        << QByteArray() << none;
    // INT_MAX + 2 overflows an int, so a range check that adds start and size could wrap to a
    // negative end and let this through. Comparing size with what is left after start avoids the
    // sum.
    QTest::newRow("huge start") << raw << INT_MAX << 2 << 1 << 0 << false << 16 << refused
                                << QByteArray() << none;
    QTest::newRow("hex part of a group") << text << 2 << 6 << 2 << 0 << true << 16 << refused
                                         << QByteArray() << none;
    QTest::newRow("raw part of a group") << raw << 0 << 5 << 2 << 0 << false << 16 << refused
                                         << QByteArray() << none;
    // Twelve digits need six bytes and five are offered. The call is refused as a whole; the first
    // group of three would have fitted but is not written.
    QTest::newRow("dest too small") << text << 2 << 12 << 3 << 0 << true << 5 << refused
                                    << QByteArray() << none;
    QTest::newRow("dest size negative") << raw << 0 << 2 << 1 << 0 << false << -1 << refused
                                        << QByteArray() << none;
}

void TestDataConvert::groupBytesForms()
{
    QFETCH(QByteArray, wire);
    QFETCH(int, start);
    QFETCH(int, size);
    QFETCH(int, group);
    QFETCH(int, order);
    QFETCH(bool, hex);
    QFETCH(int, destSize);
    QFETCH(int, status);
    QFETCH(QByteArray, stored);
    QFETCH(QString, message);
    MessageLog log;
    // The filler byte occurs in none of the expected results, so a byte that was written can't
    // pass for one left alone.
    const char sentinel = '\xEE';
    // The buffer has 16 bytes whatever destSize says, so a write just past a smaller destSize
    // lands inside it and shows up in the comparison below.
    QByteArray dest(16, sentinel);
    QCOMPARE(groupBytes(dest.data(), destSize, wire, start, size, group, order, hex), status);
    QCOMPARE(dest, stored + QByteArray(16 - stored.size(), sentinel));
    checkMessages(log, message);
}

void TestDataConvert::nullPointers()
{
    MessageLog log;
    QByteArray out(kPrefix);
    // A bare nullptr would fit both overloads and not compile, so the casts name the one that is
    // meant. On a null source the appending overload keeps what out holds, while the replacing one
    // empties it.
    QVERIFY(!composeDataArray(out, static_cast<const char *>(nullptr), 2, 2, 0, true));
    QCOMPARE(out, QByteArray(kPrefix));
    QVERIFY(!composeDataArray(out, static_cast<const unsigned char *>(nullptr), 4, 2, 0, true));
    QVERIFY(out.isEmpty());
    QCOMPARE(log.messages(), QStringList() << kInvalid << kInvalid);
    // Cleared so that the final check covers just the calls below, which must refuse null without
    // a message.
    log.clear();

    out = kPrefix;
    // As with a refused width or count, the status is 0 and the unchanged out is the only sign.
    QCOMPARE(appendValues(out, nullptr, 2, 3, 0, true), 0);
    QCOMPARE(out, QByteArray(kPrefix));
    // A null destination is refused only when there is something to store; with size 0 the next
    // call succeeds, as it never needs the pointer.
    QCOMPARE(groupBytes(nullptr, 16, QByteArray("1234"), 0, 4, 2, 0, true), Link_Unavailable);
    QCOMPARE(groupBytes(nullptr, 0, QByteArray("1234"), 0, 0, 2, 0, true), Status_Ok);
    QVERIFY(log.messages().isEmpty());
}

void TestDataConvert::textToNumber_data()
{
    QTest::addColumn<QByteArray>("digits");
    QTest::addColumn<uint>("base");
    QTest::addColumn<int>("expected");
    QTest::addColumn<QString>("message");
    const QString none, error = QStringLiteral("str2Number: Numerical base error!");
    // Worked through: 1 * 16 + 10 = 26, then the sign.
    QTest::newRow("-1A base 16") << QByteArray("-1A") << 16u << -26 << none;
    // Digits are not checked against the base: A counts as 10 even in base 10, giving 1 * 10 + 10
    // = 20.
    QTest::newRow("1A base 10") << QByteArray("1A") << 10u << 20 << none;
    // A minus sign counts wherever it stands and adds no digit, so this reads as 12 with the sign
    // turned.
    QTest::newRow("1-2 base 10") << QByteArray("1-2") << 10u << -12 << none;
    QTest::newRow("empty") << QByteArray() << 16u << 0 << none;
    QTest::newRow("ff base 16") << QByteArray("ff") << 16u << 255 << none;
    QTest::newRow("101 base 2") << QByteArray("101") << 2u << 5 << none;
    // Z adds nothing but still takes a place: 1 * 36 + 0 = 36.
    QTest::newRow("Z counts 0") << QByteArray("1Z") << 36u << 36 << none;
    // The explicit length keeps the bytes behind the zero in the array, so the function itself has
    // to stop there. The literal is split because the zero escape would otherwise take in the
    // digits 3 and 4 as octal.
    QTest::newRow("zero byte ends") << QByteArray("12\0" "34", 5) << 10u << 12 << none;
    // The number is built in 32 bits and returned as int: eight F digits are -1, and one place
    // more, 2 to the 32nd, leaves 0.
    QTest::newRow("wraps to -1") << QByteArray("FFFFFFFF") << 16u << -1 << none;
    QTest::newRow("wraps to 0") << QByteArray("100000000") << 16u << 0 << none;
    QTest::newRow("base 1") << QByteArray("11") << 1u << 0 << error;
    QTest::newRow("base 37") << QByteArray("11") << 37u << 0 << error;
    QTest::newRow("base 0") << QByteArray("11") << 0u << 0 << error;
}

void TestDataConvert::textToNumber()
{
    QFETCH(QByteArray, digits);
    QFETCH(uint, base);
    QFETCH(int, expected);
    QFETCH(QString, message);
    MessageLog log;
    QCOMPARE(str2Number(digits, base), expected);
    checkMessages(log, message);
}

void TestDataConvert::numberToText_data()
{
    QTest::addColumn<bool>("isSigned");
    // A 64-bit column holds both the negative int values and UINT_MAX; the test narrows it to the
    // type of the overload under test.
    QTest::addColumn<qint64>("value");
    QTest::addColumn<int>("width");
    QTest::addColumn<uint>("base");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QString>("message");
    const QString none, baseError = QStringLiteral("number2Str: Numerical base error!"),
                        widthError = QStringLiteral("number2Str: Filed width error!");
    QTest::newRow("255 width 4 hex") << false << qint64(255) << 4 << 16u << QByteArray("00FF") << none;
    // Width is a minimum: "FF" is longer than 1 and is not cut.
    QTest::newRow("255 width 1 hex") << false << qint64(255) << 1 << 16u << QByteArray("FF") << none;
    QTest::newRow("0 width 3") << false << qint64(0) << 3 << 10u << QByteArray("000") << none;
    // Zero yields no digits of its own, only padding. Width 3 gives three zeros and width 0 gives
    // an empty text, so a caller who wants "0" has to ask for width 1.
    QTest::newRow("0 width 0") << false << qint64(0) << 0 << 10u << QByteArray() << none;
    QTest::newRow("width negative") << false << qint64(255) << -3 << 16u << QByteArray("FF") << none;
    QTest::newRow("35 base 36") << false << qint64(35) << 0 << 36u << QByteArray("Z") << none;
    // 71 is 1 * 36 + 35, and 35 is written as Z.
    QTest::newRow("71 base 36") << false << qint64(71) << 0 << 36u << QByteArray("1Z") << none;
    QTest::newRow("5 base 2") << false << qint64(5) << 0 << 2u << QByteArray("101") << none;
    // The longest case: UINT_MAX in base 2 needs 32 digits, which is also the greatest width
    // allowed.
    QTest::newRow("max base 2 width 32") << false << qint64(UINT_MAX) << 32 << 2u
                                         << QByteArray(32, '1') << none;
    QTest::newRow("1 width 32") << false << qint64(1) << 32 << 10u << QByteArray(31, '0') + '1'
                                << none;
    QTest::newRow("width 33") << false << qint64(1) << 33 << 10u << QByteArray() << widthError;
    QTest::newRow("base 1") << false << qint64(1) << 0 << 1u << QByteArray() << baseError;
    QTest::newRow("base 37") << false << qint64(1) << 0 << 37u << QByteArray() << baseError;
    // Both arguments are wrong here, and the single message shows that the base is checked before
    // the width.
    QTest::newRow("base 1 width 33") << false << qint64(1) << 33 << 1u << QByteArray() << baseError;
    QTest::newRow("signed -5") << true << qint64(-5) << 0 << 10u << QByteArray("-5") << none;
    QTest::newRow("signed -5 width 2") << true << qint64(-5) << 2 << 10u << QByteArray("-5") << none;
    // The sign counts towards the width and stands before the padding: four characters are the
    // minus, two zeros and the 5.
    QTest::newRow("signed -5 width 4") << true << qint64(-5) << 4 << 10u << QByteArray("-005") << none;
    QTest::newRow("signed 5 width 4") << true << qint64(5) << 4 << 10u << QByteArray("0005") << none;
    // Outside base 10 these rows expect a negative value as its 32-bit pattern without a sign, so
    // -1 is eight F digits. The next row pads -2 with two zeros to reach width 10.
    QTest::newRow("signed -1 hex") << true << qint64(-1) << 0 << 16u << QByteArray("FFFFFFFF") << none;
    QTest::newRow("signed -2 hex width 10") << true << qint64(-2) << 10 << 16u
                                            << QByteArray("00FFFFFFFE") << none;
    // The magnitude 2147483648 does not fit an int, so negating the value as an int would
    // overflow; it has to be formed as unsigned.
    QTest::newRow("signed minimum") << true << qint64(INT_MIN) << 0 << 10u
                                    << QByteArray("-2147483648") << none;
    QTest::newRow("signed -5 width 33") << true << qint64(-5) << 33 << 10u << QByteArray()
                                        << widthError;
    QTest::newRow("signed -5 base 37") << true << qint64(-5) << 0 << 37u << QByteArray() << baseError;
    // Any width is safe: a negative one means no padding, one past 32 is refused.
    for (bool isSigned : {false, true}) {
        const char *form = isSigned ? "signed" : "unsigned";
        // Negating INT_MIN, or taking one off it to make room for the sign, overflows an int, so
        // the extreme widths are tried next to a plain -1.
        for (int width : {INT_MIN, INT_MIN + 1, -1}) {
            // For the unsigned overload -5 wraps to 4294967296 - 5 = 4294967291.
            QTest::newRow(qPrintable(QStringLiteral("%1 -5, width %2").arg(QLatin1String(form)).arg(width)))
                << isSigned << qint64(-5) << width << 10u
                << (isSigned ? QByteArray("-5") : QByteArray("4294967291")) << none;
            QTest::newRow(qPrintable(QStringLiteral("%1 255 hex, width %2").arg(QLatin1String(form)).arg(width)))
                << isSigned << qint64(255) << width << 16u << QByteArray("FF") << none;
        }
        QTest::newRow(qPrintable(QStringLiteral("%1 -5, width INT_MAX").arg(QLatin1String(form))))
            << isSigned << qint64(-5) << INT_MAX << 10u << QByteArray() << widthError;
    }
    QTest::newRow("signed -5 width 1") << true << qint64(-5) << 1 << 10u << QByteArray("-5") << none;
    QTest::newRow("signed -5 width 0") << true << qint64(-5) << 0 << 10u << QByteArray("-5") << none;
}

void TestDataConvert::numberToText()
{
    QFETCH(bool, isSigned);
    QFETCH(qint64, value);
    QFETCH(int, width);
    QFETCH(uint, base);
    QFETCH(QByteArray, expected);
    QFETCH(QString, message);
    MessageLog log;
    // The casts choose between the int and uint overloads, and so decide whether a minus sign can
    // appear.
    const QByteArray text = isSigned ? number2Str(int(value), width, base)
                                     : number2Str(uint(value), width, base);
    QCOMPARE(text, expected);
    checkMessages(log, message);
}

void TestDataConvert::rebase_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("toBase");
    QTest::addColumn<int>("fromBase");
    QTest::addColumn<int>("expected");
    // The number is taken apart into digits of fromBase and put together again in toBase. 0x1234
    // has the digits 1 2 3 4 in base 16, which make 1234 in base 10; the next row goes the other
    // way.
    QTest::newRow("0x1234 to decimal") << 0x1234 << 10 << 16 << 1234;
    QTest::newRow("1234 to BCD") << 1234 << 16 << 10 << 0x1234;
    QTest::newRow("eight digits to BCD") << 12345678 << 16 << 10 << 0x12345678;
    // At most eight digits are carried over, counted from the low end, so the leading 1 is lost.
    QTest::newRow("ninth digit dropped") << 123456789 << 16 << 10 << 0x23456789;
    QTest::newRow("eight digits from BCD") << 0x12345678 << 10 << 16 << 12345678;
    // Equal bases are no shortcut: the value still passes through the eight digits and loses its
    // leading 9.
    QTest::newRow("decimal identity cut") << 987654321 << 10 << 10 << 87654321;
    // The sign is kept apart from the digits and put back on the result.
    QTest::newRow("negative to decimal") << -0x1234 << 10 << 16 << -1234;
    QTest::newRow("negative to BCD") << -1234 << 16 << 10 << -0x1234;
    QTest::newRow("zero") << 0 << 16 << 10 << 0;
    // Eight nines remain after the cut, and 0x99999999 is larger than INT_MAX, so the expected int
    // is negative.
    QTest::newRow("wraps at 32 bits") << 999999999 << 16 << 10 << int(0x99999999u);
    // A base of 0 would divide by zero, and dividing by 1 would never use the value up; both give
    // 0 instead.
    QTest::newRow("from base 0") << 1234 << 16 << 0 << 0;
    QTest::newRow("from base 1") << 1234 << 16 << 1 << 0;
    // INT_MIN divided by -1 overflows an int and can trap, so this pair must be turned away before
    // any division.
    QTest::newRow("minimum from base -1") << INT_MIN << 10 << -1 << 0;
    // The target base may exceed 36, since no digit characters are involved: 7 * 100000 + 7 =
    // 700007.
    QTest::newRow("large to base") << 77 << 100000 << 10 << 700007;
}

void TestDataConvert::rebase()
{
    QFETCH(int, value);
    QFETCH(int, toBase);
    QFETCH(int, fromBase);
    QFETCH(int, expected);
    QCOMPARE(rebaseNumber(value, toBase, fromBase), expected);
}

// Runs the tests under a QCoreApplication, so no display is needed. The moc output is included
// after it because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestDataConvert)
#include "tst_dataconvert.moc"
