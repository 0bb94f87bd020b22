// What the host may rely on in every driver: identity texts, debug commands
// and the build stamp, the station number, independent driver objects, the
// forwarding overloads, the meta-object cast and the write path. Built once
// against each plug-in's objects.

#include <QtTest>

#include <climits>

#include "fakepeer.h"

#if defined(ZEVA_DRIVER_CCM2)
#include "libzeva_ccm2.h"
using Driver = LibZEVA_CCM2;
using Link = CmdZEVA_CCM2;
namespace {
const char driverClass[] = "LibZEVA_CCM2";
// The sibling plug-in's class name, which metaCast() passes to qt_metacast() and expects a null
// answer for.
const char otherDriverClass[] = "LibZEVA_K";
const char driverName[] = "ZEVA_CCM2";
const char versionText[] = "V1.0.0 20230424";
// Starts the answer to DEBUG_VERSION, with a small v and no date. It is a separate text from
// versionText, so the two must be kept in step by hand.
const char stampVersion[] = "v1.0.0";
// The enquiry: "N", 0x20 + station, ENQ.
QByteArray enquiry(int stationByte)
{
    // The station byte arrives with 0x20 already added, so enquiry(0x27) for station 7 gives the
    // bytes 4E 27 05.
    return QByteArray("N").append(char(stationByte)).append('\x05');
}
} // namespace
#else
#include "libzeva_k.h"
using Driver = LibZEVA_K;
using Link = CmdZEVA_K;
namespace {
const char driverClass[] = "LibZEVA_K";
const char otherDriverClass[] = "LibZEVA_CCM2";
const char driverName[] = "ZEVA_K";
const char versionText[] = "V1.0.2 20230518";
const char stampVersion[] = "v1.0.2";
// The enquiry: EOT, "K", 0x20 + station, ENQ.
QByteArray enquiry(int stationByte)
{
    // The hex escape ends at K because K is not a hex digit, so the literal holds the two bytes 04
    // 4B. With the station byte for 7, enquiry(0x27) gives 04 4B 27 05.
    return QByteArray("\x04K").append(char(stationByte)).append('\x05');
}
} // namespace
#endif

namespace {

// A driver built from the same frame with given compiler date and time texts,
// to pin down the build stamp for dates the real build may never have.
template <int Id>
struct StampTexts;
// The general template is only declared, so a probe number without texts of its own fails to
// compile instead of testing an empty date.
template <>
struct StampTexts<0> {
    static constexpr const char *date = "Dec  8 2023"; // a day below 10 comes blank-padded
    static constexpr const char *time = "11:14:05";
};
template <>
struct StampTexts<1> {
    static constexpr const char *date = "Dec 18 2023";
    static constexpr const char *time = "11:14:05";
};
template <>
struct StampTexts<2> {
    static constexpr const char *date = "Jan  1 2024";
    static constexpr const char *time = "00:00:00";
};
template <>
struct StampTexts<3> {
    static constexpr const char *date = "Feb 29 2024";
    static constexpr const char *time = "23:59:59";
};
template <>
struct StampTexts<4> {
    static constexpr const char *date = "Sep  9 2025";
    static constexpr const char *time = "09:08:07";
};

// The probe hands itself to DriverFrame as the template argument and supplies the constants the
// frame is built with. Each Id is a distinct class, so each pair of date and time texts gets its
// own instance of the frame code. The read limit and the two address functions are passed on from
// the real Driver, which leaves the identity and stamp texts as the only differences.
template <int Id>
class StampProbe : public DriverFrame<StampProbe<Id>, Link>
{
public:
    static constexpr const char *driverName = "PROBE";
    static constexpr const char *versionText = "V0";
    // %1 takes the date rewritten as yyyy-MM-dd and %2 the time unchanged, so probe 0 has to
    // answer "v9.8.7 2023-12-08 11:14:05". The odd version number cannot be confused with that of
    // a real driver.
    static constexpr const char *stampPattern = "v9.8.7 %1 %2";
    static constexpr const char *buildDate = StampTexts<Id>::date;
    static constexpr const char *buildTime = StampTexts<Id>::time;
    static constexpr qint64 maxReadBytes = Driver::maxReadBytes;
    static bool addressFits(int area, int wordAddress) { return Driver::addressFits(area, wordAddress); }
    static int transferLength(int byteLength) { return Driver::transferLength(byteLength); }
};

template <int Id>
QString probeStamp()
{
    StampProbe<Id> probe;
    return probe.DebugCmd(DEBUG_VERSION);
}

// A template argument must be known at compile time, while the test rows carry a run-time number;
// the switch bridges the two. A new StampTexts entry needs a case here as well as a row in
// buildStamp_data().
QString stampOf(int id)
{
    switch (id) {
    case 0: return probeStamp<0>();
    case 1: return probeStamp<1>();
    case 2: return probeStamp<2>();
    case 3: return probeStamp<3>();
    case 4: return probeStamp<4>();
    }
    // A number without a case gives a null text, which equals none of the expected stamps, so the
    // row fails.
    return QString();
}

// The compiler's date text "Mmm dd yyyy" (day blank-padded) as a date.
QDate compilerDate(const char *text)
{
    static const QStringList months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QString t = QString::fromLatin1(text);
    // For "Dec  8 2023" the year is read from position 7, "Dec" has index 11 and so gives month
    // 12, and " 8" is trimmed to 8. An unknown month gives index -1 and thus month 0, an invalid
    // date that identity() catches with isValid().
    return QDate(t.mid(7, 4).toInt(), months.indexOf(t.left(3)) + 1, t.mid(4, 2).trimmed().toInt());
}

// Everything of two records but the time stamp.
bool sameButTime(const CLabelVariable &a, const CLabelVariable &b)
{
    // The time stamp is left out because two calls made one after the other may differ by
    // milliseconds. Callers compare the stamps separately, by whether they are valid or were taken
    // from the host.
    return a.status == b.status && a.accessStatus == b.accessStatus && a.value == b.value
        && a.address == b.address && a.count == b.count && a.dataType == b.dataType && a.auxInt == b.auxInt
        && a.auxText == b.auxText;
}

QString describe(const CLabelVariable &v)
{
    QString s;
    // The temporary QDebug writes into s and is finished at the end of this statement, so the text
    // is complete when it is returned.
    QDebug(&s) << "status" << v.status << "access" << v.accessStatus << v.value << v.address << v.count
               << v.dataType << v.auxInt << v.auxText << v.timestamp;
    return s;
}

} // namespace

