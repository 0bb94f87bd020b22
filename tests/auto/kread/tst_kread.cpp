// The K read end to end: frames on the wire, the checks of the data answer
// with their log lines, the outcome codes, refusals before any traffic, and
// the decoding of every numeric type, against a fake PLC over loopback TCP
// and a pseudo-terminal.

#include <QRandomGenerator>
#include <QtTest>

#include <array>
#include <climits>

#include "kframes.h"

using namespace kframes;

namespace {

// The values double as the index into splitNames and as the loop range in answerChecks_data, so
// Whole must stay 0 and ByteByByte must stay last. A new way of splitting needs a name at the same
// position and a case in given().
enum Split { Whole, Halves, ByteByByte };

// Halves come 20 ms apart: past the driver's first look at the buffer, well
// within its limit.
FakePeer::Answer given(const QByteArray &bytes, int split)
{
    // The split arrives as the plain int of a table column, so the default takes Whole together
    // with any number that is not a Split value.
    switch (split) {
    case Halves: return FakePeer::halves(bytes, 20);
    case ByteByByte: return FakePeer::byteByByte(bytes, 1);
    default: return FakePeer::whole(bytes);
    }
}

// The tables loop over this list to give a row once per transport, with the name as the start of
// the row's name. Most tables thin out the serial line's share, each by a rule of its own.
const struct {
    FakePeer::Transport transport;
    const char *name;
} transports[] = {{FakePeer::Tcp, "tcp"}, {FakePeer::Pty, "pty"}};

// Indexed by the value of Split, so the order here must follow the enum.
const std::array<const char *, 3> splitNames{"whole", "halves", "byte by byte"};

// The frames of a one-word read of I0 for station 1, and the answer that the
// examples of the protocol give for it.
const QByteArray enquiry1 = hex("044b2105");
// The last byte is the XOR of bytes 1 to 5: 40 ^ 01 ^ e0 ^ 00 ^ 01 = a0. The leading 01 and the
// ETB 17 stay outside it.
const QByteArray requestI0 = hex("014001e0000117a0");
// Eleven bytes: five of head, the echo e0 00, the data 12 34, ETX 03 and the block check e0 ^ 00 ^
// 12 ^ 34 = c6. As one int16 the data reads 3412, since the low digits come first. Kept as text
// because the debug switch rows also compare it with the hex dump in the log line.
const char goodI0[] = "0600000000e000123403c6";

// The element list of a read, one number per element.
template <typename T>
QString joined(const QVariant &value)
{
    // Without this guard a list of another element type could be converted, or come out as an
    // empty list, and the comparison would hide that the driver returned the wrong type. An
    // invalid QVariant ends here too, with no type name after the colon.
    if (value.userType() != qMetaTypeId<QList<T>>())
        return QStringLiteral("<list of another type: %1>").arg(QString::fromLatin1(value.typeName()));
    QStringList items;
    // bool and char are promoted to int here, so they print as numbers and not as letters.
    // Floating-point elements print with six significant digits, which is why the expected values
    // in the tables are short ones such as 2.5.
    for (const T &element : value.value<QList<T>>())
        items << QString::number(element);
    return items.join(QLatin1Char(' '));
}

// The requested type decides which list type is demanded, so a driver that answers DT_INT16 with a
// list of int fails even if the numbers agree. Types without a case, such as DT_STRING, have no
// list to show. Callers that expect failures test isValid() first.
QString rendered(const QVariant &value, DataType type)
{
    switch (type) {
    case DT_BOOL: return joined<bool>(value);
    case DT_INT8: return joined<char>(value);
    case DT_UINT8: return joined<unsigned char>(value);
    case DT_INT16: return joined<short>(value);
    case DT_UINT16: return joined<unsigned short>(value);
    case DT_INT32: return joined<int>(value);
    case DT_UINT32: return joined<unsigned int>(value);
    case DT_FLOAT: return joined<float>(value);
    case DT_INT64: return joined<long long>(value);
    case DT_UINT64: return joined<unsigned long long>(value);
    case DT_DOUBLE: return joined<double>(value);
    default: return QStringLiteral("<no list>");
    }
}

// The three overloads turn an outcome into "name: text" lines, so that a whole run can be compared
// as one QStringList and a mismatch shows which part differs. The other two end in this one.
QString field(const char *name, const QString &text)
{
    return QString::fromLatin1(name) + QLatin1String(": ") + text;
}

// Bytes are shown as hex. That includes the messages Rig::sent() returns in place of frames: a
// "sent" field that begins with 3c, the character '<', holds such a message and has to be read as
// text.
QString field(const char *name, const QByteArray &bytes)
{
    return field(name, QString::fromLatin1(bytes.toHex()));
}

// Takes int arguments as well. A literal 0 also lands here, because the integer conversion is
// preferred to building a QString or QByteArray from a null pointer.
QString field(const char *name, qint64 number)
{
    return field(name, QString::number(number));
}

// The log lines of a run, its link ("ip:port") shown as "@".
QStringList maskedLog(const LogCapture &log, const Rig &rig)
{
    // Each TCP rig has a port of its own, so a fixed expected line can't contain it. The blanks on
    // both sides belong to the match: on the serial line the link is only ":0", which could
    // otherwise be found inside other text. Enquiry warnings carry no link and pass through
    // unchanged.
    QStringList lines = logLines(log);
    for (QString &line : lines)
        line.replace(QLatin1Char(' ') + rig.link() + QLatin1Char(' '), QStringLiteral(" @ "));
    return lines;
}

// Builds the same "kind: text" form that logLines() gives, so expected lines can be compared
// directly with maskedLog().
QStringList prefixed(const char *kind, const QStringList &lines)
{
    QStringList all;
    for (const QString &line : lines)
        all << field(kind, line);
    return all;
}

// Reduces a time that differs on every run to fixed words. Both ends count as inside, since a
// quick call can start and finish within the same millisecond. A time outside the call is printed
// in full, to show how far off it is.
QString timeField(const QDateTime &t, const QDateTime &before, const QDateTime &after)
{
    return field("timestamp", t.isNull() ? QStringLiteral("null")
                       : t >= before && t <= after ? QStringLiteral("of the call")
                                                   : t.toString(Qt::ISODateWithMs));
}

} // namespace

