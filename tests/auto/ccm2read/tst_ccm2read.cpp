// End-to-end reads of the CCM2 driver against a scripted PLC on another
// thread, over loopback TCP and a pseudo-terminal.

#include <QRandomGenerator>
#include <QtTest>

#include <type_traits>

#include "fakepeer.h"
#include "libzeva_ccm2.h"

namespace {

QByteArray hx(const QByteArray &text)
{
    return QByteArray::fromHex(text);
}

// The second byte is 0x20 plus the station number, here 1, and the third is an ASCII control code:
// 05 asks, 06 accepts, 15 refuses.
const QByteArray enquiry1 = hx("4e2105");
const QByteArray ack1 = hx("4e2106");
const QByteArray nak1 = hx("4e2115");
const QByteArray eot = hx("04");
const QString v2000 = QStringLiteral("V2000");

// Starts from 0, so empty input gives 0. The check byte that the driver wants on an answer without
// data is 03 instead, so the rows without data spell out 06020303 and do not go through
// dataAnswer().
quint8 xorOf(const QByteArray &bytes)
{
    quint8 x = 0;
    for (char c : bytes)
        x ^= quint8(c);
    return x;
}

// A data answer as the PLC sends it: ACK, one byte nobody looks at, the data,
// ETX, and the XOR of the data.
QByteArray dataAnswer(const QByteArray &data)
{
    // For the data 34 12 the XOR is 26, which makes the answer 06 02 34 12 03 26: four bytes more
    // than the data.
    return QByteArray("\x06\x02", 2) + data + '\x03' + char(xorOf(data));
}

// One of the transaction's six-placeholder lines, as it should read.
QString frameLine(const char *kind, const QString &peer, const QString &address, int length,
                  const QByteArray &bytes)
{
    // The station is fixed at 1, so this fits tests on that station alone. length is the number of
    // data bytes asked for, not the size of bytes.
    return QStringLiteral("lib[ZEVA_CCM2]") + QString::fromUtf8(kind) + QLatin1Char(' ') + peer
        + QStringLiteral(" ID=1 ") + address + QStringLiteral(" len = ") + QString::number(length)
        + QStringLiteral(" msg : ") + QString::fromLatin1(bytes.toHex());
}

// A refused enquiry logs this line twice, first with the bytes sent and then with the bytes
// received, so one helper serves both.
QString enquiryLine(int station, const QByteArray &bytes)
{
    return QStringLiteral("lib[ZEVA_CCM2]") + QString::fromUtf8("报文返回错误") + QStringLiteral(" ID=")
        + QString::number(station) + QStringLiteral(" msg : ") + QString::fromLatin1(bytes.toHex());
}

// These texts have to equal the driver's log lines character for character; the tests compare
// whole lines.
const char readCommand[] = "读命令";
const char readResponse[] = "读响应";
const char noAnswer[] = "返回的报文长度为0";
const char functionCode[] = "返回的功能码错误";
const char badLength[] = "报文返回长度错误";
const char badChecksum[] = "报文校验码错误";

template <typename T>
QString joined(const QVariant &value)
{
    QStringList parts;
    for (const T &x : value.value<QList<T>>()) {
        if constexpr (std::is_same_v<T, bool>)
            parts << QLatin1String(x ? "true" : "false");
        else if constexpr (std::is_floating_point_v<T>)
            parts << QString::number(double(x), 'g', 17);
        else
            parts << QString::number(x);
    }
    return parts.join(QLatin1Char(','));
}

// "QList<short>:1234,5678": the list type and its elements.
QString render(const QVariant &v)
{
    // Type ids are compared exactly, so a list of another element type shows up in the text. The
    // name in front is Qt's own spelling, such as QList<qlonglong>, and a variant that holds none
    // of these lists ends in a question mark.
    const int t = v.userType();
    QString values = QStringLiteral("?");
    if (t == qMetaTypeId<QList<bool>>())
        values = joined<bool>(v);
    else if (t == qMetaTypeId<QList<char>>())
        values = joined<char>(v);
    else if (t == qMetaTypeId<QList<unsigned char>>())
        values = joined<unsigned char>(v);
    else if (t == qMetaTypeId<QList<short>>())
        values = joined<short>(v);
    else if (t == qMetaTypeId<QList<unsigned short>>())
        values = joined<unsigned short>(v);
    else if (t == qMetaTypeId<QList<int>>())
        values = joined<int>(v);
    else if (t == qMetaTypeId<QList<unsigned int>>())
        values = joined<unsigned int>(v);
    else if (t == qMetaTypeId<QList<float>>())
        values = joined<float>(v);
    else if (t == qMetaTypeId<QList<long long>>())
        values = joined<long long>(v);
    else if (t == qMetaTypeId<QList<unsigned long long>>())
        values = joined<unsigned long long>(v);
    else if (t == qMetaTypeId<QList<double>>())
        values = joined<double>(v);
    return QString::fromLatin1(v.typeName()) + QLatin1Char(':') + values;
}

// A driver connected to a fake PLC.
struct Rig
{
    // QVERIFY cannot end a test from inside a constructor, so the outcome is kept in linked and
    // each test that builds a Rig checks it first.
    explicit Rig(FakePeer::Transport transport, const QString &station = QStringLiteral("1"))
        : peer(transport)
    {
        // The short circuit keeps the driver from connecting when the peer could not be set up.
        linked = peer.isValid() && driver.ConnectDrive(peer.connectionString()) == 0;
        driver.SetConnectPar(station);
    }

    // How the transaction's lines name the link: a serial link has no peer.
    QString peerText() const
    {
        return peer.transport() == FakePeer::Tcp ? QStringLiteral("127.0.0.1:%1").arg(peer.port())
                                                 : QStringLiteral(":0");
    }

    // One transaction: the enquiry answer, the data answer (empty: silence),
    // and the closing EOT that a successful read ends with.
    void script(const QByteArray &enquiryAnswer, const FakePeer::Answer &answer, bool closes)
    {
        // The counts 3, 17 and 1 are the lengths of enquiry, read header and EOT. closes has to
        // match the expected outcome: after a refused answer the driver sends no EOT, and the next
        // bytes to arrive belong to the next enquiry.
        peer.expect(3, enquiryAnswer);
        peer.expect(17, answer);
        if (closes)
            peer.expect(1, QByteArray());
    }

    // Everything the driver sent, followed by an enquiry that the peer
    // refuses: a byte sent late by the last read would show up before it.
    QByteArray sentThenProbe()
    {
        // Refusing the probe keeps the driver from sending a header after it. The link keeps the
        // order of bytes, so once the probe has arrived, whatever was sent earlier is there too,
        // and no test has to sleep to show that nothing came.
        peer.expect(3, nak1);
        driver.cmd.first_messagee(driver.stationNo);
        peer.waitDone();
        return peer.takeReceived();
    }

