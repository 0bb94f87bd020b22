/*
 * Checks a command-line PLC poller in two stages. First the argument parser and the functions that
 * format table rows, JSON lines, status names and statistics are called directly with fixed input.
 * Then the built executable at ZEVA_POLL runs as a child process and is judged by its exit code,
 * its two output streams and, where a FakePeer plays the PLC, the bytes that peer received. In
 * those tests the peer gets its script before the process starts, and its record is compared after
 * the process has ended. The scripts and the expected request bytes describe the same
 * transactions, so they have to change together.
 */
#include <QtTest>
#include <QTcpServer>

#include <csignal>
#include <climits>
#include <cmath>
#include <sys/types.h>

#include "fakepeer.h"
#include "pollformat.h"
#include "polloptions.h"

using namespace ZevaPoll;

// QTest::addColumn and QFETCH carry cell values by meta type, so tableRow_data() can have a column
// of whole records only with this declaration.
Q_DECLARE_METATYPE(CLabelVariable)

// The poller's command line and output as a unit, then the real executable
// against a scripted PLC.
class tst_ZevaPoll : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test pairs a slot with the one of the same name plus _data, calls that one first, and
    // then runs the test once for each row. Renaming one half of a pair leaves the other without
    // its rows, and QFETCH then fails.
    void parseGood_data();
    void parseGood();
    void parseBad_data();
    void parseBad();
    void values_data();
    void values();
    void tableRow_data();
    void tableRow();
    void jsonLine();
    void statusNames_data();
    void statusNames();
    void statistics();

    void readOnce_data();
    void readOnce();
    void failedRead_data();
    void failedRead();
    void exitCodes_data();
    void exitCodes();
    void version_data();
    void version();
    void debugTrace();
    void repeat();
    void interrupt_data();
    void interrupt();
};