// Qt Test runs each slot once per row of the table filled by the slot of the same name with _data.
// Most tests follow one pattern: build the expected lines, let settled() repeat an attempt that
// makes its own Rig, and compare the lists. The attempt must create the Rig itself, because a
// repeated run needs an empty script and an unused link.
class tst_KRead : public QObject
{
    Q_OBJECT
private slots:
    void requestFrames_data();
    void requestFrames();
    void answerChecks_data();
    void answerChecks();
    void debugSwitch_data();
    void debugSwitch();
    void outcomes_data();
    void outcomes();
    void refusedBeforeTraffic_data();
    void refusedBeforeTraffic();
    void dataTypes_data();
    void dataTypes();
    void longRead_data();
    void longRead();
    void badAnswers_data();
    void badAnswers();
};

// Enquiry and read request as they reach the PLC, from read_cmd's arguments.
void tst_KRead::requestFrames_data()
{
    // The values streamed into a row must follow the columns in number, order and type, and QFETCH
    // asks for the same names and types. Enums therefore go in as int and are cast back in the
    // test.
    QTest::addColumn<int>("transport");
    QTest::addColumn<int>("station");
    QTest::addColumn<int>("stationByte");
    QTest::addColumn<int>("wordAddress");
    QTest::addColumn<int>("words");
    QTest::addColumn<int>("area");
    QTest::addColumn<QByteArray>("request");

    // The serial line also carries the rows with bytes that a terminal
    // line could change or swallow.
    const struct {
        // The station byte is the low byte of station + 0x20: 224 + 32 = 256 gives 00, -1 + 32 =
        // 31 gives 1f. In area 0 the word address fills both address bytes, so 513 = 0x0201
        // becomes 02 01. In a lettered area the area code takes the first, so 300 = 0x012c becomes
        // f0 2c.
        const char *name;
        int station, stationByte, wordAddress, words, area;
        const char *request;
        bool serialToo;
    } rows[] = {
        {"station 0", 0, 0x20, 0, 1, LibZEVA_K::AREA_I, "014001e0000117a0", true},
        {"station 1", 1, 0x21, 0, 1, LibZEVA_K::AREA_I, "014001e0000117a0", false},
        {"station 224 wraps", 224, 0x00, 0, 1, LibZEVA_K::AREA_I, "014001e0000117a0", false},
        {"station -1", -1, 0x1f, 0, 1, LibZEVA_K::AREA_I, "014001e0000117a0", false},
        {"station INT_MAX", INT_MAX, 0x1f, 0, 1, LibZEVA_K::AREA_I, "014001e0000117a0", false},
        {"station INT_MIN", INT_MIN, 0x20, 0, 1, LibZEVA_K::AREA_I, "014001e0000117a0", false},
        {"area 0 carries the full address", 1, 0x21, 513, 4, LibZEVA_K::AREA_R, "0140010201041746", false},
        {"lettered area carries the low byte", 1, 0x21, 300, 1, LibZEVA_K::AREA_M, "014001f02c01179c", false},
        {"255 words at the last address", 1, 0x21, 0xFFFF, 255, LibZEVA_K::AREA_R, "014001ffffff17be", false},
        {"no words", 1, 0x21, 0, 0, LibZEVA_K::AREA_I, "014001e0000017a1", false},
        {"XON and XOFF bytes", 241, 0x11, 0x1113, 0x13, LibZEVA_K::AREA_R, "0140011113131750", true},
        {"CR and LF bytes", 0xed, 0x0d, 0x0d0a, 0x7f, LibZEVA_K::AREA_R, "0140010d0a7f1739", true},
    };
    for (const auto &t : transports) {
        for (const auto &r : rows) {
            // The serial rows lie between the others, so the loop has to go on to the next row and
            // can't stop here.
            if (t.transport == FakePeer::Pty && !r.serialToo)
                continue;
            QTest::addRow("%s: %s", t.name, r.name) << int(t.transport) << r.station << r.stationByte
                                                    << r.wordAddress << r.words << r.area << hex(r.request);
        }
    }
}

void tst_KRead::requestFrames()
{
    QFETCH(int, transport);
    QFETCH(int, station);
    QFETCH(int, stationByte);
    QFETCH(int, wordAddress);
    QFETCH(int, words);
    QFETCH(int, area);
    QFETCH(QByteArray, request);

    // Two bytes per word, and none for the row without words. read_cmd hands out the data after
    // the packed-decimal conversion; 0x01 converts to 1, so the same bytes serve as the raw answer
    // and as the expected output. A byte such as 0x12 would come out as 0x0c.
    const QByteArray data(2 * words, '\x01');
    const QStringList expected{field("result", 0), field("output", data),
                               field("sent", enquiry(stationByte) + request + hex("06"))};
    const QStringList observed = settled(expected, [&]() -> QStringList {
        Rig rig{FakePeer::Transport(transport)};
        if (!rig.open())
            return QStringList{QStringLiteral("not connected")};
        // The echo is taken from bytes 3 and 4 of the expected request, so the answer passes the
        // echo check for every row's area and address.
        rig.script(FakePeer::whole(answer(quint8(request.at(3)), quint8(request.at(4)), data)));
        QByteArray out;
        // The last argument is the address text that log lines quote. This test does not look at
        // the log, so its content does not matter here.
        const int r = rig.driver.cmd.read_cmd(station, wordAddress, words, &out, area,
                                              QStringLiteral("X"));
        return QStringList{field("result", r), field("output", out), field("sent", rig.sent())};
    });
    QCOMPARE(observed, expected);
}

