/*
 * Checks the conversions between hex digits and their values, one character at a time and over
 * arrays rewritten in place. Single digits run from a table of rows, while the array test also
 * covers refused calls.
 */
#include <QtTest>

#include "HexDigits.h"

class TestHexDigits : public QObject
{
    Q_OBJECT

private slots:
    void digitValue_data();
    void digitValue();
    void valueDigit();
    void arraysInPlace();
};

void TestHexDigits::digitValue_data()
{
    QTest::addColumn<int>("ch");
    QTest::addColumn<int>("value");
    const char *digits = "0123456789";
    for (int i = 0; i < 10; ++i)
        QTest::addRow("%c", digits[i]) << int(digits[i]) << i;
    QTest::newRow("A") << int('A') << 10;
    QTest::newRow("a") << int('a') << 10;
    QTest::newRow("F") << int('F') << 15;
    QTest::newRow("f") << int('f') << 15;
    // Characters that are no hex digit give 0, the same result as '0', so the value alone cannot
    // tell them apart.
    QTest::newRow("G") << int('G') << 0;
    QTest::newRow("g") << int('g') << 0;
    QTest::newRow("space") << int(' ') << 0;
    QTest::newRow("zero byte") << 0 << 0;
    // 0xC1 is 'A' (0x41) with the top bit set; dropping that bit would give 10.
    QTest::newRow("high byte") << 0xC1 << 0;
}

void TestHexDigits::digitValue()
{
    QFETCH(int, ch);
    QFETCH(int, value);
    QCOMPARE(int(hex2Value(static_cast<unsigned char>(ch))), value);
}

void TestHexDigits::valueDigit()
{
    const QByteArray expected("0123456789ABCDEF");
    for (int v = 0; v < 16; ++v)
        QCOMPARE(value2Hex(char(v)), expected.at(v));
}

void TestHexDigits::arraysInPlace()
{
    unsigned char text[] = {'1', 'f', 'Z'};
    // 'Z' becomes 0 without making the call fail.
    QVERIFY(hexArray2Values(text, 3));
    QCOMPARE(int(text[0]), 1);
    QCOMPARE(int(text[1]), 15);
    QCOMPARE(int(text[2]), 0);

    char values[] = {0, 10, 15};
    QVERIFY(valueArray2Hex(values, 3));
    // The explicit length is needed because the array has no terminating zero.
    QCOMPARE(QByteArray(values, 3), QByteArray("0AF"));

    unsigned char untouched[] = {'7'};
    QVERIFY(!hexArray2Values(untouched, 0));
    QVERIFY(!hexArray2Values(nullptr, 1));
    QVERIFY(!valueArray2Hex(nullptr, 3));
    char neg[] = {5};
    QVERIFY(!valueArray2Hex(neg, -1));
    // A refused call must leave its buffer unchanged.
    QCOMPARE(int(untouched[0]), int('7'));
    QCOMPARE(int(neg[0]), 5);
}

QTEST_GUILESS_MAIN(TestHexDigits)
#include "tst_hexdigits.moc"