namespace {

// Builds an argument list from one line, with the program name in front as in a real argv. The
// line is cut at spaces and empty parts are dropped, so an empty argument or one holding a space
// cannot be written in it; rows that need one append it to the result.
QStringList args(const char *line)
{
    return QStringList{QStringLiteral("zeva-poll")}
        + QString::fromUtf8(line).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// The defaults describe a run that went wrong: exit code -1 and CrashExit. A Run returned before
// the process results are copied in therefore fails the callers' checks for a normal exit.
struct Run {
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    QString out;
    QString err;
    QStringList outLines() const { return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
    QStringList errLines() const { return err.split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
};

// Runs the poller to its end and collects both streams. waitForFinished() blocks without running
// this thread's event loop, so a peer that has to answer meanwhile cannot depend on that loop.
Run runPoller(const QStringList &arguments)
{
    QProcess p;
    p.start(QStringLiteral(ZEVA_POLL), arguments);
    Run r;
    // Also false when the process could not be started, so that case ends with the same message.
    // After kill() the second wait reaps the child; destroying a QProcess that still runs would
    // print a warning and block.
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        r.err = QStringLiteral("zeva-poll did not finish");
        return r;
    }
    r.exitCode = p.exitCode();
    r.exitStatus = p.exitStatus();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

QString describe(const Run &r)
{
    // The two texts go in through one arg() call, which replaces both markers in a single pass.
    // With chained calls a "%1" inside the captured stdout would itself be taken for a marker and
    // swallow the stderr text.
    return QStringLiteral("exit %1\n--- stdout\n%2--- stderr\n%3").arg(r.exitCode).arg(r.out, r.err);
}

// One K transaction for I0 at station 1 that yields the int16 3412.
const QByteArray kRequests = QByteArray::fromHex("044b2105" "014001e0000117a0" "06");
// Queues one transaction as three steps, each a number of bytes to wait for and the reply to send
// then. The counts 4, 8 and 1 add up to the 13 bytes of kRequests. Steps accumulate, so a test
// that expects several reads calls this once per read, as repeat() does.
void scriptK(FakePeer &peer)
{
    peer.expect(4, QByteArray::fromHex("4b2106"));
    peer.expect(8, QByteArray::fromHex("0600000000e000123403c6"));
    peer.expect(1, QByteArray::fromHex("04"));
}

// One CCM2 transaction for V2000 at station 3 that yields the int16 3412.
const QByteArray ccm2Requests = QByteArray::fromHex("4e2305" "0130333031303430313030303230311704" "04");
// The steps of 3, 17 and 1 bytes cover the 21 bytes of ccm2Requests. The last one has an empty
// reply: it makes the closing byte part of the script although nothing answers it. The station is
// part of the request bytes, so a run against this script needs "-s 3"; the default station 1
// sends different ones.
void scriptCcm2(FakePeer &peer)
{
    peer.expect(3, QByteArray::fromHex("4e2306"));
    peer.expect(17, QByteArray::fromHex("060012340326"));
    peer.expect(1, QByteArray());
}

// Makes a record as a read would return it, but without a timestamp. The count is stored as given
// and not taken from the value, so a caller with two values that cares about the count passes 2
// itself.
CLabelVariable record(const QString &address, DataType type, int status, const QVariant &value, int count = 1)
{
    CLabelVariable r;
    r.address = address;
    r.dataType = type;
    r.status = status;
    r.value = value;
    r.count = count;
    return r;
}

// The 5 ms are there to show zero padding: the table has to print ".005", not ".5". The time is a
// local one, as this constructor makes it by default.
const QDateTime fixedTime(QDate(2024, 5, 1), QTime(12, 0, 0, 5));

} // namespace

// ---- command line ----------------------------------------------------------

void tst_ZevaPoll::parseGood_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("plugin");
    QTest::addColumn<QString>("connection");
    QTest::addColumn<int>("station");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("polls");   // 0: until interrupted
    QTest::addColumn<int>("spacing"); // ms from poll start to poll start
    QTest::addColumn<QString>("flags"); // j json, d debug, v version, h help
    QTest::addColumn<QStringList>("addresses");

    // Pins the defaults: station 1, int16, one element, a single poll and no spacing.
    QTest::newRow("defaults") << args("-p k -c 127.0.0.1:5000 I0") << "k" << "127.0.0.1:5000" << 1 << int(DT_INT16)
                              << 1 << 1 << 0 << "" << QStringList{"I0"};
    // Mixes "--name=value" with "--name value". An interval without a repeat count means polling
    // until interrupted, hence 0 polls at a spacing of 250 ms.
    QTest::newRow("long options")
        << args("--plugin=ccm2 --connect /dev/ttyS1,9600,8,1,Even --station 7 --type float --count 4 "
                "--interval 250 --json --debug V2000 V2010")
        << "ccm2" << "/dev/ttyS1,9600,8,1,Even" << 7 << int(DT_FLOAT) << 4 << 0 << 250 << "jd"
        << QStringList{"V2000", "V2010"};
    // Values attached directly to the short options. Station 0 is the lower end of the range, and
    // a repeat count without an interval gives 3 polls with spacing 0.
    QTest::newRow("compact short options")
        << args("-p./LibZEVA_K.so -c10.0.0.1:502 -s0 -tuint64 -n2 -r3 M100.7")
        << "./LibZEVA_K.so" << "10.0.0.1:502" << 0 << int(DT_UINT64) << 2 << 3 << 0 << "" << QStringList{"M100.7"};
    // With both options given, the repeat count limits the run and the interval spaces it: 5
    // polls, 100 ms apart. The upper-case type shows that type names are matched without regard to
    // case.
    QTest::newRow("repeat at an interval") << args("-p k -c 127.0.0.1:1 -r 5 -i 100 -t DOUBLE R2000") << "k"
                                           << "127.0.0.1:1" << 1 << int(DT_DOUBLE) << 1 << 5 << 100 << ""
                                           << QStringList{"R2000"};
    // It is the presence of -i that makes the run endless, not its value: 0 ms still gives 0
    // polls, whereas the row with neither option gives 1.
    QTest::newRow("interval 0") << args("-p k -c 127.0.0.1:1 -i 0 -t bool I0.3") << "k" << "127.0.0.1:1" << 1
                                << int(DT_BOOL) << 1 << 0 << 0 << "" << QStringList{"I0.3"};
    // Repeated options are not an error; the later one replaces the earlier. 255 is the upper end
    // of the station range.
    QTest::newRow("last value wins") << args("-p k -p ccm2 -c 127.0.0.1:1 -s 2 -s 255 V0") << "ccm2"
                                     << "127.0.0.1:1" << 255 << int(DT_INT16) << 1 << 1 << 0 << ""
                                     << QStringList{"V0"};
    // --version lifts the demand for a connection and an address, both of which are errors in an
    // ordinary run.
    QTest::newRow("version needs no connection") << args("--version -p ccm2") << "ccm2" << "" << 1 << int(DT_INT16)
                                                 << 1 << 1 << 0 << "v" << QStringList{};
    // The type after -t would be refused in any other run. With --help it is not looked at, and
    // the options keep their defaults.
    QTest::newRow("help ignores the rest") << args("--help -t nonsense") << "" << "" << 1 << int(DT_INT16) << 1 << 1
                                           << 0 << "h" << QStringList{};
    // After "--" a text that begins with a dash is an address and no longer an option.
    QTest::newRow("address after --") << args("-p k -c 127.0.0.1:1 -- -5") << "k" << "127.0.0.1:1" << 1
                                      << int(DT_INT16) << 1 << 1 << 0 << "" << QStringList{"-5"};
}

void tst_ZevaPoll::parseGood()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, plugin);
    QFETCH(QString, connection);
    QFETCH(int, station);
    QFETCH(int, type);
    QFETCH(int, count);
    QFETCH(int, polls);
    QFETCH(int, spacing);
    QFETCH(QString, flags);
    QFETCH(QStringList, addresses);

    const ParseResult r = parseArguments(arguments);
    // Checked before the options are compared, so that an unexpected refusal shows the parser's
    // own message instead of a mismatch in some field.
    QVERIFY2(r.ok(), qPrintable(r.error));
    const Options &o = r.options;
    QCOMPARE(o.plugin, plugin);
    QCOMPARE(o.connection, connection);
    QCOMPARE(o.station, station);
    QCOMPARE(int(o.type), type);
    QCOMPARE(o.count, count);
    QCOMPARE(o.polls(), polls);
    QCOMPARE(o.pollSpacingMs(), spacing);
    QCOMPARE(o.json, flags.contains('j'));
    QCOMPARE(o.debug, flags.contains('d'));
    QCOMPARE(o.version, flags.contains('v'));
    QCOMPARE(o.help, flags.contains('h'));
    QCOMPARE(o.addresses, addresses);
}