// Each check of the answers in its order, with its result, its warning, what
// reaches the output and which frames go out. The output starts as "ab":
// the transaction appends to it, and only on success.
void tst_KRead::answerChecks_data()
{
    // phases ties a row together: it sets how many frames are expected from the driver and how
    // many steps the fake PLC is given. It must agree with the point at which the row's answers
    // make the driver stop.
    QTest::addColumn<int>("transport");
    QTest::addColumn<int>("split");
    QTest::addColumn<QByteArray>("enquiryAnswer");
    QTest::addColumn<QByteArray>("dataAnswer");
    QTest::addColumn<int>("phases"); // frames sent: enquiry, request, closing ACK
    QTest::addColumn<QByteArray>("closingAnswer");
    QTest::addColumn<int>("result");
    QTest::addColumn<QByteArray>("appended");
    QTest::addColumn<QStringList>("warnings");

    const char *const ack = "4b2106";
    // A nullptr answer belongs to a step that the transaction does not reach, while "" is a step
    // that is reached and met with silence. A nullptr warning means that the log must stay empty.
    const struct {
        const char *name;
        const char *enquiryAnswer;
        // Refused answers are mostly made so that a single check can reject them. The wrong area
        // echo e1 comes with a matching block check, e1 ^ 12 ^ 34 = c7, and the short answer with
        // e0 ^ 12 = f2. In the row with ETX after the cut, the second-last byte is 03 in all 13
        // bytes received, but 05 once they are cut to the 11 that one word needs.
        const char *dataAnswer;
        int phases;
        const char *closingAnswer;
        // 0 is success, -2 a request that got no answer, and -1 every other refusal in this table,
        // the unanswered enquiry included.
        int result;
        const char *appended;
        // The hex at the end shows how far the checks had come: the echo and block check warnings
        // show the answer without its leading ACK, the earlier ones with it.
        const char *warning;
        bool split;
        bool serialToo;
    } rows[] = {
        {"accepted", ack, goodI0, 3, "04", 0, "0c22", nullptr, true, true},
        {"closing ACK unanswered", ack, goodI0, 3, "", 0, "0c22", nullptr, false, false},
        {"bytes past the answer cut", ack, "0600000000e000123403c60406", 3, "04", 0, "0c22", nullptr, true, false},
        {"enquiry answer: only byte 2 examined", "ffff06ff", goodI0, 3, "04", 0, "0c22", nullptr, false, false},
        {"answer byte 1 not examined", ack, "06ff000000e000123403c6", 3, "04", 0, "0c22", nullptr, false, false},
        {"packed digits 99 0a", ack, "0600000000e000990a0373", 3, "04", 0, "630a", nullptr, false, false},
        {"packed digits ff 25", ack, "0600000000e000ff25033a", 3, "04", 0, "a519", nullptr, false, false},

        {"enquiry unanswered", "", nullptr, 1, nullptr, -1, "", "lib[ZEVA_K]报文返回错误 ID=1msg : ", false, true},
        {"enquiry not acknowledged", "4b2115", nullptr, 1, nullptr, -1, "",
         "lib[ZEVA_K]报文返回错误 ID=1msg : 4b2115", false, false},
        {"enquiry answer of two bytes", "4b21", nullptr, 1, nullptr, -1, "",
         "lib[ZEVA_K]报文返回错误 ID=1msg : 4b21", false, false},
        {"enquiry ACK in byte 0", "06", nullptr, 1, nullptr, -1, "", "lib[ZEVA_K]报文返回错误 ID=1msg : 06",
         false, false},

        {"request unanswered", ack, "", 2, nullptr, -2, "",
         "lib[ZEVA_K]返回的报文长度为0 @ ID=1 I0 len = 1 msg : ", false, true},
        {"first byte not ACK", ack, "1500000000e000123403c6", 2, nullptr, -1, "",
         "lib[ZEVA_K]返回的功能码错误 @ ID=1 I0 len = 1 msg : 1500000000e000123403c6", false, true},
        {"no ETX", ack, "0600000000e000123402c6", 2, nullptr, -1, "",
         "lib[ZEVA_K]返回的功能码错误 @ ID=1 I0 len = 1 msg : 0600000000e000123402c6", false, false},
        {"ETX judged after the cut", ack, "0600000000e000123405c60377", 2, nullptr, -1, "",
         "lib[ZEVA_K]返回的功能码错误 @ ID=1 I0 len = 1 msg : 0600000000e000123405c6", false, false},
        {"one byte", ack, "06", 2, nullptr, -1, "", "lib[ZEVA_K]返回的功能码错误 @ ID=1 I0 len = 1 msg : 06",
         false, false},
        {"short answer", ack, "0600000000e0001203f2", 2, nullptr, -1, "",
         "lib[ZEVA_K]报文返回长度错误 @ ID=1 I0 len = 1 msg : 0600000000e0001203f2", true, true},
        {"three-byte answer", ack, "060300", 2, nullptr, -1, "",
         "lib[ZEVA_K]报文返回长度错误 @ ID=1 I0 len = 1 msg : 060300", false, false},
        {"area echo wrong", ack, "0600000000e100123403c7", 2, nullptr, -1, "",
         "lib[ZEVA_K]报文返回的地址错误 @ ID=1 I0 len = 1 msg : 00000000e100123403c7", false, false},
        {"address echo wrong", ack, "0600000000e001123403c7", 2, nullptr, -1, "",
         "lib[ZEVA_K]报文返回的地址错误 @ ID=1 I0 len = 1 msg : 00000000e001123403c7", false, false},
        {"block check wrong", ack, "0600000000e000123403c7", 2, nullptr, -1, "",
         "lib[ZEVA_K]报文校验码错误 @ ID=1 I0 len = 1 msg : 00000000e000123403c7", true, true},
        {"block check covers byte 2", ack, "0600010000e000123403c6", 2, nullptr, -1, "",
         "lib[ZEVA_K]报文校验码错误 @ ID=1 I0 len = 1 msg : 00010000e000123403c6", false, false},
        {"block check covers the data", ack, "0600000000e000123503c6", 2, nullptr, -1, "",
         "lib[ZEVA_K]报文校验码错误 @ ID=1 I0 len = 1 msg : 00000000e000123503c6", false, false},
    };
    for (const auto &t : transports) {
        for (const auto &r : rows) {
            if (t.transport == FakePeer::Pty && !r.serialToo)
                continue;
            // Rows without the split mark run once, as Whole; marked rows run in all three ways
            // and expect the same result from each. The counter is an int because a plain enum has
            // no increment.
            for (int split = Whole; split <= (r.split ? ByteByByte : Whole); ++split) {
                QTest::addRow("%s: %s, %s", t.name, r.name, splitNames.at(size_t(split)))
                    << int(t.transport) << split << hex(r.enquiryAnswer) << hex(r.dataAnswer ? r.dataAnswer : "")
                    << r.phases << hex(r.closingAnswer ? r.closingAnswer : "") << r.result << hex(r.appended)
                    << (r.warning ? QStringList{QString::fromUtf8(r.warning)} : QStringList());
            }
        }
    }
}

