// The device table: which names are devices and of what kind (exactly, case
// and all), and how device numbers become element indices on the wire and in
// the simulated memory.
#include <QtTest>

#include <limits>

#include "VigorVHDeviceTable.h"

// Checks the lookup of device names and the two ways a device number becomes an index. find()
// returns an entry or null, and the entry then converts numbers with wireIndex() for frames and
// memoryIndex() for the simulated memory. Both are plain element indices that may be negative;
// range checks are left to the code that uses them.
class TestVigorVHDevices : public QObject
{
    Q_OBJECT

private slots:
    void find_data();
    void find();
    void numbering_data();
    void numbering();
};

void TestVigorVHDevices::find_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<int>("kind");
    for (const char *name : {"X", "Y", "M", "S", "SM", "TC", "CC", "TS", "CS"})
        QTest::newRow(name) << QString::fromLatin1(name) << 1;
    // Kind 1 is a bit, 2 a word and 3 a double word. The test uses 0 for a name that is not found.
    for (const char *name : {"D", "SD", "T", "C"})
        QTest::newRow(name) << QString::fromLatin1(name) << 2;
    QTest::newRow("CL") << QStringLiteral("CL") << 3;
    // Near misses: case, order, length, letters that stand in other names.
    for (const char *name : {"d", "x", "sm", "Sm", "MS", "DS", "LC", "SC", "SS", "TT", "CT", "ST",
                             "TD", "CD", "XL", "", "DD", "CLX", "SMX", "Q", "XY", " D"})
        QTest::newRow(name[0] ? name : "empty") << QString::fromLatin1(name) << 0;
    // A zero character is no letter of a name.
    QTest::newRow("X and NUL") << QString::fromLatin1("X\0", 2) << 0;
    // The explicit length keeps the zero character in the string; without it the name would be
    // empty.
    QTest::newRow("NUL") << QString::fromLatin1("\0", 1) << 0;
    QTest::newRow("NUL and M") << QString::fromLatin1("\0M", 2) << 0;
    // The low byte of U+0100 is 0, so a lookup that cut characters to 8 bits could take this name
    // for S.
    QTest::newRow("S, past Latin-1") << QString::fromUtf8("S\u0100") << 0;
}

void TestVigorVHDevices::find()
{
    QFETCH(QString, device);
    QFETCH(int, kind);
    const VigorVHDevice *entry = VigorVHDeviceTable::find(device);
    QCOMPARE(entry ? int(entry->kind) : 0, kind);
    if (entry)
        QCOMPARE(QString::fromLatin1(entry->name), device);
}

void TestVigorVHDevices::numbering_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<int>("number");
    QTest::addColumn<qint64>("wire");
    QTest::addColumn<qint64>("memory");
    // The casts are needed because Qt Test insists that a value has exactly the type of its
    // column.
    QTest::newRow("SM 9005") << QStringLiteral("SM") << 9005 << qint64(5) << qint64(5);
    QTest::newRow("SD 9000") << QStringLiteral("SD") << 9000 << qint64(0) << qint64(0);
    QTest::newRow("SD 8999") << QStringLiteral("SD") << 8999 << qint64(-1) << qint64(-1);
    QTest::newRow("CL 200") << QStringLiteral("CL") << 200 << qint64(200) << qint64(0);
    // The memory index takes 200 off, 2 - 200 = -198, while the wire index leaves the number as it
    // is.
    QTest::newRow("CL 2") << QStringLiteral("CL") << 2 << qint64(2) << qint64(-198);
    QTest::newRow("X 10 (decimal, not octal)") << QStringLiteral("X") << 10 << qint64(10) << qint64(10);
    QTest::newRow("S 9000") << QStringLiteral("S") << 9000 << qint64(9000) << qint64(9000);
    QTest::newRow("C 200") << QStringLiteral("C") << 200 << qint64(200) << qint64(200);
    // The result, -2147492648, does not fit a 32-bit int, so the subtraction must be done in 64
    // bits.
    QTest::newRow("SM lowest int") << QStringLiteral("SM") << std::numeric_limits<int>::min()
                                   << qint64(std::numeric_limits<int>::min()) - 9000
                                   << qint64(std::numeric_limits<int>::min()) - 9000;
}

void TestVigorVHDevices::numbering()
{
    QFETCH(QString, device);
    QFETCH(int, number);
    QFETCH(qint64, wire);
    QFETCH(qint64, memory);
    const VigorVHDevice *entry = VigorVHDeviceTable::find(device);
    // Stops the row here if the name is unknown, before the null entry is used.
    QVERIFY(entry);
    QCOMPARE(entry->wireIndex(number), wire);
    QCOMPARE(entry->memoryIndex(number), memory);
}

QTEST_GUILESS_MAIN(TestVigorVHDevices)
#include "tst_vigorvh_devices.moc"
