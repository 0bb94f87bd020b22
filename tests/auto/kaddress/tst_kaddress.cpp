// K address texts: area code, word address and bit number, and what of them
// reaches the PLC in the read request.

#include <QtTest>

#include "kframes.h"

using namespace kframes;

class tst_KAddress : public QObject
{
    Q_OBJECT
private slots:
    void addressTexts_data();
    void addressTexts();
    void oddTexts_data();
    void oddTexts();
};

// Each text taken apart directly, then read as one bool over TCP: the
// request carries the area code (or high address byte) and the low address
// byte, and the bool comes from the text's bit number. A text whose address
// the request cannot carry is refused before any traffic.
void tst_KAddress::addressTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("area");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("bit");
    QTest::addColumn<QByteArray>("bytes34"); // empty: refused with status 5

    const struct {
        const char *text;
        int area, address, bit;
        const char *bytes34;
    } rows[] = {
        {"I0", LibZEVA_K::AREA_I, 0, 0, "e000"},
        {"Q17", LibZEVA_K::AREA_Q, 15, 0, "e80f"},
        {"M100.7", LibZEVA_K::AREA_M, 64, 7, "f040"},
        {"m100.7", LibZEVA_K::AREA_M, 64, 7, "f040"},
        {"M100.12", LibZEVA_K::AREA_M, 64, 12, "f040"},
        {"SP20", LibZEVA_K::AREA_SP, 16, 0, "fe10"},
        {"sp20", LibZEVA_K::AREA_SP, 16, 0, "fe10"},
        {"T37", LibZEVA_K::AREA_T, 31, 0, "fc1f"},
        {"C10", LibZEVA_K::AREA_C, 8, 0, "fd08"},
        {"S5", LibZEVA_K::AREA_S, 5, 0, "f805"},
        {"R2000", LibZEVA_K::AREA_R, 1024, 0, "0400"},
        {"R177777", LibZEVA_K::AREA_R, 65535, 0, "ffff"},
        {"V2000", 0, 1024, 0, "0400"},
        {"M377", LibZEVA_K::AREA_M, 255, 0, "f0ff"},
        {"M400", LibZEVA_K::AREA_M, 256, 0, ""},
        {"M8", LibZEVA_K::AREA_M, 0, 0, "f000"},
        {"M10.", LibZEVA_K::AREA_M, 8, 0, "f008"},
        {"M1.2.3", LibZEVA_K::AREA_M, 0, 0, "f000"},
        {"ST4", LibZEVA_K::AREA_T, 0, 0, "fc00"},
        {"I-1", LibZEVA_K::AREA_I, -1, 0, ""},
        {"R200000", LibZEVA_K::AREA_R, 65536, 0, ""},
        {"SP377", LibZEVA_K::AREA_SP, 255, 0, "feff"},
        {"SP400", LibZEVA_K::AREA_SP, 256, 0, ""},
        // The letters may stand anywhere; the first area in search order wins.
        {"XM5", LibZEVA_K::AREA_M, 0, 0, "f000"},
        {"QI0", LibZEVA_K::AREA_I, 0, 0, "e000"},
        {"Ms5", LibZEVA_K::AREA_M, 0, 0, "f000"},
        {"T.5", LibZEVA_K::AREA_T, 0, 5, "fc00"},
        {"M0.-1", LibZEVA_K::AREA_M, 0, -1, ""},
        {"", 0, 0, 0, "0000"},
    };
    for (const auto &r : rows) {
        QTest::newRow(*r.text ? r.text : "empty")
            << QString::fromLatin1(r.text) << r.area << r.address << r.bit << hex(r.bytes34);
    }
}