void tst_KRead::answerChecks()
{
    QFETCH(int, transport);
    QFETCH(int, split);
    QFETCH(QByteArray, enquiryAnswer);
    QFETCH(QByteArray, dataAnswer);
    QFETCH(int, phases);
    QFETCH(QByteArray, closingAnswer);
    QFETCH(int, result);
    QFETCH(QByteArray, appended);
    QFETCH(QStringList, warnings);

    // No request after a refused enquiry, no closing ACK after a refused
    // answer; with the debug switch off, only warnings.
    const std::array<QByteArray, 3> frames{enquiry1, requestI0, hex("06")};
    QByteArray sent;
    // One phase means the enquiry alone, two add the read request, three the closing ACK.
    for (int i = 0; i < phases; ++i)
        sent += frames.at(size_t(i));
    const QStringList expected = QStringList{field("result", result), field("output", "ab" + appended),
                                             field("sent", sent)}
        + prefixed("warning", warnings);
    const QStringList observed = settled(expected, [&]() -> QStringList {
        // Created before the rig, so lines logged while connecting would be compared too. The
        // expected list holds every line of the run, which makes an extra warning a failure just
        // like a missing one.
        LogCapture log;
        Rig rig{FakePeer::Transport(transport)};
        if (!rig.open())
            return QStringList{QStringLiteral("not connected")};
        rig.peer.expect(4, given(enquiryAnswer, split));
        // Only the steps that the driver will use may be queued. Rig::sent() adds its marker
        // behind them, and a step left over would make it report an unused script in place of the
        // frames.
        if (phases >= 2)
            rig.peer.expect(8, given(dataAnswer, split));
        // The closing answer may be empty: the data has been accepted by then, and the read still
        // gives 0.
        if (phases >= 3)
            rig.peer.expect(1, closingAnswer);
        QByteArray out("ab");
        const int r = rig.driver.cmd.read_cmd(1, 0, 1, &out, LibZEVA_K::AREA_I, QStringLiteral("I0"));
        return QStringList{field("result", r), field("output", out), field("sent", rig.sent())}
            + maskedLog(log, rig);
    });
    QCOMPARE(observed, expected);
}

// The trace lines come before any warning, and only while the switch is on.
void tst_KRead::debugSwitch_data()
{
    QTest::addColumn<QList<int>>("commands");
    QTest::addColumn<QByteArray>("enquiryAnswer");
    QTest::addColumn<QByteArray>("dataAnswer");
    QTest::addColumn<int>("phases");
    QTest::addColumn<QStringList>("lines");

    // Arguments for DebugCmd, applied in order before the read. An empty list leaves the switch as
    // a new driver has it, which the last row expects to be off.
    const QList<int> on{DEBUG_START};
    const QList<int> onOff{DEBUG_START, DEBUG_STOP};
    const QByteArray ack = enquiryAck();
    const QString command = QString::fromUtf8("lib[ZEVA_K]读命令 @ ID=1 0xI0 len = 1 msg : 014001e0000117a0");
    // The trace of the answer is expected even when nothing came, and then ends after "msg : ".
    const QString response = QString::fromUtf8("lib[ZEVA_K]读响应 @ ID=1 0xI0 len = 1 msg : ");
    const QString refused =
        QString::fromUtf8("lib[ZEVA_K]返回的功能码错误 @ ID=1 I0 len = 1 msg : 1500000000e000123403c6");
    const QString silent = QString::fromUtf8("lib[ZEVA_K]返回的报文长度为0 @ ID=1 I0 len = 1 msg : ");

    QTest::newRow("on: read") << on << ack << hex(goodI0) << 3
                              << QStringList{command, response + QLatin1String(goodI0)};
    // The trace shows all twelve bytes as they arrived, with the trailing 04, although the checks
    // work on the first eleven.
    QTest::newRow("on: the answer as received") << on << ack << hex("0600000000e000123403c604") << 3
                                                << QStringList{command, response + "0600000000e000123403c604"};
    QTest::newRow("on: unanswered") << on << ack << QByteArray() << 2 << QStringList{command, response, silent};
    QTest::newRow("on: refused") << on << ack << hex("1500000000e000123403c6") << 2
                                 << QStringList{command, response + "1500000000e000123403c6", refused};
    // No trace here even with the switch on, because the traced request is not sent after a
    // refused enquiry.
    QTest::newRow("on: enquiry refused")
        << on << hex("4b2115") << QByteArray() << 1
        << QStringList{QString::fromUtf8("lib[ZEVA_K]报文返回错误 ID=1msg : 4b2115")};
    QTest::newRow("on then off: read") << onOff << ack << hex(goodI0) << 3 << QStringList();
    QTest::newRow("on then off: refused") << onOff << ack << hex("1500000000e000123403c6") << 2
                                          << QStringList{refused};
    QTest::newRow("off: unanswered") << QList<int>() << ack << QByteArray() << 2 << QStringList{silent};
}

void tst_KRead::debugSwitch()
{
    QFETCH(QList<int>, commands);
    QFETCH(QByteArray, enquiryAnswer);
    QFETCH(QByteArray, dataAnswer);
    QFETCH(int, phases);
    QFETCH(QStringList, lines);

    // The traces are debug lines, the rest warnings.
    QStringList expected;
    // Only the two trace lines write the address as 0xI0; the warnings write I0 or, for the
    // enquiry, no address. That difference is what sorts the lines into debug and warning.
    for (const QString &line : lines)
        expected << field(line.contains(QLatin1String(" 0xI0 ")) ? "debug" : "warning", line);
    const QStringList observed = settled(expected, [&]() -> QStringList {
        Rig rig{FakePeer::Tcp};
        if (!rig.open())
            return QStringList{QStringLiteral("not connected")};
        for (int command : commands)
            rig.driver.DebugCmd(EDebugCmdType(command));
        rig.peer.expect(4, enquiryAnswer);
        if (phases >= 2)
            rig.peer.expect(8, dataAnswer);
        if (phases >= 3)
            rig.peer.expect(1, hex("04"));
        // Created after connecting and switching, unlike in the answer checks, so that only the
        // lines of the read itself are compared.
        LogCapture log;
        rig.driver.ReadVariable(QStringLiteral("I0"), DT_INT16, 1);
        return maskedLog(log, rig);
    });
    QCOMPARE(observed, expected);
}