    // Declared before the driver, so it is built first and destroyed last; the driver does not
    // outlive the peer it talks to.
    FakePeer peer;
    LibZEVA_CCM2 driver;
    bool linked = false;
};

// Keeps what the peer had received when the read command was traced, so
// that a test can tell whether the trace came before the header went out.
struct TraceMoment
{
    // One instance at a time: a second live one would store handler() itself as previous, and the
    // chain of calls would never end.
    explicit TraceMoment(const FakePeer *watched)
    {
        peer = watched;
        // Unlike any expected frame, so a missing trace fails the comparison instead of passing on
        // an old result.
        receivedThen = QByteArray("no trace");
        // Installed after peer and receivedThen have their values, as the handler may run from
        // then on.
        previous = qInstallMessageHandler(&TraceMoment::handler);
    }
    ~TraceMoment()
    {
        qInstallMessageHandler(previous);
        peer = nullptr;
    }
    // A copy would restore the handler a second time in its destructor.
    TraceMoment(const TraceMoment &) = delete;
    TraceMoment &operator=(const TraceMoment &) = delete;
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        // Only the line with the read command takes the snapshot; the response line that comes
        // later leaves it alone.
        if (peer && message.contains(QString::fromUtf8(readCommand)))
            receivedThen = peer->received();
        // Passes each message on, since the LogCapture that debugLines() made earlier still has to
        // record it.
        if (previous)
            previous(type, context, message);
    }
    // Qt's message handler is a plain function: what it writes to is global.
    // NOLINTBEGIN(cppcoreguidelines-avoid-non-const-global-variables)
    static inline const FakePeer *peer = nullptr;
    static inline QtMessageHandler previous = nullptr;
    static inline QByteArray receivedThen;
    // NOLINTEND(cppcoreguidelines-avoid-non-const-global-variables)
};

// Tests that loop over this table run their rows once per link type; name becomes the first word
// of the row's tag.
const struct {
    const char *name;
    FakePeer::Transport transport;
} transports[] = {{"tcp", FakePeer::Tcp}, {"pty", FakePeer::Pty}};

// The joined name lives in a temporary until the end of the statement, which is long enough
// because QTest copies the tag.
QTestData &newRow(const char *transport, const QByteArray &name)
{
    return QTest::newRow(QByteArray(transport).append(' ').append(name).constData());
}

} // namespace

// What every read hands back, whatever its outcome. A macro, as QCOMPARE
// returns from the test function it is written in.
// NOLINTNEXTLINE(cppcoreguidelines-macro-usage)
#define CHECK_ECHO(v, addr, type, n)                                                                \
    do {                                                                                            \
        QCOMPARE((v).address, (addr));                                                              \
        QCOMPARE(int((v).dataType), int(type));                                                     \
        QCOMPARE((v).count, (n));                                                                   \
        QCOMPARE((v).accessStatus, int(LV_UNSET));                                                  \
        QCOMPARE((v).auxInt, 0);                                                                    \
        QVERIFY((v).auxText.isEmpty());                                                             \
    } while (0)

// A test queues the peer's answers in a Rig, runs the read in its own thread and then checks the
// returned CLabelVariable, the log lines caught by LogCapture and the exact bytes that the peer
// received. The answers have to be queued before the read, because ReadVariable comes back only
// when the transaction is over. Where a read must send nothing more, sentThenProbe() supplies the
// proof. noLink() and oddAddressTexts() use a bare driver without a peer.
class tst_Ccm2Read : public QObject
{
    Q_OBJECT
private slots:
    void addressModel_data();
    void addressModel();
    void header_data();
    void header();
    void headerTakesLowBits();
    void enquiry_data();
    void enquiry();
    void answerChecks_data();
    void answerChecks();
    void debugLines_data();
    void debugLines();
    void refusedBeforeTraffic_data();
    void refusedBeforeTraffic();
    void readTypes_data();
    void readTypes();
    void splitAnswers_data();
    void splitAnswers();
    void otherTypes_data();
    void otherTypes();
    void noLink();
    void badAnswers_data();
    void badAnswers();
    void randomAnswers();
    void oddAddressTexts_data();
    void oddAddressTexts();
};

void tst_Ccm2Read::addressModel_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("area");
    QTest::addColumn<int>("word");
    QTest::addColumn<int>("bit");
    // Address field of the read header; empty: refused before any traffic.
    QTest::addColumn<QByteArray>("field");

    // The digits are octal and the header carries the word plus one: V2000 is 1024 or 0x400, sent
    // as 0401.
    QTest::newRow("V2000") << "V2000" << 0 << 1024 << 0 << QByteArray("0401");
    QTest::newRow("V40400") << "V40400" << 0 << 16640 << 0 << QByteArray("4101");
    QTest::newRow("C10") << "C10" << 253 << 8 << 0 << QByteArray("0009");
    QTest::newRow("c10") << "c10" << 253 << 8 << 0 << QByteArray("0009");
    QTest::newRow("SP7") << "SP7" << 254 << 7 << 0 << QByteArray("0008");
    QTest::newRow("T5.3") << "T5.3" << 252 << 5 << 3 << QByteArray("0006");
    QTest::newRow("V2000.15") << "V2000.15" << 0 << 1024 << 15 << QByteArray("0401");
    // 8 is not an octal digit, so the whole number counts as 0, and word 0 is then read like a
    // valid address.
    QTest::newRow("V208") << "V208" << 0 << 0 << 0 << QByteArray("0001");
    // With two points neither word nor bit is taken from the text and both are 0, while the area
    // still follows the letter.
    QTest::newRow("M1.2.3") << "M1.2.3" << 240 << 0 << 0 << QByteArray("0001");
    QTest::newRow("empty") << "" << 0 << 0 << 0 << QByteArray("0001");
    QTest::newRow("R100") << "R100" << 0 << 64 << 0 << QByteArray("0041");
    // Of two letters, M decides the area here and not T, and the word is 0. In the next row X
    // gives way to C.
    QTest::newRow("MT1") << "MT1" << 240 << 0 << 0 << QByteArray("0001");
    QTest::newRow("XC10") << "XC10" << 253 << 0 << 0 << QByteArray("0001");
    QTest::newRow("I17") << "I17" << 224 << 15 << 0 << QByteArray("0010");
    QTest::newRow("Q1") << "Q1" << 232 << 1 << 0 << QByteArray("0002");
    QTest::newRow("S3") << "S3" << 248 << 3 << 0 << QByteArray("0004");
    // Octal 5076 is 0x0A3E, and plus one 0x0A3F. Each hex digit is sent as 0x30 plus its value, so
    // 10 becomes a colon and 15 a question mark, not the letters A and F.
    QTest::newRow("V5076 nibbles") << "V5076" << 0 << 0x0A3E << 0 << QByteArray("0:3?");
    QTest::newRow("V177776 last") << "V177776" << 0 << 0xFFFE << 0 << QByteArray("????");
    // 0xFFFE plus one is 0xFFFF, the last number that four digits hold. V177777 in the next row
    // would need 0x10000, whose low four digits are 0000, so it is refused.
    QTest::newRow("V177777 aliased") << "V177777" << 0 << 0xFFFF << 0 << QByteArray();
    QTest::newRow("V-5") << "V-5" << 0 << -5 << 0 << QByteArray();
    // Octal for INT_MAX, where adding one would overflow an int.
    QTest::newRow("V17777777777") << "V17777777777" << 0 << 0x7FFFFFFF << 0 << QByteArray();
}