void tst_KAddress::addressTexts()
{
    QFETCH(QString, text);
    QFETCH(int, area);
    QFETCH(int, address);
    QFETCH(int, bit);
    QFETCH(QByteArray, bytes34);

    const LibZEVA_K::AreaType found = LibZEVA_K::getArea(text);
    QCOMPARE(int(found), area);
    QCOMPARE(LibZEVA_K::getAddr(text, found), address);
    QCOMPARE(LibZEVA_K::getbit(text), bit);

    if (bytes34.isEmpty()) {
        Rig rig{FakePeer::Tcp};
        QVERIFY(rig.open());
        const CLabelVariable v = rig.driver.ReadVariable(text, DT_BOOL, 1);
        QCOMPARE(v.status, int(LV_BAD_ADDRESS));
        QCOMPARE(rig.sent(), QByteArray());
        return;
    }
    // Only the bit that the text names is set in the word read.
    QByteArray data(2, '\0');
    data[bit / 8] = packed(1 << (bit % 8));
    const quint8 b3 = quint8(bytes34.at(0));
    const quint8 b4 = quint8(bytes34.at(1));
    const QByteArray sent = enquiry(0x21) + request(b3, b4, 1) + hex("06");
    const QStringList expected{QStringLiteral("status 0"), QStringLiteral("value 1"),
                               QStringLiteral("sent ") + QString::fromLatin1(sent.toHex())};
    const QStringList observed = settled(expected, [&]() -> QStringList {
        Rig rig{FakePeer::Tcp};
        if (!rig.open())
            return {QStringLiteral("not connected")};
        rig.script(FakePeer::whole(answer(b3, b4, data)));
        const CLabelVariable v = rig.driver.ReadVariable(text, DT_BOOL, 1);
        QStringList bits;
        for (bool b : v.value.value<QList<bool>>())
            bits << QString::number(b);
        return {QStringLiteral("status %1").arg(v.status),
                QStringLiteral("value ") + bits.join(QLatin1Char(' ')),
                QStringLiteral("sent ") + QString::fromLatin1(rig.sent().toHex())};
    });
    QCOMPARE(observed, expected);
}

// Any text gives a status and no crash. With no link, a text that passes
// the checks ends in an unanswered enquiry (7); the others are refused
// before it, for the address (5) or for a bool run too long for the request
// (4).
void tst_KAddress::oddTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("status");

    const struct {
        const char *name;
        QString text;
        int status;
    } rows[] = {
        {"point", QStringLiteral("."), LV_REPLY_ERROR},
        {"points", QStringLiteral(".."), LV_REPLY_ERROR},
        {"letter alone", QStringLiteral("M"), LV_REPLY_ERROR},
        {"SP alone", QStringLiteral("SP"), LV_REPLY_ERROR},
        {"placeholders", QStringLiteral("M%1.%2"), LV_REPLY_ERROR},
        {"all letters", QStringLiteral("MQIRSPTC"), LV_REPLY_ERROR},
        {"bit number does not convert", QStringLiteral("M0.99999999999"), LV_REPLY_ERROR},
        {"last bit of 255 words", QStringLiteral("M0.4079"), LV_REPLY_ERROR},
        {"first bit past 255 words", QStringLiteral("M0.4080"), LV_BAD_COUNT},
        {"bit INT_MAX", QStringLiteral("M0.2147483647"), LV_BAD_COUNT},
        {"bit INT_MIN", QStringLiteral("M0.-2147483648"), LV_BAD_ADDRESS},
        {"address past 32 bits", QStringLiteral("M37777777777"), LV_REPLY_ERROR},
        {"address -INT_MAX", QStringLiteral("M-17777777777"), LV_BAD_ADDRESS},
        {"area 0 negative", QStringLiteral("R-200000"), LV_BAD_ADDRESS},
        {"area 0 largest int", QStringLiteral("R17777777777"), LV_BAD_ADDRESS},
        {"blank inside", QStringLiteral("M 7"), LV_REPLY_ERROR},
        {"plus sign", QStringLiteral("M+7"), LV_REPLY_ERROR},
        {"hex prefix", QStringLiteral("M0x10"), LV_REPLY_ERROR},
        {"not latin", QStringLiteral("\u5730\u5740\u4e00"), LV_REPLY_ERROR},
        {"wide digits", QStringLiteral("M\uff11\uff12"), LV_REPLY_ERROR},
        {"nul inside", QString::fromLatin1("M1\0.2", 5), LV_REPLY_ERROR},
        {"long text", QString(5000, QLatin1Char('9')), LV_REPLY_ERROR},
    };
    for (const auto &r : rows)
        QTest::newRow(r.name) << r.text << r.status;
}

void tst_KAddress::oddTexts()
{
    QFETCH(QString, text);
    QFETCH(int, status);

    LogCapture log;
    LibZEVA_K driver;
    const CLabelVariable v = driver.ReadVariable(text, DT_BOOL, 1);
    QCOMPARE(v.status, status);
    QCOMPARE(v.address, text);
    QVERIFY(!v.value.isValid());
}

QTEST_GUILESS_MAIN(tst_KAddress)
#include "tst_kaddress.moc"