// The outcome codes of a read and what every outcome carries.
void tst_KRead::outcomes_data()
{
    QTest::addColumn<bool>("linked");
    QTest::addColumn<QByteArray>("enquiryAnswer");
    QTest::addColumn<QByteArray>("dataAnswer");
    QTest::addColumn<int>("phases");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("sent");

    const QByteArray ack = enquiryAck();
    // An answer without data has nine bytes and still passes: its block check is 01 ^ 02 ^ 08 ^ e0
    // = eb.
    const QByteArray noData = answer(0xE0, 0x00, QByteArray());
    const QByteArray read = enquiry1 + requestI0 + hex("06");
    const QByteArray noWords = enquiry1 + request(0xE0, 0x00, 0) + hex("06");

    QTest::newRow("read") << true << ack << hex(goodI0) << 3 << int(DT_INT16) << 1 << 0 << read;
    QTest::newRow("enquiry refused") << true << hex("4b2115") << QByteArray() << 1 << int(DT_INT16) << 1 << 7
                                     << enquiry1;
    // An unanswered request has a status of its own, 8, matching the -2 of read_cmd. The failures
    // that read_cmd reports as -1 become 7.
    QTest::newRow("request unanswered") << true << ack << QByteArray() << 2 << int(DT_INT16) << 1 << 8
                                        << enquiry1 + requestI0;
    QTest::newRow("answer refused") << true << ack << hex("0600000000e000123403c7") << 2 << int(DT_INT16) << 1
                                    << 7 << enquiry1 + requestI0;
    // A type without a decoder still runs a transaction, of no words.
    QTest::newRow("string") << true << ack << noData << 3 << int(DT_STRING) << 3 << 2 << noWords;
    QTest::newRow("alternative int16") << true << ack << noData << 3 << int(DT_INT16_ALT1) << 2 << 2 << noWords;
    // The missing decoder shows only after a transaction that succeeded, so a refused enquiry
    // gives 7 here and not 2.
    QTest::newRow("string, enquiry refused") << true << hex("4b2115") << QByteArray() << 1 << int(DT_STRING) << 3
                                             << 7 << enquiry1;
    // A driver without a link is not refused up front. It tries the enquiry, gets no answer and
    // ends with the same 7 as a refused one.
    QTest::newRow("no link") << false << QByteArray() << QByteArray() << 0 << int(DT_INT16) << 1 << 7
                             << QByteArray();
}

void tst_KRead::outcomes()
{
    QFETCH(bool, linked);
    QFETCH(QByteArray, enquiryAnswer);
    QFETCH(QByteArray, dataAnswer);
    QFETCH(int, phases);
    QFETCH(int, type);
    QFETCH(int, count);
    QFETCH(int, status);
    QFETCH(QByteArray, sent);

    // The lines of the transaction are the answer checks' matter; without a
    // link, the enquiry goes unanswered and says so.
    const bool current = status == LV_OK || status == LV_BAD_TYPE;
    // Address, count and type come back as they were asked, whatever the outcome. A failed
    // transaction leaves the timestamp null, while a missing decoder still gets one because the
    // exchange itself worked. The value 3412 comes from the data 12 34: 34 * 100 + 12.
    const QStringList expected{
        field("status", status),
        field("address", QStringLiteral("I0")),
        field("count", count),
        field("type", type),
        field("accessStatus", 1),
        field("auxInt", 0),
        field("auxText", QString()),
        field("timestamp", current ? QStringLiteral("of the call") : QStringLiteral("null")),
        field("value", status == LV_OK ? QStringLiteral("3412") : QStringLiteral("invalid")),
        linked ? field("sent", sent)
               : field("warning", QString::fromUtf8("lib[ZEVA_K]报文返回错误 ID=1msg : ")),
    };
    const QStringList observed = settled(expected, [&]() -> QStringList {
        LogCapture log;
        Rig rig{FakePeer::Tcp};
        if (linked) {
            if (!rig.open())
                return QStringList{QStringLiteral("not connected")};
            rig.peer.expect(4, enquiryAnswer);
            if (phases >= 2)
                rig.peer.expect(8, dataAnswer);
            if (phases >= 3)
                rig.peer.expect(1, hex("04"));
        } else {
            // Only the station is set, since the warning names it as ID=1. ConnectDrive is left
            // out on purpose of the row, and with it rig.sent(), whose marker byte needs the link.
            rig.driver.SetConnectPar(QStringLiteral("1"));
        }
        // The two clock readings must enclose nothing but the call, because timeField() accepts
        // any time between them.
        const QDateTime before = QDateTime::currentDateTime();
        const CLabelVariable v = rig.driver.ReadVariable(QStringLiteral("I0"), DataType(type), count);
        const QDateTime after = QDateTime::currentDateTime();
        QStringList seen{
            field("status", v.status),
            field("address", v.address),
            field("count", v.count),
            field("type", int(v.dataType)),
            field("accessStatus", v.accessStatus),
            field("auxInt", v.auxInt),
            field("auxText", v.auxText),
            timeField(v.timestamp, before, after),
            field("value", v.value.isValid() ? rendered(v.value, DataType(type))
                                             : QStringLiteral("invalid")),
        };
        if (linked)
            seen << field("sent", rig.sent());
        else
            seen << maskedLog(log, rig);
        return seen;
    });
    QCOMPARE(observed, expected);
}