// Qt Test runs the private slots in the order declared here and feeds each test once per row of
// the slot with the same name plus _data. The class has no members, and each test builds the
// drivers it needs, so no test depends on what another one left behind.
class tst_DriverContract : public QObject
{
    Q_OBJECT
private slots:
    void identity();
    void buildStamp_data();
    void buildStamp();
    void debugCmd_data();
    void debugCmd();
    void newDriver();
    void stationNumber_data();
    void stationNumber();
    void driversIndependent();
    void readForwards_data();
    void readForwards();
    void writePath_data();
    void writePath();
    void writeUsesNoLink();
    void metaCast();
    void destroyThroughQObject();
};

void tst_DriverContract::identity()
{
    Driver driver;
    // The calls go through the interface pointer, as a host makes them, so the overriding
    // functions are reached by virtual dispatch.
    CDriveBaseClass *iface = &driver;
    QCOMPARE(iface->getDriveName(), QString::fromLatin1(driverName));
    QCOMPARE(iface->DebugCmd(DEBUG_DRIVE_NAME), QString::fromLatin1(driverName));
    QCOMPARE(iface->getversion_number(), QString::fromLatin1(versionText));

    // The stamp: this build's date and time as the compiler gave them.
    const QString stamp = iface->DebugCmd(DEBUG_VERSION);
    // The shape is checked first, so that a malformed stamp is printed whole in the failure
    // message before the exact comparison below.
    QVERIFY2(QRegularExpression(QStringLiteral("^v\\d\\.\\d\\.\\d \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"))
                 .match(stamp)
                 .hasMatch(),
             qPrintable(stamp));
    const QDate date = compilerDate(Driver::buildDate);
    QVERIFY(date.isValid());
    QCOMPARE(stamp, QStringLiteral("%1 %2 %3")
                        .arg(QLatin1String(stampVersion), date.toString(QStringLiteral("yyyy-MM-dd")),
                             QLatin1String(Driver::buildTime)));
    // Neither a repeated call nor a second driver may change the stamp: it belongs to the build,
    // not to the object.
    QCOMPARE(iface->DebugCmd(DEBUG_VERSION), stamp);
    Driver other;
    QCOMPARE(other.DebugCmd(DEBUG_VERSION), stamp);
}