void tst_Ccm2Read::addressModel()
{
    QFETCH(QString, text);
    QFETCH(int, area);
    QFETCH(int, word);
    QFETCH(int, bit);
    QFETCH(QByteArray, field);

    // The static helpers are checked before the header, so a failure tells a misread text from a
    // badly built frame.
    QCOMPARE(int(LibZEVA_CCM2::getArea(text)), area);
    QCOMPARE(LibZEVA_CCM2::getAddr(text, LibZEVA_CCM2::getArea(text)), word);
    QCOMPARE(LibZEVA_CCM2::getbit(text), bit);

    Rig rig(FakePeer::Tcp);
    QVERIFY(rig.linked);
    LogCapture log;
    // A refused address has to leave the line silent, so the probe's enquiry is all that the peer
    // receives.
    if (field.isEmpty()) {
        const CLabelVariable v = rig.driver.ReadVariable(text, DT_INT16, 1);
        QCOMPARE(v.status, int(LV_BAD_ADDRESS));
        CHECK_ECHO(v, text, DT_INT16, 1);
        QCOMPARE(rig.sentThenProbe(), enquiry1);
        return;
    }
    // Two zero bytes are answer enough, since this test looks at the request and the status but
    // not at the value.
    rig.script(ack1, FakePeer::whole(dataAnswer(hx("0000"))), true);
    const CLabelVariable v = rig.driver.ReadVariable(text, DT_INT16, 1);
    QCOMPARE(v.status, int(LV_OK));
    QVERIFY(rig.peer.waitDone());
    const QByteArray sent = rig.peer.received();
    // 3 bytes of enquiry, 17 of header and the closing EOT.
    QCOMPARE(sent.size(), 21);
    const QByteArray header = sent.mid(3, 17);
    // Within the header, bytes 1 and 2 hold the station, 5 to 8 the address and 9 to 12 the byte
    // count.
    QCOMPARE(header.mid(5, 4), field);
    // The check byte covers bytes 1 to 14; the leading 01 and the 17 in front of the check byte
    // are left out.
    QCOMPARE(quint8(header.at(16)), xorOf(header.mid(1, 14)));
}

void tst_Ccm2Read::header_data()
{
    QTest::addColumn<QString>("station");
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("count"); // of DT_INT16 elements
    QTest::addColumn<QByteArray>("enquiry");
    QTest::addColumn<QByteArray>("header");

    // The count field holds bytes, not elements: two DT_INT16 ask for 0004. The fourteen digits
    // XOR to 0, hence the 00 at the end.
    QTest::newRow("station 1, 4 bytes") << "1" << "V2000" << 2 << QByteArray("4e2105")
                                        << QByteArray("0130313031303430313030303430311700");
    // 31 is 0x1F, sent as the digits 1 and 15 in the header and as 0x20 + 0x1F = 0x3f in the
    // enquiry.
    QTest::newRow("station 0x1F") << "31" << "V2000" << 2 << QByteArray("4e3f05")
                                  << QByteArray("01313f303130343031303030343031170f");
    QTest::newRow("station 0") << "0" << "V2000" << 1 << QByteArray("4e2005")
                               << QByteArray("0130303031303430313030303230311707");
    // 0x20 + 0xFF is 0x11F, of which the byte 1f is sent. INT_MAX and -1 in the next two rows have
    // the same low byte ff and so give the same frames.
    QTest::newRow("station 255") << "255" << "V2000" << 1 << QByteArray("4e1f05")
                                 << QByteArray("013f3f3031303430313030303230311707");
    QTest::newRow("station INT_MAX") << "2147483647" << "V2000" << 1 << QByteArray("4e1f05")
                                     << QByteArray("013f3f3031303430313030303230311707");
    QTest::newRow("station -1") << "-1" << "V2000" << 1 << QByteArray("4e1f05")
                                << QByteArray("013f3f3031303430313030303230311707");
    QTest::newRow("address 0x0A3F") << "1" << "V5076" << 1 << QByteArray("4e2105")
                                    << QByteArray("0130313031303a333f3030303230311705");
    QTest::newRow("address 0xFFFF") << "1" << "V177776" << 1 << QByteArray("4e2105")
                                    << QByteArray("01303130313f3f3f3f3030303230311703");
}

void tst_Ccm2Read::header()
{
    QFETCH(QString, station);
    QFETCH(QString, address);
    QFETCH(int, count);
    QFETCH(QByteArray, enquiry);
    QFETCH(QByteArray, header);

    Rig rig(FakePeer::Tcp, station);
    QVERIFY(rig.linked);
    // The acknowledge repeats the enquiry with 06 in place of 05, so its station byte is right in
    // each row.
    QByteArray answer = hx(enquiry);
    answer[2] = '\x06';
    rig.script(answer, FakePeer::whole(dataAnswer(QByteArray(2 * count, '\0'))), true);
    const CLabelVariable v = rig.driver.ReadVariable(address, DT_INT16, count);
    QCOMPARE(v.status, int(LV_OK));
    QVERIFY(rig.peer.waitDone());
    // Compares the complete traffic, so an extra byte anywhere fails as well.
    QCOMPARE(rig.peer.received().toHex(), enquiry + header + "04");
}

void tst_Ccm2Read::headerTakesLowBits()
{
    // Numbers past what the header can carry (the read path never passes
    // them) send their low bits and nothing overflows.
    Rig rig(FakePeer::Tcp);
    QVERIFY(rig.linked);
    rig.script(hx("4e1f06"), FakePeer::whole(hx("0602250325")), true);
    QByteArray out;
    // Calls read_cmd directly, as ReadVariable refuses such an address before any traffic. INT_MAX
    // plus one has 16 low bits of 0, so the address field reads 0000. The third argument asks for
    // one byte, not one element.
    QCOMPARE(rig.driver.cmd.read_cmd(INT_MAX, INT_MAX, 1, &out, LibZEVA_CCM2::AREA_R, v2000), 0);
    // The output holds converted bytes: the digits 2 and 5 on the wire become the number 25, which
    // is 0x19.
    QCOMPARE(out, hx("19"));
    QVERIFY(rig.peer.waitDone());
    QCOMPARE(rig.peer.received().toHex(), QByteArray("4e1f05") + "013f3f3031303030303030303130311701" + "04");
}

void tst_Ccm2Read::enquiry_data()
{
    QTest::addColumn<int>("transport");
    QTest::addColumn<QByteArray>("answer"); // empty: silence
    QTest::addColumn<bool>("split"); // in two pieces, 20 ms apart
    QTest::addColumn<bool>("acknowledged");

    for (const auto &t : transports) {
        const int tr = int(t.transport);
        newRow(t.name, "ack") << tr << hx("4e2106") << false << true;
        newRow(t.name, "ack in two pieces") << tr << hx("4e2106") << true << true;
        newRow(t.name, "first byte not examined") << tr << hx("002106") << false << true;
        newRow(t.name, "nak") << tr << hx("4e2115") << false << false;
        // Both bytes match, but the answer is too short to hold the 06.
        newRow(t.name, "two bytes") << tr << hx("4e21") << false << false;
        // The station byte has to be the one enquired about, so a 06 from station 2 or, in the
        // next row, station 0 is refused.
        newRow(t.name, "other station") << tr << hx("4e2206") << false << false;
        newRow(t.name, "station 0 answers") << tr << hx("4e2006") << false << false;
        newRow(t.name, "silence") << tr << QByteArray() << false << false;
    }
}