// What the request cannot carry, or the host should not ask, costs no traffic.
void tst_KRead::refusedBeforeTraffic_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("status");

    // The limit is the 255 words of the count byte, and each count row goes just past it: 128
    // uint32 of 2 words, 64 int64 of 4 and 32 doubles of 8 all make 256, 511 bytes round up to
    // 256, and so do 4081 bits. Bools count from the text's bit number: 4000 + 96 = 4096 bits,
    // again 256 words.
    const struct {
        const char *name;
        const char *address;
        DataType type;
        // The INT_MAX rows demand arithmetic wider than int. Added in 32 bits, a bit number and a
        // count of INT_MAX each would wrap to -2 and look like a small request.
        int count;
        // Where a row breaks two rules, the status fixes the order of the checks: a negative
        // address comes before the count, and both the count and the address range come before the
        // type.
        int status;
    } rows[] = {
        {"count 0", "M0", DT_INT16, 0, LV_BAD_COUNT},
        {"count -1", "M0", DT_INT16, -1, LV_BAD_COUNT},
        {"negative address", "I-1", DT_INT16, 1, LV_BAD_ADDRESS},
        {"negative address before count 0", "I-1", DT_INT16, 0, LV_BAD_ADDRESS},
        {"DT_NONE", "M0", DT_NONE, 1, LV_BAD_TYPE},
        {"count 0 before DT_NONE", "M0", DT_NONE, 0, LV_BAD_COUNT},
        {"256 int16 need 256 words", "M0", DT_INT16, 256, LV_BAD_COUNT},
        {"128 uint32", "M0", DT_UINT32, 128, LV_BAD_COUNT},
        {"64 int64", "M0", DT_INT64, 64, LV_BAD_COUNT},
        {"32 doubles of 16 bytes", "M0", DT_DOUBLE, 32, LV_BAD_COUNT},
        {"511 uint8", "M0", DT_UINT8, 511, LV_BAD_COUNT},
        {"4081 bools", "M0", DT_BOOL, 4081, LV_BAD_COUNT},
        {"bools from bit 4000 past 255 words", "M0.4000", DT_BOOL, 96, LV_BAD_COUNT},
        {"INT_MAX int16", "M0", DT_INT16, INT_MAX, LV_BAD_COUNT},
        {"INT_MAX bools from bit INT_MAX", "M0.2147483647", DT_BOOL, INT_MAX, LV_BAD_COUNT},
        {"lettered area above octal 377", "M400", DT_INT16, 1, LV_BAD_ADDRESS},
        {"SP above octal 377", "SP400", DT_INT16, 1, LV_BAD_ADDRESS},
        {"area 0 above 0xFFFF", "R200000", DT_INT16, 1, LV_BAD_ADDRESS},
        {"address range before DT_NONE", "T400", DT_NONE, 1, LV_BAD_ADDRESS},
        {"bool with a negative bit", "M0.-1", DT_BOOL, 1, LV_BAD_ADDRESS},
    };
    for (const auto &r : rows)
        QTest::newRow(r.name) << QString::fromLatin1(r.address) << int(r.type) << r.count << r.status;
}

void tst_KRead::refusedBeforeTraffic()
{
    QFETCH(QString, address);
    QFETCH(int, type);
    QFETCH(int, count);
    QFETCH(int, status);

    LogCapture log;
    Rig rig{FakePeer::Tcp};
    // The link is open, so an empty wire shows that the driver refused the read and not that it
    // had nowhere to send it.
    QVERIFY(rig.open());
    const QDateTime before = QDateTime::currentDateTime();
    const CLabelVariable v = rig.driver.ReadVariable(address, DataType(type), count);
    const QDateTime after = QDateTime::currentDateTime();

    QCOMPARE(v.status, status);
    QCOMPARE(v.address, address);
    QCOMPARE(v.count, count);
    QCOMPARE(int(v.dataType), type);
    // A refusal carries the time of the call, unlike a transaction that failed, which leaves the
    // timestamp null.
    QVERIFY(v.timestamp >= before && v.timestamp <= after);
    QVERIFY(!v.value.isValid());
    // With no step queued, the marker is the only byte the fake PLC should receive, and sent()
    // returns what came before it. Compared as hex so that a stray frame is readable in the
    // failure.
    QCOMPARE(rig.sent().toHex(), QByteArray());
    QCOMPARE(log.texts(), QStringList());
}

// Every numeric type from the PLC's bytes to the host's elements. Raw bytes
// are what the PLC sends; each goes through the packed-decimal conversion
// first, so 0xC8 arrives as 128, 0xFF as 165. This plug-in's char is
// unsigned: bytes above 127 count positive in the integer decoders.
void tst_KRead::dataTypes_data()
{
    QTest::addColumn<int>("transport");
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("words"); // the request's count byte
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("values");

    const struct {
        const char *name;
        const char *address;
        DataType type;
        int count;
        // Single bytes are fetched in whole words: 5 uint8 need 3 words, and the sixth byte is
        // sent but must not appear among the values.
        int words;
        // After the packed conversion, 16-bit and 32-bit integers are put together in steps of
        // 100, low byte first: 78 56 34 12 gives 12345678, and ff ff ff ff gives 165 * 1010101 =
        // 166666665. The 64-bit types use steps of 256: ff ff gives 165 + 165 * 256 = 42405, and
        // c8 in the top byte becomes 0x80, the sign bit.
        const char *data;
        // Floats have their high word first: c8 63 00 00 converts to 80 3f 00 00, the words 3f80
        // and 0000, which is 1. A double spends one byte on each hex digit of its bit pattern, and
        // bytes 12 to 15 hold the top four: 03 15 15 00 converts to 3, 15, 15, 0, so 3ff0 and the
        // value 1; 12 is the digit c, so c000 and -2.
        const char *values;
    } rows[] = {
        // 05 -> bits 0 and 2; 81 -> bits 8, 12 and 14; 01 -> bit 16.
        {"9 bools", "M0", DT_BOOL, 9, 2, "05810100", "1 0 1 0 0 0 0 0 1"},
        // From bit 14, 4 bits reach into the second word: 2 words fetched.
        {"bools from bit 14", "M0.14", DT_BOOL, 4, 2, "00990700", "1 0 1 1"},
        {"1 int8 fetches a word", "M0", DT_INT8, 1, 1, "9912", "99"},
        {"3 int8, above 127", "M0", DT_INT8, 3, 2, "c8ff1234", "128 165 12"},
        {"5 uint8", "M0", DT_UINT8, 5, 3, "000199ff2500", "0 1 99 165 25"},
        {"3 int16", "M0", DT_INT16, 3, 3, "1234ff0000ff", "3412 165 16500"},
        {"2 uint16", "M0", DT_UINT16, 2, 2, "ff009999", "165 9999"},
        {"2 int32", "M0", DT_INT32, 2, 4, "78563412ffffffff", "12345678 166666665"},
        {"1 uint32", "M0", DT_UINT32, 1, 2, "99999999", "99999999"},
        {"2 floats", "M0", DT_FLOAT, 2, 4, "c863000032640000", "1 2.5"},
        {"1 int64", "M0", DT_INT64, 1, 4, "01000000000000c8", "-9223372036854775807"},
        {"2 uint64", "M0", DT_UINT64, 2, 8, "01000000000000c8ffff000000000000",
         "9223372036854775809 42405"},
        {"2 doubles of 16 bytes", "M0", DT_DOUBLE, 2, 16,
         "000000000000000000000000" "03151500" "000000000000000000000000" "12000000", "1 -2"},
    };
    // Over TCP: the serial line's handling of every byte value is shown by
    // the long reads.
    for (const auto &r : rows) {
        QTest::newRow(r.name) << int(FakePeer::Tcp) << QString::fromLatin1(r.address) << int(r.type)
                              << r.count << r.words << hex(r.data) << QString::fromLatin1(r.values);
    }
}