void tst_DriverContract::buildStamp_data()
{
    QTest::addColumn<int>("probe");
    QTest::addColumn<QString>("stamp");
    QTest::newRow("day below 10") << 0 << "v9.8.7 2023-12-08 11:14:05";
    QTest::newRow("two-digit day") << 1 << "v9.8.7 2023-12-18 11:14:05";
    QTest::newRow("first of January, midnight") << 2 << "v9.8.7 2024-01-01 00:00:00";
    QTest::newRow("leap day") << 3 << "v9.8.7 2024-02-29 23:59:59";
    QTest::newRow("September, early hour") << 4 << "v9.8.7 2025-09-09 09:08:07";
}

void tst_DriverContract::buildStamp()
{
    QFETCH(int, probe);
    QFETCH(QString, stamp);
    QCOMPARE(stampOf(probe), stamp);
    // The second call builds a new probe of the same class, so anything the first one might have
    // left in static data would show here.
    QCOMPARE(stampOf(probe), stamp);
}

void tst_DriverContract::debugCmd_data()
{
    QTest::addColumn<bool>("flagBefore");
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("text"); // null: a null text
    QTest::addColumn<bool>("flagAfter");

    // Start and stop set the flag to a fixed state and do not toggle it, so each is tried from
    // both states.
    QTest::newRow("start when off") << false << int(DEBUG_START) << "StartDebug" << true;
    QTest::newRow("start when on") << true << int(DEBUG_START) << "StartDebug" << true;
    QTest::newRow("stop when on") << true << int(DEBUG_STOP) << "StopDebug" << false;
    QTest::newRow("stop when off") << false << int(DEBUG_STOP) << "StopDebug" << false;
    QTest::newRow("name keeps on") << true << int(DEBUG_DRIVE_NAME) << driverName << true;
    QTest::newRow("name keeps off") << false << int(DEBUG_DRIVE_NAME) << driverName << false;
    // The word "version" is only a marker: debugCmd() then checks just the start of the answer,
    // because the rest changes with each build.
    QTest::newRow("version keeps on") << true << int(DEBUG_VERSION) << "version" << true;
    // A command that has no answer gives a null text and must leave the flag as it was, whichever
    // state that is.
    QTest::newRow("4 keeps on") << true << 4 << QString() << true;
    QTest::newRow("4 keeps off") << false << 4 << QString() << false;
}

void tst_DriverContract::debugCmd()
{
    QFETCH(bool, flagBefore);
    QFETCH(int, command);
    QFETCH(QString, text);
    QFETCH(bool, flagAfter);

    Driver driver;
    // The flag is set directly, so the starting state does not rely on the start and stop commands
    // under test.
    driver.cmd.debugFlag = flagBefore;
    const QString answer = driver.DebugCmd(EDebugCmdType(command));
    // isNull() is stricter than isEmpty(): an answer of "" would fail here.
    if (text.isNull())
        QVERIFY(answer.isNull());
    else if (text == QLatin1String("version"))
        QVERIFY(answer.startsWith(QLatin1String(stampVersion) + QLatin1Char(' ')));
    else
        QCOMPARE(answer, text);
    QCOMPARE(driver.cmd.debugFlag, flagAfter);
}

void tst_DriverContract::newDriver()
{
    Driver driver;
    QCOMPARE(driver.stationNo, 0);
    QVERIFY(driver.serialPortName.isEmpty() && driver.serialParity.isEmpty() && driver.ethAddress.isEmpty());
    QCOMPARE(driver.serialBaud + driver.serialStopBits + driver.serialDataBits + driver.ethPort, 0);
    QVERIFY(!driver.cmd.debugFlag);
    // A new driver holds no port, socket or timer object yet, so code that uses these pointers
    // must allow for null until a connection has been made.
    QVERIFY(!driver.cmd.serialPort && !driver.cmd.tcpSocket && !driver.cmd.gapTimer);
    QVERIFY(driver.cmd.rxBuffer.isEmpty());
    QVERIFY(driver.cmd.peerAddress.isNull());
    QCOMPARE(driver.cmd.peerPort, 0);
    QCOMPARE(driver.cmd.gapInterval, 2);
    // Neither object has a QObject parent, so nothing deletes the driver automatically; whoever
    // creates it must destroy it.
    QVERIFY(!driver.cmd.parent());
    QVERIFY(!driver.parent());

    // Closing and freeing report 1 even though nothing was ever connected, so a host may call them
    // without tracking the state.
    QCOMPARE(driver.DisConnectDrive(), 1);
    QCOMPARE(driver.DestroyFree(), 1);
}