void tst_Ccm2Read::enquiry()
{
    QFETCH(int, transport);
    QFETCH(QByteArray, answer);
    QFETCH(bool, split);
    QFETCH(bool, acknowledged);

    // Braces are needed: with parentheses the line would declare a function with a parameter named
    // transport.
    Rig rig{FakePeer::Transport(transport)};
    QVERIFY(rig.linked);
    LogCapture log;
    // The second piece comes 20 ms after the first, so the driver has to wait for three bytes and
    // not judge the first piece alone.
    rig.peer.expect(3, split ? FakePeer::halves(answer, 20) : FakePeer::whole(answer));
    // The data part is queued just where the enquiry is accepted; after a refusal the driver sends
    // nothing that it could answer.
    if (acknowledged) {
        rig.peer.expect(17, dataAnswer(hx("3412")));
        rig.peer.expect(1, QByteArray());
    }
    const CLabelVariable v = rig.driver.ReadVariable(v2000, DT_INT16, 1);
    CHECK_ECHO(v, v2000, DT_INT16, 1);
    if (acknowledged) {
        QCOMPARE(v.status, int(LV_OK));
        QCOMPARE(render(v.value), QStringLiteral("QList<short>:1234"));
        QCOMPARE(log.warnings(), QStringList());
        QVERIFY(rig.peer.waitDone());
        QCOMPARE(rig.peer.received().toHex(),
                 QByteArray("4e2105") + "0130313031303430313030303230311706" + "04");
        return;
    }
    QCOMPARE(v.status, int(LV_REPLY_ERROR));
    // A failed transaction leaves timestamp and value unset, unlike a refusal before any traffic,
    // which sets the time.
    QVERIFY(v.timestamp.isNull());
    QVERIFY(!v.value.isValid());
    // Two lines, the enquiry as sent and the answer as received; for silence the second ends
    // without bytes.
    QCOMPARE(log.warnings(), QStringList({enquiryLine(1, enquiry1), enquiryLine(1, answer)}));
    // Nothing follows a refused enquiry: neither header nor EOT.
    QCOMPARE(rig.sentThenProbe(), enquiry1 + enquiry1);
}

// The rows follow the order of the checks: no answer, then framing, which passes with 06 in front
// or 03 next to last, then a length of count + 4, then the XOR. A row that breaks two rules shows
// which one is reported.
void tst_Ccm2Read::answerChecks_data()
{
    QTest::addColumn<int>("transport");
    QTest::addColumn<int>("count"); // data bytes asked for
    QTest::addColumn<QByteArray>("answer"); // empty: silence
    QTest::addColumn<int>("result");
    QTest::addColumn<QByteArray>("kind"); // warning; empty: none
    QTest::addColumn<QByteArray>("shown"); // the warning's bytes
    QTest::addColumn<QByteArray>("data"); // appended to the output

    for (const auto &t : transports) {
        const int tr = int(t.transport);
        newRow(t.name, "accepted") << tr << 1 << hx("0602250325") << 0 << QByteArray() << QByteArray()
                                   << hx("19");
        newRow(t.name, "byte 1 not examined")
            << tr << 1 << hx("06ff250325") << 0 << QByteArray() << QByteArray() << hx("19");
        // 04 stands where the 03 belongs, but the leading 06 is enough for the framing check.
        newRow(t.name, "ack without etx passes")
            << tr << 1 << hx("0602250425") << 0 << QByteArray() << QByteArray() << hx("19");
        newRow(t.name, "etx without ack passes")
            << tr << 1 << hx("1502250325") << 0 << QByteArray() << QByteArray() << hx("19");
        // 12 ^ 34 ^ 56 is 70 in hex, and the bytes convert to the numbers 12, 34 and 56, which are
        // 0c 22 38.
        newRow(t.name, "three bytes in order")
            << tr << 3 << hx("06021234560370") << 0 << QByteArray() << QByteArray() << hx("0c2238");
        // With no data the check byte has to be 03, and nothing is appended.
        newRow(t.name, "no data") << tr << 0 << hx("06020303") << 0 << QByteArray() << QByteArray()
                                  << QByteArray();
        newRow(t.name, "silence") << tr << 1 << QByteArray() << -2 << QByteArray(noAnswer) << QByteArray()
                                  << QByteArray();
        newRow(t.name, "neither ack nor etx")
            << tr << 1 << hx("1502250425") << -1 << QByteArray(functionCode) << hx("1502250425")
            << QByteArray();
        // A single byte has no next-to-last byte, so this 03 does not count as framing.
        newRow(t.name, "one byte not ack")
            << tr << 1 << hx("03") << -1 << QByteArray(functionCode) << hx("03") << QByteArray();
        // Six bytes with 25 next to last: framing and length are both wrong, and framing is
        // reported.
        newRow(t.name, "framing before length")
            << tr << 1 << hx("150225032500") << -1 << QByteArray(functionCode) << hx("150225032500")
            << QByteArray();
        newRow(t.name, "too long") << tr << 1 << hx("060225032500") << -1 << QByteArray(badLength)
                                   << hx("060225032500") << QByteArray();
        newRow(t.name, "too short") << tr << 1 << hx("06022503") << -1 << QByteArray(badLength)
                                    << hx("06022503") << QByteArray();
        newRow(t.name, "one byte ack")
            << tr << 1 << hx("06") << -1 << QByteArray(badLength) << hx("06") << QByteArray();
        // Here the 03 is next to last, so the framing passes and the length fails.
        newRow(t.name, "two bytes etx first")
            << tr << 1 << hx("0315") << -1 << QByteArray(badLength) << hx("0315") << QByteArray();
        // This warning leaves out the first byte of the answer; the framing and length warnings
        // show the answer whole.
        newRow(t.name, "checksum") << tr << 1 << hx("0602250326") << -1 << QByteArray(badChecksum)
                                   << hx("02250326") << QByteArray();
        newRow(t.name, "etx only, then checksum")
            << tr << 1 << hx("1502250326") << -1 << QByteArray(badChecksum) << hx("02250326")
            << QByteArray();
        // The closing 12 equals the first data byte, so it would pass if the XOR stopped there;
        // over three bytes the XOR is 70.
        newRow(t.name, "checksum over every byte")
            << tr << 3 << hx("06021234560312") << -1 << QByteArray(badChecksum) << hx("021234560312")
            << QByteArray();
        newRow(t.name, "no data, checksum is etx")
            << tr << 0 << hx("06020304") << -1 << QByteArray(badChecksum) << hx("020304") << QByteArray();
    }
}

void tst_Ccm2Read::answerChecks()
{
    QFETCH(int, transport);
    QFETCH(int, count);
    QFETCH(QByteArray, answer);
    QFETCH(int, result);
    QFETCH(QByteArray, kind);
    QFETCH(QByteArray, shown);
    QFETCH(QByteArray, data);

    Rig rig{FakePeer::Transport(transport)};
    QVERIFY(rig.linked);
    LogCapture log;
    rig.script(ack1, FakePeer::whole(answer), result == 0);
    // The letters already in the output show that data is appended and that a refused answer
    // leaves the output unchanged.
    QByteArray out("keep");
    const int r = rig.driver.cmd.read_cmd(1, 1024, count, &out, LibZEVA_CCM2::AREA_R, v2000);
    QCOMPARE(r, result);
    QCOMPARE(out, QByteArray("keep") + data);
    const QStringList warnings = log.warnings();
    if (kind.isEmpty())
        QCOMPARE(warnings, QStringList());
    else
        QCOMPARE(warnings, QStringList(frameLine(kind.constData(), rig.peerText(), v2000, count, shown)));

    // The EOT closes a successful read and no other.
    QByteArray sent;
    if (result == 0) {
        QVERIFY(rig.peer.waitDone());
        sent = rig.peer.takeReceived();
    } else {
        sent = rig.sentThenProbe();
    }
    QCOMPARE(sent.left(3), enquiry1);
    // Decimal digits serve here because the counts stay below 10, where they equal the header's
    // hex digits. The offset is 3 bytes of enquiry plus 9 into the header.
    QCOMPARE(sent.mid(3 + 9, 4), QByteArray::number(count).rightJustified(4, '0'));
    // Behind the first 3 + 17 = 20 bytes comes either the EOT or, after a failure, the probe's
    // enquiry and nothing else.
    QCOMPARE(sent.mid(20), result == 0 ? eot : enquiry1);
}