void tst_KRead::dataTypes()
{
    QFETCH(int, transport);
    QFETCH(QString, address);
    QFETCH(int, type);
    QFETCH(int, count);
    QFETCH(int, words);
    QFETCH(QByteArray, data);
    QFETCH(QString, values);
    // Checks the table itself: data that does not fill the stated words would be refused by the
    // driver's length check, and the row would fail for a misleading reason.
    QCOMPARE(data.size(), 2 * words);

    // The request and the echo are fixed to area byte f0 and address 0, so every row has to read
    // from M0. A bit number is allowed, as it changes only the word count.
    const QStringList expected{field("status", 0), field("values", values), field("count", count),
                               field("type", type),
                               field("sent", enquiry1 + request(0xF0, 0x00, quint8(words)) + hex("06"))};
    const QStringList observed = settled(expected, [&]() -> QStringList {
        Rig rig{FakePeer::Transport(transport)};
        if (!rig.open())
            return QStringList{QStringLiteral("not connected")};
        rig.script(FakePeer::whole(answer(0xF0, 0x00, data)));
        const CLabelVariable v = rig.driver.ReadVariable(address, DataType(type), count);
        return QStringList{field("status", v.status), field("values", rendered(v.value, DataType(type))),
                           field("count", v.count), field("type", int(v.dataType)),
                           field("sent", rig.sent())};
    });
    QCOMPARE(observed, expected);
}

// Reads of many words: the block check covers the whole answer. The data
// bytes run through every value 0..255, so that a line that changed or
// swallowed a byte would show.
void tst_KRead::longRead_data()
{
    QTest::addColumn<int>("transport");
    QTest::addColumn<int>("split");
    QTest::addColumn<int>("words");
    QTest::addColumn<int>("corrupt"); // data offset changed after the block check is made, or -1
    for (const auto &t : transports) {
        QTest::addRow("%s: 200 words", t.name) << int(t.transport) << int(Whole) << 200 << -1;
        // The largest read that the count byte can ask for: 510 data bytes, 519 in the whole
        // answer.
        QTest::addRow("%s: 255 words in halves", t.name) << int(t.transport) << int(Halves) << 255 << -1;
        QTest::addRow("%s: 200 words, byte 300 wrong", t.name) << int(t.transport) << int(Whole) << 200 << 300;
    }
}

void tst_KRead::longRead()
{
    QFETCH(int, transport);
    QFETCH(int, split);
    QFETCH(int, words);
    QFETCH(int, corrupt);

    QByteArray data;
    QStringList values;
    for (int j = 0; j < 2 * words; ++j)
        data += char(j & 0xFF);
    // Works out the expected int16 independently of the driver: word 5 holds 0a 0b, which convert
    // to 10 and 11 and give 11 * 100 + 10 = 1110. The largest, from fe ff, is 165 * 100 + 164 =
    // 16664 and fits a short.
    for (int k = 0; k < words; ++k)
        values << QString::number(fromPacked(quint8(data.at(2 * k + 1))) * 100
                                  + fromPacked(quint8(data.at(2 * k))));
    QByteArray reply = answer(0x00, 0x00, data);
    // Seven bytes stand before the data, so offset 300 is byte 307 of the answer. Flipping one bit
    // after answer() has made the block check leaves the two in disagreement, while length, echo
    // and ETX stay right and only the block check can refuse it.
    if (corrupt >= 0)
        reply[7 + corrupt] = char(reply.at(7 + corrupt) ^ 0x40);

    const QByteArray sent = enquiry1 + request(0x00, 0x00, quint8(words));
    // A corrupted answer gets no closing ACK, so the frames end with the request. The warning
    // quotes the whole answer apart from its first byte.
    const QStringList expected = corrupt < 0
        ? QStringList{field("status", 0), field("values", values.join(QLatin1Char(' '))),
                      field("sent", sent + hex("06"))}
        : QStringList{field("status", 7), field("values", QStringLiteral("<no list>")), field("sent", sent),
                      field("warning", QString::fromUtf8("lib[ZEVA_K]报文校验码错误 @ ID=1 R0 len = %1 msg : %2")
                                           .arg(words)
                                           .arg(QString::fromLatin1(reply.mid(1).toHex())))};
    const QStringList observed = settled(expected, [&]() -> QStringList {
        LogCapture log;
        Rig rig{FakePeer::Transport(transport)};
        if (!rig.open())
            return QStringList{QStringLiteral("not connected")};
        rig.peer.expect(4, enquiryAck());
        rig.peer.expect(8, given(reply, split));
        // The closing step is queued only for a good answer; otherwise it would stay unused and
        // sent() could not report the frames.
        if (corrupt < 0)
            rig.peer.expect(1, hex("04"));
        const CLabelVariable v = rig.driver.ReadVariable(QStringLiteral("R0"), DT_INT16, words);
        const QString shown = v.value.isValid() ? rendered(v.value, DT_INT16) : QStringLiteral("<no list>");
        return QStringList{field("status", v.status), field("values", shown), field("sent", rig.sent())}
            + maskedLog(log, rig);
    });
    QCOMPARE(observed, expected);
}