void tst_DriverContract::stationNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("station");
    QTest::addColumn<int>("stationByte"); // in the next enquiry

    // The byte sent is the low byte of 0x20 + station: 7 gives 0x27, -3 gives 0x1d, and 300 gives
    // 0x14c, cut to 0x4c. A text that is not entirely a decimal int counts as station 0.
    QTest::newRow("7") << "7" << 7 << 0x27;
    QTest::newRow("x") << "x" << 0 << 0x20;
    QTest::newRow("empty") << "" << 0 << 0x20;
    QTest::newRow("0x10 is not decimal") << "0x10" << 0 << 0x20;
    QTest::newRow("7a") << "7a" << 0 << 0x20;
    QTest::newRow("negative") << "-3" << -3 << 0x1d;
    QTest::newRow("beyond a byte") << "300" << 300 << 0x4c;
    // A number too large for int becomes 0; it is not clipped to the largest int.
    QTest::newRow("beyond int") << "99999999999" << 0 << 0x20;
    // The low byte of INT_MAX is 0xff, and adding 0x20 gives 0x11f, of which 0x1f is sent.
    QTest::newRow("largest int") << "2147483647" << INT_MAX << 0x1f;
}

void tst_DriverContract::stationNumber()
{
    QFETCH(QString, text);
    QFETCH(int, station);
    QFETCH(int, stationByte);

    FakePeer peer(FakePeer::Tcp);
    QVERIFY(peer.isValid());
    Driver driver;
    // A valid station is set first, so that a bad text must bring the number back to 0. On a fresh
    // driver, which starts at 0, a text that was simply ignored would pass unnoticed.
    driver.SetConnectPar(QStringLiteral("12"));
    QCOMPARE(driver.SetConnectPar(text), station);
    QCOMPARE(driver.stationNo, station);

    // The next transaction addresses that station (the peer stays silent).
    QCOMPARE(driver.ConnectDrive(peer.connectionString()), 0);
    LogCapture log;
    const CLabelVariable v = driver.ReadVariable(QStringLiteral("I0"), DT_INT16, 1);
    QCOMPARE(v.status, int(LV_REPLY_ERROR));
    const QByteArray expected = enquiry(stationByte);
    // Only as many bytes as the enquiry has are compared, so whatever the driver sends after it
    // does not matter. The comparison is retried because the bytes may reach the peer late, and
    // hex keeps control characters readable in a failure message.
    QTRY_COMPARE(peer.received().left(expected.size()).toHex(), expected.toHex());
}

// One driver is changed while the other must still look new, and then the roles are swapped. State
// shared through static or global data would show up in one of the two directions.
void tst_DriverContract::driversIndependent()
{
    FakePeer peer(FakePeer::Tcp);
    QVERIFY(peer.isValid());
    Driver a, b;
    QCOMPARE(a.SetConnectPar(QStringLiteral("7")), 7);
    QCOMPARE(a.DebugCmd(DEBUG_START), QStringLiteral("StartDebug"));
    QCOMPARE(a.ConnectDrive(peer.connectionString()), 0);

    QCOMPARE(b.stationNo, 0);
    QVERIFY(!b.cmd.debugFlag);
    QVERIFY(!b.cmd.tcpSocket);
    QCOMPARE(b.ethPort, 0);
    // b has nothing to close, and its call must not touch the link of a, which is checked to be
    // still connected at the end.
    QCOMPARE(b.DisConnectDrive(), 1);

    QCOMPARE(b.SetConnectPar(QStringLiteral("3")), 3);
    QCOMPARE(b.DebugCmd(DEBUG_STOP), QStringLiteral("StopDebug"));
    QCOMPARE(a.stationNo, 7);
    QVERIFY(a.cmd.debugFlag);
    QCOMPARE(a.cmd.tcpSocket->state(), QAbstractSocket::ConnectedState);
}

void tst_DriverContract::readForwards_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("type");
    QTest::newRow("I0 int16") << "I0" << int(DT_INT16);
    QTest::newRow("M7.3 bool") << "M7.3" << int(DT_BOOL);
    QTest::newRow("I0 double") << "I0" << int(DT_DOUBLE);
    QTest::newRow("T10 string") << "T10" << int(DT_STRING);
    QTest::newRow("Q7 none") << "Q7" << int(DT_NONE);
    QTest::newRow("empty float") << "" << int(DT_FLOAT);
    QTest::newRow("negative address") << "I-1" << int(DT_INT16);
}