void tst_Ccm2Read::debugLines_data()
{
    QTest::addColumn<int>("transport");
    QTest::addColumn<int>("mode"); // 0 never on, 1 on, 2 on then off again
    QTest::addColumn<bool>("enquiryOk");
    QTest::addColumn<QByteArray>("answer"); // empty: silence
    QTest::addColumn<QByteArray>("kind"); // warning after the traces; empty: none

    // 34 ^ 12 is 26, so ff is a wrong check byte for the same data.
    const QByteArray good = hx("060234120326");
    const QByteArray bad = hx("0602341203ff");
    for (const auto &t : transports) {
        const int tr = int(t.transport);
        newRow(t.name, "on, accepted") << tr << 1 << true << good << QByteArray();
        newRow(t.name, "on, checksum") << tr << 1 << true << bad << QByteArray(badChecksum);
        newRow(t.name, "on, silence") << tr << 1 << true << QByteArray() << QByteArray(noAnswer);
        // kind stays empty although warnings are expected: the refused enquiry has its own two
        // lines, which the test adds.
        newRow(t.name, "on, enquiry refused") << tr << 1 << false << QByteArray() << QByteArray();
        newRow(t.name, "never on, checksum") << tr << 0 << true << bad << QByteArray(badChecksum);
        newRow(t.name, "switched off, accepted") << tr << 2 << true << good << QByteArray();
    }
}

void tst_Ccm2Read::debugLines()
{
    QFETCH(int, transport);
    QFETCH(int, mode);
    QFETCH(bool, enquiryOk);
    QFETCH(QByteArray, answer);
    QFETCH(QByteArray, kind);

    Rig rig{FakePeer::Transport(transport)};
    QVERIFY(rig.linked);
    // The mode is set before the log is opened, so anything these commands write stays out of the
    // compared lines.
    if (mode >= 1)
        QCOMPARE(rig.driver.DebugCmd(DEBUG_START), QStringLiteral("StartDebug"));
    if (mode == 2)
        QCOMPARE(rig.driver.DebugCmd(DEBUG_STOP), QStringLiteral("StopDebug"));
    LogCapture log;
    const TraceMoment moment(&rig.peer);
    if (enquiryOk)
        rig.script(ack1, FakePeer::whole(answer), kind.isEmpty());
    else
        rig.peer.expect(3, nak1);
    rig.driver.ReadVariable(v2000, DT_INT16, 1);
    if (mode == 1 && enquiryOk)
        QCOMPARE(TraceMoment::receivedThen, enquiry1); // traced before the header went out

    const QByteArray header = hx("0130313031303430313030303230311706");
    const QString peer = rig.peerText();
    // The traces write the address with 0x in front, as 0xV2000, whereas the warnings give it as
    // it was passed in. The parameter kind hides the column of the same name.
    const auto debug = [&](const char *kind, const QByteArray &bytes) {
        return QStringLiteral("D ") + frameLine(kind, peer, QStringLiteral("0xV2000"), 2, bytes);
    };
    const auto warning = [](const QString &text) { return QStringLiteral("W ") + text; };
    QStringList expected;
    if (!enquiryOk) {
        expected << warning(enquiryLine(1, enquiry1)) << warning(enquiryLine(1, nak1));
    } else {
        // Both traces come before the warning, so the answer is logged before it is judged. For
        // silence the response line ends without bytes.
        if (mode == 1)
            expected << debug(readCommand, header) << debug(readResponse, answer);
        if (!kind.isEmpty()) {
            // kind is a QByteArray, so == compares text, not addresses. The checksum warning shows
            // the answer from its second byte on.
            const QByteArray shown = kind == noAnswer ? answer : answer.mid(1);
            expected << warning(frameLine(kind.constData(), peer, v2000, 2, shown));
        }
    }
    QStringList got;
    for (const LogCapture::Line &line : log.lines()) {
        // An unexpected level gets a question mark, which no expected line starts with.
        const char *tag = line.type == QtDebugMsg ? "D " : line.type == QtWarningMsg ? "W " : "? ";
        got << QLatin1String(tag) + line.text;
    }
    QCOMPARE(got, expected);
    QVERIFY(rig.peer.waitDone());
}

void tst_Ccm2Read::refusedBeforeTraffic_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("status");

    QTest::newRow("count 0") << "V2000" << int(DT_INT16) << 0 << int(LV_BAD_COUNT);
    QTest::newRow("count -1") << "V2000" << int(DT_BOOL) << -1 << int(LV_BAD_COUNT);
    // Address and count are both wrong and the address is reported, so it has to be checked first.
    QTest::newRow("address before count") << "V-5" << int(DT_INT16) << 0 << int(LV_BAD_ADDRESS);
    // DT_NONE is refused here, while the types in otherTypes() get as far as a transaction before
    // they are reported.
    QTest::newRow("DT_NONE") << "V2000" << int(DT_NONE) << 1 << int(LV_BAD_TYPE);
    QTest::newRow("negative address") << "V-5" << int(DT_UINT8) << 2 << int(LV_BAD_ADDRESS);
    QTest::newRow("address 0xFFFF") << "V177777" << int(DT_INT16) << 1 << int(LV_BAD_ADDRESS);
    QTest::newRow("address past 16 bits") << "V200000" << int(DT_INT16) << 1 << int(LV_BAD_ADDRESS);
    QTest::newRow("negative bit") << "V2000.-1" << int(DT_BOOL) << 1 << int(LV_BAD_ADDRESS);
    // The byte count has to fit four hex digits, at most 65535. 40000 * 4 is 160000, and the 32768
    // shorts of the next row need 65536, one too many.
    QTest::newRow("40000 int32") << "V2000" << int(DT_INT32) << 40000 << int(LV_BAD_COUNT);
    QTest::newRow("32768 int16") << "V2000" << int(DT_INT16) << 32768 << int(LV_BAD_COUNT);
    // 65535 bytes would fit, but an odd length is rounded up to whole words, which makes 65536.
    QTest::newRow("65535 uint8 fetch 65536") << "V2000" << int(DT_UINT8) << 65535 << int(LV_BAD_COUNT);
    QTest::newRow("4096 double") << "V2000" << int(DT_DOUBLE) << 4096 << int(LV_BAD_COUNT);
    QTest::newRow("int64 INT_MAX") << "V2000" << int(DT_INT64) << INT_MAX << int(LV_BAD_COUNT);
    QTest::newRow("bool INT_MAX") << "V2000" << int(DT_BOOL) << INT_MAX << int(LV_BAD_COUNT);
    // One element is few, but the fetch would have to reach bit 2147483647, far past 65535 bytes.
    // That is reported as a bad count, not as a bad address.
    QTest::newRow("bool far start bit") << "V0.2147483647" << int(DT_BOOL) << 1 << int(LV_BAD_COUNT);
}

void tst_Ccm2Read::refusedBeforeTraffic()
{
    QFETCH(QString, address);
    QFETCH(int, type);
    QFETCH(int, count);
    QFETCH(int, status);

    Rig rig(FakePeer::Tcp);
    QVERIFY(rig.linked);
    LogCapture log;
    // The two clock readings enclose the call, so the stamp in a refused result has to come from
    // this call.
    const QDateTime before = QDateTime::currentDateTime();
    const CLabelVariable v = rig.driver.ReadVariable(address, DataType(type), count);
    const QDateTime after = QDateTime::currentDateTime();
    QCOMPARE(v.status, status);
    CHECK_ECHO(v, address, type, count);
    QVERIFY(v.timestamp >= before && v.timestamp <= after);
    QVERIFY(!v.value.isValid());
    QCOMPARE(log.texts(), QStringList());
    QCOMPARE(rig.sentThenProbe(), enquiry1);
}