// Odd answers, to the enquiry and to the request: the read ends with one of
// its outcome codes, and reports success only with the data of an answer
// that passes every check.
void tst_KRead::badAnswers_data()
{
    QTest::addColumn<int>("transport");
    QTest::addColumn<QByteArray>("enquiryAnswer");
    QTest::addColumn<QByteArray>("dataAnswer");
    QTest::addColumn<int>("lateMs");

    const QByteArray ack = enquiryAck();
    const QByteArray good = hex(goodI0);
    // Rows carry no expected result. The test works it out from the bytes, which lets the random
    // rows below stand in the same table.
    struct Row {
        QByteArray name, enquiryAnswer, dataAnswer;
        int lateMs;
    };
    QList<Row> rows = {
        {"empty", ack, QByteArray(), 0},
        {"one byte ACK", ack, hex("06"), 0},
        {"one byte ETX", ack, hex("03"), 0},
        {"ACK ETX", ack, hex("0603"), 0},
        {"eleven 0xff", ack, QByteArray(11, '\xff'), 0},
        {"cut to 10", ack, good.left(10), 0},
        {"cut to 5", ack, good.left(5), 0},
        {"shifted by a byte", ack, QByteArray(1, '\0') + good, 0},
        {"followed by 300 bytes", ack, good + QByteArray(300, '\x03'), 0},
        {"4 KiB of ACK ETX", ack, QByteArray(2048, '\x06') + QByteArray(2048, '\x03'), 0},
        {"late", ack, good, 400},
        {"enquiry answer empty", QByteArray(), good, 0},
        {"enquiry answer of one ACK", hex("06"), good, 0},
        {"enquiry answer of 40 bytes", QByteArray(40, '\x06'), good, 0},
    };
    // Taken before the random rows are appended, so it marks where they begin.
    const int fixedRows = rows.size();
    // The fixed seed gives the same bytes on each run, so a failing row can be repeated by its
    // name. The rows draw from one sequence: another draw placed further up changes the bytes of
    // those after it.
    QRandomGenerator random(20240611);
    // Lengths from 0 to 24 bytes, on both sides of the 11 that a valid answer has.
    for (int i = 0; i < 6; ++i) {
        QByteArray bytes(int(random.bounded(25)), '\0');
        for (char &b : bytes)
            b = char(random.bounded(256));
        rows.append({"random " + QByteArray::number(i), ack, bytes, 0});
    }
    // The changed byte may get its old value again, or be one that is not examined, so a row of
    // this kind can still be a valid answer.
    for (int i = 0; i < 8; ++i) {
        QByteArray bytes = good;
        const int at = int(random.bounded(bytes.size()));
        bytes[at] = char(random.bounded(256));
        rows.append({"one byte changed " + QByteArray::number(i), ack, bytes, 0});
    }
    // Up to five bytes, with ACK favoured in every position, so that byte 2 is often an ACK and
    // some of these enquiry answers pass.
    for (int i = 0; i < 4; ++i) {
        QByteArray bytes(int(random.bounded(6)), '\0');
        for (char &b : bytes)
            b = random.bounded(2) ? '\x06' : char(random.bounded(256));
        rows.append({"random enquiry answer " + QByteArray::number(i), bytes, good, 0});
    }
    // The serial line gets the fixed rows; the random ones judge the same
    // checks over TCP.
    for (const auto &t : transports) {
        for (int i = 0; i < rows.size(); ++i) {
            // The random rows all stand at the end, so the serial line can stop at the first one.
            if (t.transport == FakePeer::Pty && i >= fixedRows)
                break;
            QTest::addRow("%s: %s", t.name, rows.at(i).name.constData())
                << int(t.transport) << rows.at(i).enquiryAnswer << rows.at(i).dataAnswer << rows.at(i).lateMs;
        }
    }
}

void tst_KRead::badAnswers()
{
    QFETCH(int, transport);
    QFETCH(QByteArray, enquiryAnswer);
    QFETCH(QByteArray, dataAnswer);
    QFETCH(int, lateMs);

    // A second statement of the driver's rules, kept apart from it: the enquiry answer needs three
    // bytes with ACK in the third, and the data answer is judged on its first 11 bytes. If a check
    // in the driver changes, these conditions have to change with it.
    const bool enquiryPasses = enquiryAnswer.size() >= 3 && enquiryAnswer.at(2) == '\x06';
    const QByteArray a = dataAnswer.left(11);
    const bool answerPasses = a.size() == 11 && a.at(0) == '\x06' && a.at(9) == '\x03' && a.at(5) == '\xe0'
        && a.at(6) == '\0' && xorOf(a, 2, 9) == a.at(10);
    // Low byte first in steps of 100, as for any int16: the bytes 12 34 give 3412.
    const QString value = answerPasses
        ? QString::number(short(fromPacked(quint8(a.at(8))) * 100 + fromPacked(quint8(a.at(7)))))
        : QString();

    // Each run lists what is wrong with its outcome; none is expected.
    const QStringList observed = settled(QStringList(), [&]() -> QStringList {
        LogCapture log;
        Rig rig{FakePeer::Transport(transport)};
        if (!rig.open())
            return QStringList{QStringLiteral("not connected")};
        // All three steps are queued whatever the answers are, because this test does not call
        // sent() and unused steps do no harm.
        rig.peer.expect(4, enquiryAnswer);
        // 400 ms is well past the roughly 155 ms that the driver waits, so this answer should find
        // the read already over.
        rig.peer.expect(8, lateMs > 0 ? FakePeer::late(dataAnswer, lateMs)
                                      : FakePeer::whole(dataAnswer));
        rig.peer.expect(1, hex("04"));
        const CLabelVariable v = rig.driver.ReadVariable(QStringLiteral("I0"), DT_INT16, 1);

        QStringList wrong;
        // Only the results of a transaction are possible: I0 with a count of 1 passes the checks
        // that come before the enquiry, so 2, 4 or 5 would be wrong here.
        if (v.status != 0 && v.status != 7 && v.status != 8)
            wrong << field("status out of range", v.status);
        if (v.status == 0) {
            // Success needs both answers to pass, and then the exact value as well, so that data
            // from a damaged answer can't slip through as a good reading.
            if (!enquiryPasses || !answerPasses)
                wrong << QStringLiteral("status 0 for an answer that fails a check");
            else if (rendered(v.value, DT_INT16) != value)
                wrong << field("value", rendered(v.value, DT_INT16));
        } else {
            // A caller must not be able to mistake a failed read for a fresh one, so neither a
            // value nor a time may be left in the result.
            if (v.value.isValid() || !v.timestamp.isNull())
                wrong << QStringLiteral("value or timestamp on failure");
            // The wording is the matter of the answer checks; here it is enough that a failure
            // does not go by silently.
            if (log.warnings().isEmpty())
                wrong << QStringLiteral("failure without a warning");
        }
        // An answer that passes every check and comes in
        // time is taken (a longer enquiry answer may leave
        // bytes that spoil the next answer).
        if (enquiryPasses && enquiryAnswer.size() == 3 && answerPasses && lateMs == 0
            && v.status != 0)
            wrong << field("status for an answer that passes", v.status);
        return wrong;
    });
    QCOMPARE(observed, QStringList());
}

// Runs the tests on a QCoreApplication, so no display is needed. The moc file has to be included
// at the end because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_KRead)
#include "tst_kread.moc"