void tst_DriverContract::readForwards()
{
    QFETCH(QString, address);
    QFETCH(int, type);

    // No link: a read that gets as far as the transaction fails in it.
    Driver driver;
    CDriveBaseClass *iface = &driver;
    LogCapture log;
    const CLabelVariable two = iface->ReadVariable(address, DataType(type));
    const QStringList twoLog = log.texts();
    // The log is emptied between the two reads, so that the texts of each can be compared on their
    // own.
    log.clear();
    const CLabelVariable three = iface->ReadVariable(address, DataType(type), 1);
    QVERIFY2(sameButTime(two, three), qPrintable(describe(two) + QLatin1String(" / ") + describe(three)));
    QCOMPARE(two.count, 1);
    // A failed transaction leaves the time null, a refusal stamps the call.
    QCOMPARE(two.timestamp.isValid(), three.timestamp.isValid());
    QCOMPARE(twoLog, log.texts());
}

// A negative count gives status 4, type DT_NONE gives 2 and everything else here 0. Neither the
// value's list type nor its length is checked against the type and count, and a count of 0 is
// accepted.
void tst_DriverContract::writePath_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("count");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("stamped"); // the current time, else the host's

    const QVariant shorts = QVariant::fromValue(QList<short>{1, 2});
    QTest::newRow("count 0 accepted") << int(DT_INT16) << 0 << shorts << 0 << true;
    QTest::newRow("count 1") << int(DT_INT16) << 1 << shorts << 0 << true;
    QTest::newRow("huge count") << int(DT_INT16) << INT_MAX << shorts << 0 << true;
    QTest::newRow("count -1") << int(DT_INT16) << -1 << shorts << 4 << false;
    QTest::newRow("lowest count") << int(DT_INT16) << INT_MIN << shorts << 4 << false;
    // Both faults at once: status 4 rather than 2 shows that the count is checked before the type.
    QTest::newRow("count -1 before type none") << int(DT_NONE) << -1 << shorts << 4 << false;
    QTest::newRow("type none") << int(DT_NONE) << 1 << shorts << 2 << false;
    QTest::newRow("type none count 0") << int(DT_NONE) << 0 << shorts << 2 << false;
    QTest::newRow("string") << int(DT_STRING) << 1 << QVariant(QStringList{"ab"}) << 0 << true;
    QTest::newRow("alt type") << int(DT_INT32_ALT2) << 1 << shorts << 0 << true;
    QTest::newRow("reserved type") << int(DT_RESERVED_27) << 1 << QVariant() << 0 << true;
    QTest::newRow("last type") << int(DT_DOUBLE_ALT4) << 3 << QVariant() << 0 << true;
    QTest::newRow("list not matching type or count")
        << int(DT_INT16) << 2 << QVariant::fromValue(QList<float>{1, 2, 3, 4, 5}) << 0 << true;
    QTest::newRow("no value") << int(DT_FLOAT) << 3 << QVariant() << 0 << true;
    QTest::newRow("bool") << int(DT_BOOL) << 4 << QVariant::fromValue(QList<bool>{true}) << 0 << true;
}

void tst_DriverContract::writePath()
{
    QFETCH(int, type);
    QFETCH(int, count);
    QFETCH(QVariant, value);
    QFETCH(int, status);
    QFETCH(bool, stamped);

    // Every field gets a value unlike the arguments of the call, so the result tells where each
    // one came from. Status, address, count and type must be replaced, while access status, value
    // and the two aux fields must come back as the host set them.
    CLabelVariable host;
    host.status = 3;
    host.accessStatus = LV_TYPE_MISMATCH;
    host.value = value;
    // A date long past cannot be mistaken for the current time, which tells a kept stamp from a
    // new one.
    host.timestamp = QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6));
    host.address = QStringLiteral("old");
    host.count = 9;
    host.dataType = DT_UINT64;
    host.auxInt = 5;
    host.auxText = QStringLiteral("host");

    Driver driver;
    CDriveBaseClass *iface = &driver;
    const QString address = QStringLiteral("M10");
    // The times taken before and after the call enclose the stamp, so the check needs no tolerance
    // in milliseconds.
    const QDateTime before = QDateTime::currentDateTime();
    const CLabelVariable r = iface->WriteVariable(address, DataType(type), host, count);
    const QDateTime after = QDateTime::currentDateTime();

    QCOMPARE(r.status, status);
    QCOMPARE(r.accessStatus, int(LV_TYPE_MISMATCH));
    QCOMPARE(r.value, value);
    if (stamped)
        QVERIFY2(r.timestamp >= before && r.timestamp <= after, qPrintable(r.timestamp.toString()));
    else
        QCOMPARE(r.timestamp, host.timestamp);
    QCOMPARE(r.address, address);
    QCOMPARE(r.count, count);
    QCOMPARE(int(r.dataType), type);
    QCOMPARE(r.auxInt, 5);
    QCOMPARE(r.auxText, QStringLiteral("host"));

    // The three-argument form is the four-argument one with count 1.
    const CLabelVariable three = iface->WriteVariable(address, DataType(type), host);
    const CLabelVariable four = iface->WriteVariable(address, DataType(type), host, 1);
    QVERIFY2(sameButTime(three, four), qPrintable(describe(three) + QLatin1String(" / ") + describe(four)));
    // The two calls may be stamped at different moments, so this compares only whether each one
    // kept the host's time.
    QCOMPARE(three.timestamp == host.timestamp, four.timestamp == host.timestamp);
}