void tst_ZevaPoll::parseBad_data()
{
    QTest::addColumn<QStringList>("arguments");
    // A fragment of the message, not the whole text; parseBad() looks for it with contains().
    // Choose it long enough to tell the intended refusal from the others.
    QTest::addColumn<QString>("error");

    QTest::newRow("unknown option") << args("-p k -c 127.0.0.1:1 --bogus I0") << "Unknown option 'bogus'";
    QTest::newRow("missing value") << args("-p k -c 127.0.0.1:1 I0 -n") << "Missing value after '-n'";
    QTest::newRow("value for a switch") << args("-p k -c 127.0.0.1:1 --json=1 I0") << "Unexpected value after '--json'";
    QTest::newRow("no plug-in") << args("-c 127.0.0.1:1 I0") << "no plug-in";
    // The empty value is appended by hand because args() would drop it.
    QTest::newRow("empty plug-in") << (args("-c 127.0.0.1:1 I0") << "-p" << "") << "--plugin needs a name";
    QTest::newRow("no connection") << args("-p k I0") << "no connection";
    QTest::newRow("host name") << args("-p k -c localhost:5000 I0") << "\"localhost\" is not an IP address";
    QTest::newRow("IPv6") << args("-p k -c ::1:5000 I0") << "is neither IP:PORT nor";
    QTest::newRow("no port") << args("-p k -c 127.0.0.1 I0") << "is neither IP:PORT nor";
    QTest::newRow("port 0") << args("-p k -c 127.0.0.1:0 I0") << "TCP port \"0\" is not a number from 1 to 65535";
    QTest::newRow("port 65536") << args("-p k -c 127.0.0.1:65536 I0") << "TCP port \"65536\"";
    // The commas make this a serial connection, and the message names the number of fields found,
    // here 4 where five are needed.
    QTest::newRow("four serial fields") << args("-p k -c /dev/ttyS1,9600,8,1 I0") << "\"/dev/ttyS1,9600,8,1\" has 4";
    QTest::newRow("no port name") << args("-p k -c ,9600,8,1,N I0") << "serial port name is empty";
    QTest::newRow("baud 0") << args("-p k -c /dev/ttyS1,0,8,1,N I0") << "baud rate \"0\"";
    QTest::newRow("stop bits 1.5") << args("-p k -c /dev/ttyS1,9600,8,1.5,N I0") << "stop-bit code \"1.5\"";
    QTest::newRow("station 256") << args("-p k -c 127.0.0.1:1 -s 256 I0") << "station (-s) must be a whole number from 0 to 255, not \"256\"";
    // "-1" is consumed as the value of -s although it starts with a dash, so the complaint is
    // about the range and not about an unknown option. The interval row with -5 relies on the same
    // rule.
    QTest::newRow("station -1") << args("-p k -c 127.0.0.1:1 -s -1 I0") << "not \"-1\"";
    QTest::newRow("station x") << args("-p k -c 127.0.0.1:1 -s x I0") << "station (-s)";
    QTest::newRow("unknown type") << args("-p k -c 127.0.0.1:1 -t int12 I0") << "unknown type \"int12\"; the types are bool int8";
    QTest::newRow("string type") << args("-p k -c 127.0.0.1:1 -t string I0") << "unknown type \"string\"";
    QTest::newRow("count 0") << args("-p k -c 127.0.0.1:1 -n 0 I0") << "count (-n) must be a whole number from 1";
    QTest::newRow("count 2x") << args("-p k -c 127.0.0.1:1 -n 2x I0") << "not \"2x\"";
    // The number does not fit in an int; it has to be refused like other bad counts and not wrap
    // round to something acceptable.
    QTest::newRow("count too big") << args("-p k -c 127.0.0.1:1 -n 99999999999 I0") << "count (-n)";
    QTest::newRow("interval -5") << args("-p k -c 127.0.0.1:1 -i -5 I0") << "interval (-i)";
    QTest::newRow("repeat 0") << args("-p k -c 127.0.0.1:1 -r 0 I0") << "repeat count (-r)";
    QTest::newRow("no address") << args("-p k -c 127.0.0.1:1") << "no address to read";
    // The address is a single space, again appended because args() would lose it. A blank text
    // counts as empty.
    QTest::newRow("empty address") << (args("-p k -c 127.0.0.1:1 I0") << " ") << "an address text is empty";
}

void tst_ZevaPoll::parseBad()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    const ParseResult r = parseArguments(arguments);
    QVERIFY(!r.ok());
    QVERIFY2(r.error.contains(error), qPrintable(r.error));
}

// ---- output ------------------------------------------------------------------