void tst_Ccm2Read::readTypes_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("count");
    QTest::addColumn<QByteArray>("field"); // byte count in the header
    QTest::addColumn<QByteArray>("wire"); // data bytes as the PLC sends them
    QTest::addColumn<QString>("value");

    // BCD on the wire: 0x25 arrives as 25; a non-decimal 0xC8 as 128, 0xFF as 165.
    QTest::newRow("bool 1") << "V2000" << int(DT_BOOL) << 1 << QByteArray("0002") << hx("0100")
                            << "QList<bool>:true";
    // c8 15 convert to 128 and 15, so bits 7 to 11 are set. Ten elements from bit 3 cover bits 3
    // to 12: four false, five true, one false.
    QTest::newRow("bool 10 from bit 3") << "V2000.3" << int(DT_BOOL) << 10 << QByteArray("0004")
                                        << hx("c8150000")
                                        << "QList<bool>:false,false,false,false,true,true,true,true,true,false";
    // Bits 15 and 16 lie in different words, so two elements need four bytes: c8 sets the top bit
    // of the first word and 01 the lowest bit of the second.
    QTest::newRow("bool 2 from bit 15") << "V2000.15" << int(DT_BOOL) << 2 << QByteArray("0004")
                                        << hx("00c80100") << "QList<bool>:true,true";
    QTest::newRow("bool 8 from bit 9") << "V2000.9" << int(DT_BOOL) << 8 << QByteArray("0004")
                                       << hx("00c80100")
                                       << "QList<bool>:false,false,false,false,false,false,true,true";
    QTest::newRow("int8 1") << "V2000" << int(DT_INT8) << 1 << QByteArray("0002") << hx("9900")
                            << "QList<char>:99";
    // Three elements fetch four bytes, and the fourth, 78, is dropped.
    QTest::newRow("int8 3") << "V2000" << int(DT_INT8) << 3 << QByteArray("0004") << hx("12345678")
                            << "QList<char>:12,34,56";
    // ff converts to 15 * 10 + 15 = 165, which as a signed char is 165 - 256 = -91.
    QTest::newRow("int8 of 0xFF") << "V2000" << int(DT_INT8) << 1 << QByteArray("0002") << hx("ff00")
                                  << "QList<char>:-91";
    QTest::newRow("uint8 3") << "V2000" << int(DT_UINT8) << 3 << QByteArray("0004") << hx("ff013300")
                             << "QList<uchar>:165,1,33";
    QTest::newRow("int16 3") << "V2000" << int(DT_INT16) << 3 << QByteArray("0006") << hx("341278569999")
                             << "QList<short>:1234,5678,9999";
    QTest::newRow("int16 of 0xFF") << "V2000" << int(DT_INT16) << 1 << QByteArray("0002") << hx("ff00")
                                   << "QList<short>:-91";
    // The low byte enters with its sign, and -91 in an unsigned short is 65536 - 91 = 65445.
    QTest::newRow("uint16 of 0xFF") << "V2000" << int(DT_UINT16) << 1 << QByteArray("0002") << hx("ff00")
                                    << "QList<ushort>:65445";
    QTest::newRow("uint16 2") << "V2000" << int(DT_UINT16) << 2 << QByteArray("0004") << hx("99990100")
                              << "QList<ushort>:9999,1";
    QTest::newRow("int32 2") << "V2000" << int(DT_INT32) << 2 << QByteArray("0008")
                             << hx("7856341299999999") << "QList<int>:12345678,99999999";
    // Each byte is -91, so the sum is -91 * 1010101 = -91919191. Unsigned, in the next row, it is
    // 4294967296 - 91919191.
    QTest::newRow("int32 of 0xFF") << "V2000" << int(DT_INT32) << 1 << QByteArray("0004") << hx("ffffffff")
                                   << "QList<int>:-91919191";
    QTest::newRow("uint32 of 0xFF") << "V2000" << int(DT_UINT32) << 1 << QByteArray("0004") << hx("ffffffff")
                                    << "QList<uint>:4203048105";
    // c8 63 convert to 80 3f and give the pattern 3f800000, which is 1. 00 63 gives 3f000000,
    // which is 0.5.
    QTest::newRow("float 2") << "V2000" << int(DT_FLOAT) << 2 << QByteArray("0008") << hx("c8630000" "00630000")
                             << "QList<float>:1,0.5";
    QTest::newRow("int64 1") << "V2000" << int(DT_INT64) << 1 << QByteArray("0008") << hx("01000000000000c8")
                             << "QList<qlonglong>:-9223372036854775807";
    // The count field is hex: 0010 stands for 16 bytes.
    QTest::newRow("uint64 2") << "V2000" << int(DT_UINT64) << 2 << QByteArray("0010")
                              << hx("01000000000000c8" "0200000000000000")
                              << "QList<qulonglong>:9223372036854775809,2";
    // 15 on the wire converts to the nibble f, so the last group 03 15 15 00 is 3ff0, the top of
    // the pattern of 1.0. In the next row 12 converts to c, and c000 on top is -2.
    QTest::newRow("double 1") << "V2000" << int(DT_DOUBLE) << 1 << QByteArray("0010")
                              << hx("000000000000000000000000" "03151500") << "QList<double>:1";
    QTest::newRow("double 2") << "V2000" << int(DT_DOUBLE) << 2 << QByteArray("0020")
                              << hx("000000000000000000000000" "03151500" "000000000000000000000000" "12000000")
                              << "QList<double>:1,-2";
}

void tst_Ccm2Read::readTypes()
{
    QFETCH(QString, address);
    QFETCH(int, type);
    QFETCH(int, count);
    QFETCH(QByteArray, field);
    QFETCH(QByteArray, wire);
    QFETCH(QString, value);

    Rig rig(FakePeer::Tcp);
    QVERIFY(rig.linked);
    LogCapture log;
    rig.script(ack1, FakePeer::whole(dataAnswer(wire)), true);
    const QDateTime before = QDateTime::currentDateTime();
    const CLabelVariable v = rig.driver.ReadVariable(address, DataType(type), count);
    // Checked before the status, so that a failure shows the driver's own reason first.
    QCOMPARE(log.warnings(), QStringList());
    QCOMPARE(v.status, int(LV_OK));
    CHECK_ECHO(v, address, type, count);
    QVERIFY(v.timestamp >= before);
    QCOMPARE(render(v.value), value);
    QVERIFY(rig.peer.waitDone());
    const QByteArray sent = rig.peer.received();
    QCOMPARE(sent.size(), 21);
    QCOMPARE(sent.mid(3 + 9, 4), field);
    QCOMPARE(sent.right(1), eot);
}

void tst_Ccm2Read::splitAnswers_data()
{
    QTest::addColumn<int>("transport");
    QTest::addColumn<int>("split"); // 0 whole, 1 halves, 2 byte by byte
    QTest::addColumn<bool>("big"); // 300 bytes instead of 6

    for (const auto &t : transports) {
        for (bool big : {false, true}) {
            const QByteArray size = big ? "300 bytes" : "6 bytes";
            newRow(t.name, size + " whole") << int(t.transport) << 0 << big;
            newRow(t.name, size + " halves") << int(t.transport) << 1 << big;
            newRow(t.name, size + " byte by byte") << int(t.transport) << 2 << big;
        }
    }
}