void tst_DriverContract::writeUsesNoLink()
{
    FakePeer peer(FakePeer::Tcp);
    QVERIFY(peer.isValid());
    Driver driver;
    QCOMPARE(driver.ConnectDrive(peer.connectionString()), 0);
    // The peer must have accepted the connection first; otherwise receiving nothing would prove
    // nothing.
    QTRY_VERIFY(peer.hasClient());

    CLabelVariable label;
    label.value = QVariant::fromValue(QList<short>{7});
    // It waits for nothing: an event queued before is still pending after.
    bool delivered = false;
    // A zero timer fires as soon as an event loop runs, so if delivered is still false after the
    // write, WriteVariable() ran no loop for this thread.
    QTimer::singleShot(0, this, [&delivered] { delivered = true; });
    const CLabelVariable r = driver.WriteVariable(QStringLiteral("M10"), DT_INT16, label, 1);
    QVERIFY(!delivered);
    QCOMPARE(r.status, 0);
    // The wait lets the timer fire and gives any bytes that were sent time to reach the peer
    // before the check that there are none.
    QTest::qWait(50);
    QVERIFY(delivered);
    QCOMPARE(peer.received(), QByteArray());
}

void tst_DriverContract::metaCast()
{
    Driver driver;
    QObject *object = &driver;
    CDriveBaseClass *iface = &driver;
    // The interface part is the second base, not at the object's start.
    QVERIFY(static_cast<void *>(iface) != static_cast<void *>(object));

    QCOMPARE(qobject_cast<CDriveBaseClass *>(object), iface);
    // qt_metacast() returns an untyped pointer, so the driver itself must shift it to the
    // interface part. If it returned the object's start, a caller casting the result would make
    // virtual calls through the wrong table.
    QCOMPARE(object->qt_metacast("CDriveBaseClass"), static_cast<void *>(iface));
    QCOMPARE(object->qt_metacast(driverClass), static_cast<void *>(&driver));
    QCOMPARE(object->qt_metacast("QObject"), static_cast<void *>(object));
    QVERIFY(!object->qt_metacast(otherDriverClass));
    QVERIFY(object->inherits("CDriveBaseClass"));
    QCOMPARE(object->metaObject()->className(), driverClass);
    // No signals, slots or properties of its own.
    QCOMPARE(object->metaObject()->methodCount(), QObject::staticMetaObject.methodCount());
    QCOMPARE(object->metaObject()->propertyCount(), QObject::staticMetaObject.propertyCount());
}

void tst_DriverContract::destroyThroughQObject()
{
    FakePeer tcp(FakePeer::Tcp);
    FakePeer pty(FakePeer::Pty);
    QVERIFY(tcp.isValid() && pty.isValid());
    // The driver is held as a QObject pointer, so the delete below relies on QObject's virtual
    // destructor to reach the driver's own.
    QObject *object = new Driver;
    CDriveBaseClass *iface = qobject_cast<CDriveBaseClass *>(object);
    QVERIFY(iface);
    QCOMPARE(iface->ConnectDrive(tcp.connectionString()), 0);
    // The same driver is connected to a second kind of link, and the TCP client must still be
    // there afterwards.
    QCOMPARE(iface->ConnectDrive(pty.connectionString()), 0);
    QTRY_VERIFY(tcp.hasClient());
    // Deleting the driver deletes its link and so closes the connection.
    delete object;
    QTRY_VERIFY(!tcp.hasClient());
}

// Makes a main() with a QCoreApplication, which gives sockets and timers an event loop without
// needing a display. The moc file is included because the Q_OBJECT class is defined in this source
// file.
QTEST_GUILESS_MAIN(tst_DriverContract)
#include "tst_drivercontract.moc"