void tst_ZevaPoll::values_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("json");

    const float nan = std::nanf("");
    const float inf = HUGE_VALF;
    QTest::newRow("bool") << int(DT_BOOL) << QVariant::fromValue(QList<bool>{true, false, true}) << "1 0 1"
                          << "[true,false,true]";
    // Plain char is signed here and unsigned on the K plug-in's target; int8
    // reads the byte as signed either way.
    QTest::newRow("int8") << int(DT_INT8) << QVariant::fromValue(QList<char>{char(0xFF), char(0x7F), char(0x80)})
                          << "-1 127 -128" << "[-1,127,-128]";
    QTest::newRow("uint8") << int(DT_UINT8) << QVariant::fromValue(QList<unsigned char>{0, 255}) << "0 255"
                           << "[0,255]";
    QTest::newRow("int16") << int(DT_INT16) << QVariant::fromValue(QList<short>{-32768, 0, 32767})
                           << "-32768 0 32767" << "[-32768,0,32767]";
    // 65535 would come out as -1 if the element were read as a signed short.
    QTest::newRow("uint16") << int(DT_UINT16) << QVariant::fromValue(QList<unsigned short>{65535}) << "65535"
                            << "[65535]";
    QTest::newRow("int32") << int(DT_INT32) << QVariant::fromValue(QList<int>{INT_MIN}) << "-2147483648"
                           << "[-2147483648]";
    QTest::newRow("uint32") << int(DT_UINT32) << QVariant::fromValue(QList<unsigned int>{UINT_MAX}) << "4294967295"
                            << "[4294967295]";
    // The expected texts are the shortest that give the same float back: 0.1f is "0.1", not the
    // longer digits it has once widened to double. The last two values are the largest float and
    // the smallest one above zero.
    QTest::newRow("float") << int(DT_FLOAT) << QVariant::fromValue(QList<float>{0.1f, -2.5f, 3.4028235e38f, 1e-45f})
                           << "0.1 -2.5 3.4028235e+38 1e-45" << "[0.1,-2.5,3.4028235e+38,1e-45]";
    // JSON has no notation for NaN or infinity, so each such element becomes null while its place
    // in the array is kept. The table prints the names.
    QTest::newRow("float not finite") << int(DT_FLOAT) << QVariant::fromValue(QList<float>{nan, inf, -inf})
                                      << "nan inf -inf" << "[null,null,null]";
    QTest::newRow("int64") << int(DT_INT64) << QVariant::fromValue(QList<long long>{LLONG_MIN})
                           << "-9223372036854775808" << "[-9223372036854775808]";
    // Twenty digits are more than a double can hold. A path through double, as QJsonValue takes
    // for ordinary numbers, would change the last digits, so the number has to be written from the
    // integer.
    QTest::newRow("uint64") << int(DT_UINT64) << QVariant::fromValue(QList<unsigned long long>{ULLONG_MAX})
                            << "18446744073709551615" << "[18446744073709551615]";
    QTest::newRow("double") << int(DT_DOUBLE) << QVariant::fromValue(QList<double>{0.1, 1e300, 1.0 / 3})
                            << "0.1 1e+300 0.3333333333333333" << "[0.1,1e+300,0.3333333333333333]";
    QTest::newRow("empty list") << int(DT_INT8) << QVariant::fromValue(QList<char>{}) << "" << "[]";
    // The record says int16 but holds a QList<int>. The element type has to match the declared
    // type; otherwise the list yields nothing rather than converted numbers.
    QTest::newRow("list of another type") << int(DT_INT16) << QVariant::fromValue(QList<int>{1}) << "" << "[]";
}

void tst_ZevaPoll::values()
{
    QFETCH(int, type);
    QFETCH(QVariant, value);
    QFETCH(QString, table);
    QFETCH(QString, json);
    // The count stays at 1 even for rows with three elements, so the number of printed values has
    // to come from the list and not from the count field.
    const CLabelVariable r = record(QStringLiteral("V0"), DataType(type), LV_OK, value);
    QCOMPARE(valueTexts(r).join(QLatin1Char(' ')), table);
    // The qualification is needed: inside this class the plain name finds the test slot
    // jsonLine(), which hides the function of the namespace. The same goes for tableRow() below.
    const QString line = ZevaPoll::jsonLine(r, fixedTime, 1);
    // The comma ties the match to the end of the array and requires another key after it. Moving
    // "values" to the end of the object would break this test.
    const QString values = QStringLiteral("\"values\":") + json + QLatin1Char(',');
    QVERIFY2(line.contains(values), qPrintable(line));
}

void tst_ZevaPoll::tableRow_data()
{
    QTest::addColumn<CLabelVariable>("record");
    QTest::addColumn<int>("addressWidth");
    QTest::addColumn<QString>("row");

    // Type, status and values are padded to fixed widths, with two spaces between columns. The
    // address column takes its width from the caller: "V2000" is 5 characters, padded to 7, plus
    // the 2 separating spaces.
    QTest::newRow("read") << record("V2000", DT_INT16, LV_OK, QVariant::fromValue(QList<short>{1234, -5}), 2) << 7
                          << "V2000    int16   LV_OK 0                 1234 -5       2024-05-01 12:00:00.005";
    QTest::newRow("no reply") << record("M100.7", DT_BOOL, LV_NO_REPLY, QVariant()) << 7
                              << "M100.7   bool    LV_NO_REPLY 8           -             2024-05-01 12:00:00.005"
                                 "  (no answer to the read request)";
    // Covers two limits. An address width of 5 still gives a column of 7, so the row lines up with
    // the others. The 20 digits are wider than the values column; they are not cut but push the
    // time to the right, with two spaces kept between.
    QTest::newRow("long values") << record("R2000", DT_UINT64, LV_OK,
                                           QVariant::fromValue(QList<unsigned long long>{ULLONG_MAX}))
                                 << 5 << "R2000    uint64  LV_OK 0                 18446744073709551615  2024-05-01 12:00:00.005";
    // The address contains a QString::arg() marker. It has to reach the row unchanged, so the row
    // cannot be built by substituting into a text that already holds the address.
    QTest::newRow("percent in address") << record("V%1", DT_FLOAT, LV_BAD_ADDRESS, QVariant()) << 7
                                        << "V%1      float   LV_BAD_ADDRESS 5        -             2024-05-01 12:00:00.005"
                                           "  (address out of range for this protocol)";
    // A status without a name still shows its number, so "LV_? 3" remains distinguishable from
    // other unnamed codes.
    QTest::newRow("unnamed status") << record("I0", DT_INT32, 3, QVariant()) << 7
                                    << "I0       int32   LV_? 3                  -             2024-05-01 12:00:00.005"
                                       "  (unknown status)";
}