void tst_Ccm2Read::splitAnswers()
{
    QFETCH(int, transport);
    QFETCH(int, split);
    QFETCH(bool, big);

    QByteArray wire;
    QList<unsigned char> bytes;
    if (big) {
        for (int i = 0; i < 300; ++i) {
            // Stays within two decimal digits and changes from byte to byte, so a lost or
            // misplaced piece alters the list. For i = 13 it is 94.
            const int v = (i * 7 + 3) % 100;
            bytes << uchar(v);
            // Packs the two digits into one byte: 94 is sent as 9 * 16 + 4 = 0x94.
            wire.append(char(v / 10 * 16 + v % 10));
        }
        // A block check cut at 256 bytes would cover only the first 44.
        QVERIFY(xorOf(wire.left(44)) != xorOf(wire));
    } else {
        wire = hx("341278569999");
    }
    const QByteArray answer = dataAnswer(wire);

    Rig rig{FakePeer::Transport(transport)};
    QVERIFY(rig.linked);
    LogCapture log;
    // Pieces well within the wait limit; the halves come far enough apart
    // that only the expected length keeps the driver waiting for the rest
    // (on the serial line the quiet gap ends the first piece).
    rig.script(ack1,
               split == 0   ? FakePeer::whole(answer)
                   : split == 1 ? FakePeer::halves(answer, 20)
                                : FakePeer::byteByByte(answer, big ? 0 : 2),
               true);
    // 300 single bytes are an even length, so the request asks for 300 and the answer has 304
    // bytes.
    const CLabelVariable v = big ? rig.driver.ReadVariable(v2000, DT_UINT8, 300)
                                 : rig.driver.ReadVariable(v2000, DT_INT16, 3);
    QCOMPARE(log.warnings(), QStringList());
    QCOMPARE(v.status, int(LV_OK));
    if (big)
        QCOMPARE(v.value.value<QList<unsigned char>>(), bytes);
    else
        QCOMPARE(v.value.value<QList<short>>(), QList<short>({1234, 5678, 9999}));
    QVERIFY(rig.peer.waitDone());
    const QByteArray sent = rig.peer.received();
    QCOMPARE(sent.size(), 21);
    // 300 is 0x012C, and the digit 12 is sent as 0x30 + 12, the less-than sign.
    QCOMPARE(sent.mid(3 + 9, 4), QByteArray(big ? "012<" : "0006"));
    QCOMPARE(sent.right(1), eot);
}

void tst_Ccm2Read::otherTypes_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("enquiryOk");
    QTest::addColumn<QByteArray>("answer"); // empty: silence
    QTest::addColumn<int>("status");

    // 06020303 is the accepted answer to a request for no data, so it is the type that fails.
    QTest::newRow("string") << int(DT_STRING) << true << hx("06020303") << int(LV_BAD_TYPE);
    QTest::newRow("int16 alt") << int(DT_INT16_ALT1) << true << hx("06020303") << int(LV_BAD_TYPE);
    QTest::newRow("double alt") << int(DT_DOUBLE_ALT4) << true << hx("06020303") << int(LV_BAD_TYPE);
    // Where the link fails too, its status wins, since the type is reported after the transaction.
    QTest::newRow("string, enquiry refused") << int(DT_STRING) << false << QByteArray() << int(LV_REPLY_ERROR);
    QTest::newRow("string, no answer") << int(DT_STRING) << true << QByteArray() << int(LV_NO_REPLY);
}

void tst_Ccm2Read::otherTypes()
{
    QFETCH(int, type);
    QFETCH(bool, enquiryOk);
    QFETCH(QByteArray, answer);
    QFETCH(int, status);

    Rig rig(FakePeer::Tcp);
    QVERIFY(rig.linked);
    LogCapture log;
    if (enquiryOk)
        rig.script(ack1, FakePeer::whole(answer), status == LV_BAD_TYPE);
    else
        rig.peer.expect(3, nak1);
    // The count of three is echoed but not sent: for such a type the header asks for 0 bytes.
    const CLabelVariable v = rig.driver.ReadVariable(QStringLiteral("V2000"), DataType(type), 3);
    QCOMPARE(v.status, status);
    CHECK_ECHO(v, v2000, type, 3);
    QVERIFY(!v.value.isValid());
    // A bad type is stamped with a time even after a full transaction; a failed transaction is
    // not.
    QCOMPARE(v.timestamp.isNull(), status != LV_BAD_TYPE);
    QVERIFY(rig.peer.waitDone());
    if (enquiryOk) {
        // A transaction of no data bytes ran.
        const QByteArray sent = rig.peer.received();
        QCOMPARE(sent.mid(3, 17), hx("0130313031303430313030303030311704"));
        QCOMPARE(sent.mid(20), status == LV_BAD_TYPE ? eot : QByteArray());
    }
}

void tst_Ccm2Read::noLink()
{
    // SetConnectPar is not called, so the station is still 0, hence 4e2005 in the log.
    LibZEVA_CCM2 driver;
    LogCapture log;
    const CLabelVariable v = driver.ReadVariable(v2000, DT_INT16, 2);
    QCOMPARE(v.status, int(LV_REPLY_ERROR));
    CHECK_ECHO(v, v2000, DT_INT16, 2);
    QVERIFY(v.timestamp.isNull());
    QVERIFY(!v.value.isValid());
    QCOMPARE(log.warnings(), QStringList({enquiryLine(0, hx("4e2005")), enquiryLine(0, QByteArray())}));
}

void tst_Ccm2Read::badAnswers_data()
{
    QTest::addColumn<int>("transport");
    QTest::addColumn<QByteArray>("answer"); // to a read of two DT_INT16; empty: silence
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("value"); // with status 0

    // The XOR of 34 12 78 56 is 08, so the answer is 06 02 34 12 78 56 03 08. In the status column
    // 7 is a refused answer and 8 is silence.
    const QByteArray good = dataAnswer(hx("34127856"));
    QByteArray corrupted = good;
    corrupted[2] = '\x35';
    for (const auto &t : transports) {
        const int tr = int(t.transport);
        newRow(t.name, "correct") << tr << good << 0 << "1234,5678";
        newRow(t.name, "one byte too many") << tr << good + '\0' << 7 << QString();
        // The first eight bytes are a correct answer, but the length is taken over everything that
        // arrived.
        newRow(t.name, "ten answers") << tr << good.repeated(10) << 7 << QString();
        newRow(t.name, "one byte short") << tr << good.left(7) << 7 << QString();
        newRow(t.name, "empty") << tr << QByteArray() << 8 << QString();
        newRow(t.name, "one byte ack") << tr << hx("06") << 7 << QString();
        newRow(t.name, "one byte etx") << tr << hx("03") << 7 << QString();
        newRow(t.name, "text") << tr << QByteArray("hello world") << 7 << QString();
        // Eight characters have the right length, so the framing check has to catch this: there is
        // neither a 06 in front nor a 03 next to last.
        newRow(t.name, "text of the right length") << tr << QByteArray("hello!!!") << 7 << QString();
        newRow(t.name, "all ones") << tr << hx("ffffffffffffffff") << 7 << QString();
        // Accepted without a 06: the 03 is next to last, the length is eight and the XOR of four
        // zeros is 0.
        newRow(t.name, "zeros framed by etx") << tr << hx("0000000000000300") << 0 << "0,0";
        newRow(t.name, "data byte changed") << tr << corrupted << 7 << QString();
        newRow(t.name, "checksum off by one") << tr << good.left(7) + '\x09' << 7 << QString();
    }
}

void tst_Ccm2Read::badAnswers()
{
    QFETCH(int, transport);
    QFETCH(QByteArray, answer);
    QFETCH(int, status);
    QFETCH(QString, value);

    Rig rig{FakePeer::Transport(transport)};
    QVERIFY(rig.linked);
    LogCapture log;
    rig.script(ack1, FakePeer::whole(answer), status == 0);
    const CLabelVariable v = rig.driver.ReadVariable(v2000, DT_INT16, 2);
    QCOMPARE(v.status, status);
    CHECK_ECHO(v, v2000, DT_INT16, 2);
    if (status == 0) {
        QCOMPARE(render(v.value), QStringLiteral("QList<short>:") + value);
        QVERIFY(rig.peer.waitDone());
        QCOMPARE(rig.peer.received().right(1), eot);
    } else {
        QVERIFY(!v.value.isValid());
        QVERIFY(v.timestamp.isNull());
        // One warning, from the first check that fails; the later checks add none.
        QCOMPARE(log.warnings().size(), 1);
        QCOMPARE(rig.sentThenProbe().mid(20), enquiry1);
    }
}

void tst_Ccm2Read::randomAnswers()
{
    // Answers to a read of two DT_INT16: right ones, damaged ones and noise.
    // The status must be what the checks make of the bytes, and a value may
    // only come from an answer that passed all of them.
    Rig rig(FakePeer::Tcp);
    QVERIFY(rig.linked);
    LogCapture log;
    // A fixed seed gives the same answers in each run, so a failure can be repeated.
    QRandomGenerator random(4);
    const auto randomBytes = [&](int n) {
        QByteArray bytes;
        for (int i = 0; i < n; ++i)
            bytes.append(char(random.bounded(256)));
        return bytes;
    };
    // The rounds share one link, so bytes left over from a refused answer would upset the next
    // round.
    for (int round = 0; round < 40; ++round) {
        QByteArray answer;
        // Pure noise would hardly ever pass the checks, so two of the four cases start from a
        // correct answer.
        switch (random.bounded(4)) {
        case 0: answer = dataAnswer(randomBytes(4)); break;
        case 1:
            answer = dataAnswer(randomBytes(4));
            // The change may hit the second byte, which is not examined, or write the same value
            // again, so the answer can still be right. That is why the expectation is worked out
            // from the bytes.
            answer[random.bounded(answer.size())] = char(random.bounded(256));
            break;
        case 2: answer = randomBytes(8); break;
        default: answer = randomBytes(random.bounded(13)); break;
        }
        int expected = 8;
        if (!answer.isEmpty()) {
            // The size test guards the index, as a single byte has no next-to-last one.
            const bool framed = quint8(answer.at(0)) == 0x06
                || (answer.size() >= 2 && quint8(answer.at(answer.size() - 2)) == 0x03);
            const bool whole = answer.size() == 8 && xorOf(answer.mid(2, 4)) == quint8(answer.at(7));
            expected = framed && whole ? 0 : 7;
        }
        rig.script(ack1, FakePeer::whole(answer), expected == 0);
        const CLabelVariable v = rig.driver.ReadVariable(v2000, DT_INT16, 2);
        QVERIFY(rig.peer.waitDone());
        const QByteArray sent = rig.peer.takeReceived();
        const QByteArray shown = answer.toHex();
        QVERIFY2(v.status == expected, shown.constData());
        // Enquiry and header make 20 bytes, and an accepted answer adds the EOT.
        QCOMPARE(sent.size(), expected == 0 ? 21 : 20);
        if (expected == 0) {
            // A data byte as the driver decodes it: two BCD digits, then the
            // CCM2 build's signed plain char.
            const auto converted = [&](int k) {
                const int b = quint8(answer.at(k));
                // 0xFF gives 165 and wraps to -91, while a proper BCD byte such as 0x25 gives 25.
                return int(qint8((b >> 4) * 10 + (b & 0xF)));
            };
            // The data starts at byte 2, and the later byte of each pair is weighted by 100. Even
            // with both at -128 the sum is -12928, which a short holds.
            const QList<short> values = {short(converted(3) * 100 + converted(2)),
                                         short(converted(5) * 100 + converted(4))};
            QVERIFY2(v.value.value<QList<short>>() == values, shown.constData());
        } else {
            QVERIFY2(!v.value.isValid(), shown.constData());
        }
    }
    // The last round took its bytes out of the record, so a late byte would stand in front of the
    // probe.
    QCOMPARE(rig.sentThenProbe(), enquiry1);
}

void tst_Ccm2Read::oddAddressTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("status"); // without a link: 7 once it gets past the checks

    // Texts without a readable number do not fail the checks, so the read goes on to the missing
    // link and ends with 7.
    QTest::newRow("point") << "." << int(DT_INT16) << 7;
    QTest::newRow("points") << ".." << int(DT_BOOL) << 7;
    QTest::newRow("letter only") << "V" << int(DT_INT16) << 7;
    QTest::newRow("SP only") << "SP" << int(DT_INT16) << 7;
    QTest::newRow("minus only") << "V-" << int(DT_INT16) << 7;
    QTest::newRow("minus zero") << "V-0" << int(DT_INT16) << 7;
    // This number does not parse and passes like other unreadable ones, whereas INT_MAX in the
    // next row parses and is refused as out of range.
    QTest::newRow("too many digits") << "V99999999999" << int(DT_INT16) << 7;
    QTest::newRow("INT_MAX") << "V17777777777" << int(DT_INT16) << 5;
    // Octal 20000000000 is 2147483648, so this is INT_MIN, the lowest number that an int holds.
    QTest::newRow("INT_MIN") << "V-20000000000" << int(DT_INT16) << 5;
    QTest::newRow("bit INT_MIN") << "V0.-2147483648" << int(DT_BOOL) << 5;
    QTest::newRow("bit INT_MAX") << "V0.2147483647" << int(DT_BOOL) << 4;
    QTest::newRow("bit too many digits") << "V0.99999999999" << int(DT_BOOL) << 7;
    // Looks like the placeholders of QString::arg(); CHECK_ECHO shows that the address comes back
    // unchanged.
    QTest::newRow("placeholders") << "V%1%2.%3" << int(DT_BOOL) << 7;
    QTest::newRow("wide letters") << QString::fromUtf8("ＳＰ１") << int(DT_INT16) << 7;
    QTest::newRow("emoji") << QString::fromUtf8("V😀.1") << int(DT_BOOL) << 7;
    QTest::newRow("long") << QString(10000, QLatin1Char('7')) << int(DT_INT16) << 7;
}

void tst_Ccm2Read::oddAddressTexts()
{
    QFETCH(QString, text);
    QFETCH(int, type);
    QFETCH(int, status);

    // No link is needed: a text that passes the checks ends in a failed enquiry, and one that does
    // not is stopped before it.
    LibZEVA_CCM2 driver;
    LogCapture log;
    const CLabelVariable v = driver.ReadVariable(text, DataType(type), 1);
    QCOMPARE(v.status, status);
    CHECK_ECHO(v, text, type, 1);
}

QTEST_GUILESS_MAIN(tst_Ccm2Read)
#include "tst_ccm2read.moc"