void tst_ZevaPoll::tableRow()
{
    QFETCH(CLabelVariable, record);
    QFETCH(int, addressWidth);
    QFETCH(QString, row);
    QCOMPARE(ZevaPoll::tableRow(record, fixedTime, addressWidth), row);
    // The header's columns start where the row's do.
    const QString header = tableHeader(addressWidth);
    for (const char *column : {"TYPE", "STATUS", "VALUES"}) {
        const int at = header.indexOf(QLatin1String(column));
        // indexOf() gives -1 for a missing heading; stopping here keeps mid() and at() below from
        // being used with a negative position. The time column is not in the list because long
        // values shift it.
        QVERIFY(at > 0);
        QCOMPARE(row.mid(at - 2, 2), QStringLiteral("  "));
        QVERIFY(row.at(at) != QLatin1Char(' '));
    }
}

void tst_ZevaPoll::jsonLine()
{
    // A quote, a backslash, a tab and an arg() marker in one address: the first three need JSON
    // escaping, the last must survive formatting.
    const QString address = QStringLiteral("a\"b\\c%1\t");
    CLabelVariable ok = record(address, DT_UINT64, LV_OK, QVariant::fromValue(QList<unsigned long long>{7, 9}), 2);
    ok.timestamp = fixedTime;
    // The fallback handed to rowTime() is an invalid QDateTime, so the time found in the line
    // further down can only come from the record's own timestamp.
    const QString line = ZevaPoll::jsonLine(ok, rowTime(ok, QDateTime()), 4);
    // One record per line is what lets a reader of the output split it at newlines.
    QVERIFY(!line.contains(QLatin1Char('\n')));
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(line.toUtf8(), &error);
    QVERIFY2(doc.isObject(), qPrintable(error.errorString() + QLatin1Char(' ') + line));
    const QJsonObject o = doc.object();
    QCOMPARE(o.value("poll").toInt(), 4);
    QCOMPARE(o.value("address").toString(), address);
    QCOMPARE(o.value("type").toString(), QStringLiteral("uint64"));
    QCOMPARE(o.value("count").toInt(), 2);
    QCOMPARE(o.value("status").toInt(), 0);
    QCOMPARE(o.value("status_name").toString(), QStringLiteral("LV_OK"));
    QCOMPARE(o.value("values").toArray(), QJsonArray({7, 9}));
    // Compared as milliseconds since the epoch, so the check does not depend on how the line
    // writes the time zone.
    const QDateTime time = QDateTime::fromString(o.value("time").toString(), Qt::ISODateWithMs);
    QCOMPARE(time.toMSecsSinceEpoch(), fixedTime.toMSecsSinceEpoch());

    // A failed read carries no timestamp; the row shows when it returned.
    const CLabelVariable failed = record(QStringLiteral("V0"), DT_INT16, LV_REPLY_ERROR, QVariant());
    QCOMPARE(rowTime(failed, fixedTime), fixedTime);
    const QJsonObject f = QJsonDocument::fromJson(ZevaPoll::jsonLine(failed, fixedTime, 1).toUtf8()).object();
    QCOMPARE(f.value("status").toInt(), 7);
    QCOMPARE(f.value("status_name").toString(), QStringLiteral("LV_REPLY_ERROR"));
    // A failed read gives null, unlike an empty list, which gives []. This also demands that the
    // key exists: value() returns Undefined for a missing key, and isNull() is false for that.
    QVERIFY(f.value("values").isNull());
}

void tst_ZevaPoll::statusNames_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("name");
    // The position in the array is the status code. "LV_?" holds the places of the unnamed codes 3
    // and 6, and the last entry, 10, lies just past the highest named code.
    const char *names[] = {"LV_OK", "LV_UNSET", "LV_BAD_TYPE", "LV_?", "LV_BAD_COUNT", "LV_BAD_ADDRESS",
                           "LV_?", "LV_REPLY_ERROR", "LV_NO_REPLY", "LV_TRANSACTION_ERROR", "LV_?"};
    int s = 0;
    for (const char *name : names) {
        QTest::addRow("%d", s) << s << QString::fromLatin1(name);
        ++s;
    }
    QTest::newRow("-1") << -1 << "LV_?";
}

void tst_ZevaPoll::statusNames()
{
    QFETCH(int, status);
    QFETCH(QString, name);
    QCOMPARE(statusName(status), name);
}

void tst_ZevaPoll::statistics()
{
    Statistics s;
    // add() counts reads and sorts them by status, but the number of polls is set by the caller:
    // here three reads belong to two polls.
    s.polls = 2;
    s.add(record("V0", DT_INT16, LV_OK, QVariant()));
    s.add(record("V0", DT_INT16, LV_NO_REPLY, QVariant()));
    s.add(record("V0", DT_INT16, LV_OK, QVariant()));
    QCOMPARE(statisticsLine(s), QStringLiteral("--- 2 polls, 3 reads: 2 ok, 1 failed"));
    // The second line covers the singular forms "1 poll" and "1 read" and the suffix for an
    // interrupted run.
    Statistics one;
    one.polls = 1;
    one.add(record("V0", DT_INT16, LV_OK, QVariant()));
    one.interrupted = true;
    QCOMPARE(statisticsLine(one), QStringLiteral("--- 1 poll, 1 read: 1 ok, 0 failed (interrupted)"));
}

// ---- the executable ----------------------------------------------------------

void tst_ZevaPoll::readOnce_data()
{
    QTest::addColumn<QString>("plugin");
    QTest::addColumn<int>("transport");
    QTest::addColumn<QString>("options");
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("json");

    for (bool json : {false, true}) {
        const char *mode = json ? " json" : " table";
        QTest::addRow("k tcp%s", mode) << "k" << int(FakePeer::Tcp) << "" << "I0" << json;
        QTest::addRow("ccm2 tcp%s", mode) << "ccm2" << int(FakePeer::Tcp) << "-s 3" << "V2000" << json;
    }
    QTest::newRow("ccm2 pty table") << "ccm2" << int(FakePeer::Pty) << "-s 3" << "V2000" << false;
}

void tst_ZevaPoll::readOnce()
{
    QFETCH(QString, plugin);
    QFETCH(int, transport);
    QFETCH(QString, options);
    QFETCH(QString, address);
    QFETCH(bool, json);

    FakePeer peer{FakePeer::Transport(transport)};
    QVERIFY(peer.isValid());
    plugin == QLatin1String("k") ? scriptK(peer) : scriptCcm2(peer);
    QStringList arguments{"-p", plugin, "-c", peer.connectionString(QStringLiteral("19200,8,1,N"))};
    arguments << options.split(QLatin1Char(' '), Qt::SkipEmptyParts) << address;
    if (json)
        arguments << "--json";

    const Run r = runPoller(arguments);
    QVERIFY2(r.exitStatus == QProcess::NormalExit && r.exitCode == ExitOk, qPrintable(describe(r)));
    QVERIFY(peer.waitDone());
    // Compared as hex so that a mismatch prints readable bytes.
    QCOMPARE(peer.received().toHex(), (plugin == QLatin1String("k") ? kRequests : ccm2Requests).toHex());

    if (json) {
        QCOMPARE(r.outLines().size(), 1);
        const QJsonObject o = QJsonDocument::fromJson(r.outLines().at(0).toUtf8()).object();
        QCOMPARE(o.value("address").toString(), address);
        QCOMPARE(o.value("type").toString(), QStringLiteral("int16"));
        QCOMPARE(o.value("status_name").toString(), QStringLiteral("LV_OK"));
        QCOMPARE(o.value("values").toArray(), QJsonArray({3412}));
        QVERIFY(QDateTime::fromString(o.value("time").toString(), Qt::ISODateWithMs).isValid());
        // With --json the statistics go to stderr, which leaves nothing but JSON on stdout. In
        // table mode, below, they are the last line of stdout and stderr stays empty.
        QCOMPARE(r.errLines(), QStringList{"--- 1 poll, 1 read: 1 ok, 0 failed"});
    } else {
        const QStringList lines = r.outLines();
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.at(0), tableHeader(7));
        // The address goes into the pattern unescaped. That holds for I0 and V2000; an address
        // with a dot, such as M10.3, would need QRegularExpression::escape().
        const QRegularExpression row(QStringLiteral("^%1 +int16 +LV_OK 0 +3412 +\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}$")
                                         .arg(address));
        QVERIFY2(row.match(lines.at(1)).hasMatch(), qPrintable(lines.at(1)));
        QCOMPARE(lines.at(2), QStringLiteral("--- 1 poll, 1 read: 1 ok, 0 failed"));
        QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
    }
}

void tst_ZevaPoll::failedRead_data()
{
    QTest::addColumn<QString>("plugin");
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("enquiryAnswered");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QByteArray>("sent");

    // The expected bytes are hex text, compared with received().toHex(). This run gets no answer
    // at all, so the transaction stops after its 4 opening bytes. In the next row the enquiry is
    // answered and the silence falls on the read itself, which gives another status.
    QTest::newRow("k enquiry unanswered") << "k" << "I0" << false << "LV_REPLY_ERROR 7" << QByteArray("044b2105");
    QTest::newRow("ccm2 read unanswered") << "ccm2" << "V2000" << true << "LV_NO_REPLY 8"
                                          << QByteArray("4e2105" "0130313031303430313030303230311706");
    // Refused before any traffic: the K request cannot carry M400.
    QTest::newRow("k address out of range") << "k" << "M400" << false << "LV_BAD_ADDRESS 5" << QByteArray();
}

void tst_ZevaPoll::failedRead()
{
    QFETCH(QString, plugin);
    QFETCH(QString, address);
    QFETCH(bool, enquiryAnswered);
    QFETCH(QString, status);
    QFETCH(QByteArray, sent);

    FakePeer peer{FakePeer::Tcp};
    QVERIFY(peer.isValid());
    // Only the enquiry gets a reply. Its station byte differs from the one in scriptCcm2() because
    // this run keeps the default station 1.
    if (enquiryAnswered)
        peer.expect(3, QByteArray::fromHex("4e2106"));
    const Run r = runPoller({"-p", plugin, "-c", peer.connectionString(), address});
    QVERIFY2(r.exitStatus == QProcess::NormalExit && r.exitCode == ExitReadFailed, qPrintable(describe(r)));
    QCOMPARE(peer.received().toHex(), sent);

    // The row goes to stderr, the header and the statistics to stdout.
    QCOMPARE(r.outLines(), (QStringList{tableHeader(7), "--- 1 poll, 1 read: 0 ok, 1 failed"}));
    // The address and the space after it pick the table row out of the driver's warnings, which
    // share stderr with it.
    const QStringList rows = r.errLines().filter(QRegularExpression(QStringLiteral("^%1 ").arg(address)));
    QCOMPARE(rows.size(), 1);
    QVERIFY2(rows.at(0).contains(QStringLiteral("  int16   %1 ").arg(status)), qPrintable(rows.at(0)));
    QVERIFY2(rows.at(0).contains(QStringLiteral(" -  ")), qPrintable(rows.at(0)));
    // The driver's own warnings explain a failed transaction; no other
    // warning (such as the socket closing at the end) appears.
    for (const QString &line : r.errLines()) {
        if (line != rows.at(0))
            QVERIFY2(line.startsWith(QStringLiteral("[warning] lib[ZEVA_")) && !line.contains("Disconnected"),
                     qPrintable(line));
    }
    // An address refused before any traffic leaves the row alone on stderr; a transaction that
    // failed on the wire must come with at least one warning.
    if (sent.isEmpty())
        QCOMPARE(r.errLines().size(), 1);
    else
        QVERIFY(r.errLines().size() > 1);
}

void tst_ZevaPoll::exitCodes_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");

    QTest::newRow("bad option") << QStringList{"-p", "k", "-c", "127.0.0.1:1", "-x", "I0"} << int(ExitUsage)
                                << "zeva-poll: Unknown option 'x'.";
    QTest::newRow("bad type") << QStringList{"-p", "k", "-c", "127.0.0.1:1", "-t", "word", "I0"} << int(ExitUsage)
                              << "zeva-poll: unknown type \"word\"";
    QTest::newRow("bad count") << QStringList{"-p", "k", "-c", "127.0.0.1:1", "-n", "0", "I0"} << int(ExitUsage)
                               << "zeva-poll: the count (-n) must be";
    QTest::newRow("missing plug-in") << QStringList{"-p", "/nonexistent/LibZEVA_X.so", "-c", "127.0.0.1:1", "I0"}
                                     << int(ExitPluginFailed) << "zeva-poll: /nonexistent/LibZEVA_X.so: no such file";
    // The poller itself serves as a file that exists but cannot be loaded as a plug-in, which
    // separates this case from the missing file above.
    QTest::newRow("not a plug-in") << QStringList{"-p", QStringLiteral(ZEVA_POLL), "-c", "127.0.0.1:1", "I0"}
                                   << int(ExitPluginFailed) << "zeva-poll: " ZEVA_POLL " cannot be loaded";
    // Listening and closing again yields a port number that was free a moment ago, so the
    // connection is refused at once instead of running into a timeout.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const QString refused = QStringLiteral("127.0.0.1:%1").arg(closed.serverPort());
    closed.close();
    QTest::newRow("connection refused") << QStringList{"-p", "ccm2", "-c", refused, "V0"} << int(ExitConnectFailed)
                                        << QStringLiteral("zeva-poll: cannot connect to %1: ConnectDrive returned -3")
                                               .arg(refused);
    QTest::newRow("no serial port") << QStringList{"-p", "k", "-c", "/nonexistent/ttyZ,9600,8,1,N", "I0"}
                                    << int(ExitConnectFailed)
                                    << "zeva-poll: cannot connect to /nonexistent/ttyZ,9600,8,1,N: ConnectDrive "
                                       "returned -1: the serial port cannot be opened";
    QTest::newRow("help") << QStringList{"--help"} << int(ExitOk) << "";
}

void tst_ZevaPoll::exitCodes()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    const Run r = runPoller(arguments);
    QVERIFY2(r.exitStatus == QProcess::NormalExit && r.exitCode == exitCode, qPrintable(describe(r)));
    // Help is the one row that succeeds: its text is the whole of stdout. The failures below must
    // leave stdout empty and start stderr with the message, so longer explanations may follow it.
    if (exitCode == ExitOk) {
        QCOMPARE(r.out, helpText());
        QVERIFY(r.err.isEmpty());
        return;
    }
    QVERIFY(r.out.isEmpty());
    QVERIFY2(r.err.startsWith(message), qPrintable(r.err));
}

void tst_ZevaPoll::version_data()
{
    QTest::addColumn<QString>("plugin");
    QTest::addColumn<QStringList>("lines");
    // The third text is a prefix, including its trailing space; the build time after it changes
    // with each build, and version() matches it by pattern.
    QTest::newRow("k") << "k" << QStringList{"driver:  ZEVA_K", "version: V1.0.2 20230518", "build:   v1.0.2 "};
    QTest::newRow("ccm2") << "ccm2"
                          << QStringList{"driver:  ZEVA_CCM2", "version: V1.0.0 20230424", "build:   v1.0.0 "};
    QTest::newRow("poller only") << "" << QStringList{};
}

void tst_ZevaPoll::version()
{
    QFETCH(QString, plugin);
    QFETCH(QStringList, lines);
    QStringList arguments{"--version"};
    if (!plugin.isEmpty())
        arguments << "-p" << plugin;
    const Run r = runPoller(arguments);
    QVERIFY2(r.exitStatus == QProcess::NormalExit && r.exitCode == ExitOk, qPrintable(describe(r)));
    const QStringList out = r.outLines();
    // value(0) gives an empty string when nothing was printed, so the check fails cleanly where
    // at(0) would assert.
    QVERIFY(out.value(0).startsWith(QStringLiteral("zeva-poll ")));
    if (plugin.isEmpty()) {
        QCOMPARE(out.size(), 1);
        return;
    }
    // The poller's own line, three lines about the driver and the path of the plug-in file.
    QCOMPARE(out.size(), 5);
    QCOMPARE(out.at(1), lines.at(0));
    QCOMPARE(out.at(2), lines.at(1));
    // The prefix is escaped because its dots would otherwise match any character.
    QVERIFY2(QRegularExpression(QStringLiteral("^%1\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$")
                                    .arg(QRegularExpression::escape(lines.at(2))))
                 .match(out.at(3))
                 .hasMatch(),
             qPrintable(out.at(3)));
    QVERIFY(out.at(4).startsWith(QStringLiteral("file:    /")));
    QVERIFY(r.err.isEmpty());
}

void tst_ZevaPoll::debugTrace()
{
    FakePeer peer{FakePeer::Tcp};
    QVERIFY(peer.isValid());
    scriptCcm2(peer);
    const Run r = runPoller({"-p", "ccm2", "-c", peer.connectionString(), "-s", "3", "--debug", "V2000"});
    QVERIFY2(r.exitStatus == QProcess::NormalExit && r.exitCode == ExitOk, qPrintable(describe(r)));
    const QStringList err = r.errLines();
    // One read leaves one traced command and one traced response. The response ends in the hex of
    // the second reply queued by scriptCcm2().
    QCOMPARE(err.filter(QStringLiteral("[debug] lib[ZEVA_CCM2]读命令 ")).size(), 1);
    const QStringList responses = err.filter(QStringLiteral("[debug] lib[ZEVA_CCM2]读响应 "));
    QCOMPARE(responses.size(), 1);
    QVERIFY2(responses.at(0).endsWith(QStringLiteral("msg : 060012340326")), qPrintable(responses.at(0)));
    for (const QString &line : err)
        QVERIFY2(line.startsWith(QStringLiteral("[debug] ")) || line.startsWith(QStringLiteral("[warning] ")),
                 qPrintable(line));
}

void tst_ZevaPoll::repeat()
{
    FakePeer peer{FakePeer::Tcp};
    QVERIFY(peer.isValid());
    for (int i = 0; i < 4; ++i)
        scriptK(peer);
    // The same address twice is two reads, not one: 2 polls of 2 addresses make the 4 transactions
    // queued above.
    const Run r = runPoller({"-p", "k", "-c", peer.connectionString(), "-r", "2", "-i", "20", "--json", "I0", "I0"});
    QVERIFY2(r.exitStatus == QProcess::NormalExit && r.exitCode == ExitOk, qPrintable(describe(r)));
    QVERIFY(peer.waitDone());
    QCOMPARE(peer.received(), kRequests.repeated(4));
    const QStringList lines = r.outLines();
    QCOMPARE(lines.size(), 4);
    for (int i = 0; i < 4; ++i)
        QCOMPARE(QJsonDocument::fromJson(lines.at(i).toUtf8()).object().value("poll").toInt(), i / 2 + 1);
    QCOMPARE(r.errLines(), QStringList{"--- 2 polls, 4 reads: 4 ok, 0 failed"});
}

void tst_ZevaPoll::interrupt_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGTERM") << SIGTERM;
}

void tst_ZevaPoll::interrupt()
{
    QFETCH(int, signalNumber);
    FakePeer peer{FakePeer::Tcp};
    QVERIFY(peer.isValid());
    // Far more transactions than the test waits for, so the script does not run out before the
    // signal arrives.
    const int scripted = 200;
    for (int i = 0; i < scripted; ++i)
        scriptK(peer);

    QProcess p;
    // -i without -r polls until interrupted. The process is handled here and not by runPoller(),
    // which would wait for an end that comes only with the signal.
    p.start(QStringLiteral(ZEVA_POLL), {"-p", "k", "-c", peer.connectionString(), "-i", "10", "I0"});
    QVERIFY(p.waitForStarted());
    QByteArray out;
    // Two finished rows prove that polling is under way before the signal is sent. It needs the
    // poller to pass rows on as they are made, even into a pipe. The state check ends the loop if
    // the process dies early.
    while (out.count("LV_OK 0") < 2 && p.state() == QProcess::Running) {
        p.waitForReadyRead(10000);
        out += p.readAllStandardOutput();
    }
    QVERIFY2(out.count("LV_OK 0") >= 2, out.constData());
    QCOMPARE(::kill(pid_t(p.processId()), signalNumber), 0);
    QVERIFY(p.waitForFinished(20000));
    // Fetches what was written between the last read and the exit, including the statistics line.
    out += p.readAllStandardOutput();
    const QByteArray err = p.readAllStandardError();

    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QVERIFY2(p.exitCode() == ExitOk, err.constData());
    QVERIFY2(err.isEmpty(), err.constData());
    const QList<QByteArray> lines = out.trimmed().split('\n');
    // Counted over the complete output, since more reads may have finished between the second row
    // and the signal. Staying below the scripted number shows that the signal ended the run.
    const int reads = out.count("LV_OK 0");
    QVERIFY(reads < scripted);
    // One arg() call replaces each "%1", so the same number stands for polls, reads and successes;
    // that fits because a single address is read per poll.
    QCOMPARE(lines.last(), QStringLiteral("--- %1 polls, %1 reads: %1 ok, 0 failed (interrupted)").arg(reads).toUtf8());
    // Every read that began was finished: the PLC saw whole transactions only.
    QCOMPARE(peer.received(), kRequests.repeated(reads));
}

QTEST_GUILESS_MAIN(tst_ZevaPoll)
#include "tst_zevapoll.moc"
