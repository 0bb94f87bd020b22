/*
 * Turns the command line into an Options value or a single error text, and translates data types
 * to and from their names. parseArguments lets Qt split the arguments, then checks them in a fixed
 * order and returns at the first problem, so the user gets one message at a time. The connection
 * string is checked for its form only; no device or host is contacted. One table of type names
 * serves the parsing, the printing and the list in the error message, so these three agree.
 */
#include "polloptions.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QHostAddress>

namespace ZevaPoll {

namespace {

struct TypeEntry {
    const char *name;
    DataType type;
};

// Each type appears once, so a lookup in either direction has one answer. A new type also needs a
// case in elementTexts, or its values print as an empty list, and a place in the help text.
const TypeEntry types[] = {
    {"bool", DT_BOOL},     {"int8", DT_INT8},     {"uint8", DT_UINT8},   {"int16", DT_INT16},
    {"uint16", DT_UINT16}, {"int32", DT_INT32},   {"uint32", DT_UINT32}, {"float", DT_FLOAT},
    {"int64", DT_INT64},   {"uint64", DT_UINT64}, {"double", DT_DOUBLE},
};

// A whole decimal number within [min, max], or an error naming the option.
bool readNumber(const QString &text, int min, int max, const QString &what, int *out, QString *error)
{
    bool ok = false;
    // Parsing in 64 bits lets 3000000000 arrive as a number and fail the range test; a text beyond
    // 64 bits clears ok. As min and max are ints, a value that passes fits the cast to int. On
    // failure *out keeps its old value, here the default in Options.
    const qlonglong value = text.toLongLong(&ok, 10);
    // The user's text is filled in last, because a "%2" inside it would otherwise be replaced by a
    // later arg call.
    if (!ok || value < min || value > max) {
        *error = QStringLiteral("%1 must be a whole number from %2 to %3, not \"%4\"")
                     .arg(what)
                     .arg(min)
                     .arg(max)
                     .arg(text);
        return false;
    }
    *out = int(value);
    return true;
}

} // namespace

// Ignores case, so "INT16" works, but needs the whole name. DT_NONE is not in the table and can
// therefore stand for "not found".
DataType typeByName(const QString &name)
{
    for (const TypeEntry &t : types) {
        if (name.compare(QLatin1String(t.name), Qt::CaseInsensitive) == 0)
            return t.type;
    }
    return DT_NONE;
}

QString typeName(DataType type)
{
    for (const TypeEntry &t : types) {
        if (t.type == type)
            return QLatin1String(t.name);
    }
    // A record with a type outside the table still gets a text that shows what it was.
    return QString::number(int(type));
}

QStringList typeNames()
{
    QStringList names;
    for (const TypeEntry &t : types)
        names << QLatin1String(t.name);
    return names;
}

QString connectionProblem(const QString &connection)
{
    // A comma decides the form: with one the text is taken as a serial line, without one as
    // IP:PORT. A bare "COM1" has neither separator, splits into one part and gets the message that
    // names both forms.
    if (!connection.contains(QLatin1Char(','))) {
        const QStringList parts = connection.split(QLatin1Char(':'));
        // Exactly one colon is accepted, so an IPv6 address, which has colons of its own, is
        // refused here.
        if (parts.size() != 2)
            return QStringLiteral("\"%1\" is neither IP:PORT nor PORT,BAUD,DATABITS,STOPBITS,PARITY")
                .arg(connection);
        // QHostAddress reads numeric addresses and looks nothing up, so a host name gives a null
        // address.
        if (QHostAddress(parts.at(0)).isNull())
            return QStringLiteral("\"%1\" is not an IP address (host names are not accepted)").arg(parts.at(0));
        bool ok = false;
        const uint port = parts.at(1).toUInt(&ok, 10);
        // Both tests are needed: "50x0" clears ok, while 70000 parses and fails the range.
        if (!ok || port < 1 || port > 65535)
            return QStringLiteral("TCP port \"%1\" is not a number from 1 to 65535").arg(parts.at(1));
        return QString();
    }
    const QStringList parts = connection.split(QLatin1Char(','));
    if (parts.size() != 5)
        return QStringLiteral("a serial connection has five fields PORT,BAUD,DATABITS,STOPBITS,PARITY; "
                              "\"%1\" has %2")
            .arg(connection)
            .arg(parts.size());
    if (parts.at(0).isEmpty())
        return QStringLiteral("the serial port name is empty");
    // In the order of the fields after the port name, which is why i starts at 1. The array and
    // the fields must stay in step, or a message names the wrong field.
    const char *const fieldNames[] = {"baud rate", "data bits", "stop-bit code"};
    int i = 1;
    for (const char *field : fieldNames) {
        // toInt returns 0 for a text that is no number as well as for a zero, so one test refuses
        // both "abc" and "0".
        if (parts.at(i).toInt(nullptr, 10) == 0)
            return QStringLiteral("the %1 \"%2\" is not a non-zero number").arg(QLatin1String(field), parts.at(i));
        ++i;
    }
    return QString();
}

// The caller must look at ok() before using the options: after an error they hold only what was
// read up to that point. Help returns first, version next, and the checks a real run needs come
// after both.
ParseResult parseArguments(const QStringList &arguments)
{
    ParseResult result;
    Options &o = result.options;

    QCommandLineParser parser;
    // Lets a value follow its letter directly, so -n4 means -n 4. In return -json is taken as
    // single letters, not as --json.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    // The descriptions stay empty because helpText is written by hand. The third argument is what
    // makes an option take a value; json, debug, version and help have none and are plain
    // switches.
    const QCommandLineOption plugin({"p", "plugin"}, QString(), "NAME|PATH");
    const QCommandLineOption connect({"c", "connect"}, QString(), "STRING");
    const QCommandLineOption station({"s", "station"}, QString(), "N");
    const QCommandLineOption type({"t", "type"}, QString(), "NAME");
    const QCommandLineOption count({"n", "count"}, QString(), "N");
    const QCommandLineOption interval({"i", "interval"}, QString(), "MS");
    const QCommandLineOption repeat({"r", "repeat"}, QString(), "N");
    const QCommandLineOption json(QStringLiteral("json"));
    const QCommandLineOption debug(QStringLiteral("debug"));
    const QCommandLineOption version(QStringLiteral("version"));
    const QCommandLineOption help(QStringList{"h", "help"});
    parser.addOptions({plugin, connect, station, type, count, interval, repeat, json, debug, version, help});

    // parse, unlike process, does not end the program on an error, so the message can travel back
    // in the result.
    if (!parser.parse(arguments)) {
        result.error = parser.errorText();
        return result;
    }
    o.help = parser.isSet(help);
    if (o.help)
        return result;
    o.version = parser.isSet(version);
    o.json = parser.isSet(json);
    o.debug = parser.isSet(debug);
    o.addresses = parser.positionalArguments();

    // An option given twice takes its last value, as in most tools.
    const auto last = [&parser](const QCommandLineOption &option) { return parser.values(option).constLast(); };

    if (parser.isSet(plugin)) {
        o.plugin = last(plugin);
        // An explicitly empty name is an error even with --version, while a missing --plugin
        // passes there and is refused only further down.
        if (o.plugin.isEmpty()) {
            result.error = QStringLiteral("--plugin needs a name (k, ccm2) or a file path");
            return result;
        }
    }
    if (o.version)
        return result;

    // An empty value has already returned above, so empty here means the option was not given.
    if (o.plugin.isEmpty()) {
        result.error = QStringLiteral("no plug-in: give -p k, -p ccm2 or -p PATH");
        return result;
    }
    if (!parser.isSet(connect)) {
        result.error = QStringLiteral("no connection: give -c IP:PORT or -c PORT,BAUD,DATABITS,STOPBITS,PARITY");
        return result;
    }
    o.connection = last(connect);
    const QString problem = connectionProblem(o.connection);
    if (!problem.isEmpty()) {
        result.error = QStringLiteral("bad connection string: %1").arg(problem);
        return result;
    }
    // The frames carry the station in one byte.
    if (parser.isSet(station) && !readNumber(last(station), 0, 255, QStringLiteral("the station (-s)"), &o.station,
                                             &result.error))
        return result;
    if (parser.isSet(type)) {
        o.type = typeByName(last(type));
        if (o.type == DT_NONE) {
            // The two-text form of arg fills both places in one pass, so a "%2" typed as a type
            // name stays as it is.
            result.error = QStringLiteral("unknown type \"%1\"; the types are %2")
                               .arg(last(type), typeNames().join(QLatin1Char(' ')));
            return result;
        }
    }
    // The upper limit is only what an int can hold. A count too large for the protocol has a
    // status of its own, LV_BAD_COUNT.
    if (parser.isSet(count) && !readNumber(last(count), 1, 0x7FFFFFFF, QStringLiteral("the count (-n)"), &o.count,
                                           &result.error))
        return result;
    // Zero is allowed and differs from leaving -i out, which keeps -1: with -i 0 and no -r,
    // Options::polls returns 0, so polling runs until interrupted with no spacing.
    if (parser.isSet(interval) && !readNumber(last(interval), 0, 0x7FFFFFFF, QStringLiteral("the interval (-i)"),
                                              &o.intervalMs, &result.error))
        return result;
    // Starts at 1 because a repeat of 0 means "not given" in Options.
    if (parser.isSet(repeat) && !readNumber(last(repeat), 1, 0x7FFFFFFF, QStringLiteral("the repeat count (-r)"),
                                            &o.repeat, &result.error))
        return result;
    if (o.addresses.isEmpty()) {
        result.error = QStringLiteral("no address to read: give one or more address texts, e.g. V2000");
        return result;
    }
    // Trimming serves the test only; the address is kept as typed. qAsConst stops the loop from
    // detaching the shared list.
    for (const QString &a : qAsConst(o.addresses)) {
        if (a.trimmed().isEmpty()) {
            result.error = QStringLiteral("an address text is empty");
            return result;
        }
    }
    return result;
}

// Repeats by hand the defaults in Options, the type names, the status numbers and the exit codes,
// so a change to any of them has to be made here too.
QString helpText()
{
    return QStringLiteral(
        "Usage: zeva-poll [options] ADDRESS...\n"
        "Reads PLC memory through a ZEVA driver plug-in, once or at an interval, the way\n"
        "the HMI host does: SetConnectPar, ConnectDrive, ReadVariable, DisConnectDrive,\n"
        "DestroyFree.\n"
        "\n"
        "Options:\n"
        "  -p, --plugin NAME|PATH  k, ccm2, or the path of a plug-in file. The names are\n"
        "                          looked for in $ZEVA_PLUGIN_PATH, beside zeva-poll,\n"
        "                          in the build tree and in the install's lib/zeva.\n"
        "  -c, --connect STRING    the connection string, exactly as the host passes it:\n"
        "                          IP:PORT, e.g. 192.168.1.10:5000, or\n"
        "                          PORT,BAUD,DATABITS,STOPBITS,PARITY, e.g.\n"
        "                          /dev/ttyUSB0,9600,8,1,O (stop bits 1, 2, or 3 for\n"
        "                          one and a half; parity N, E or O)\n"
        "  -s, --station N         PLC station number, 0 to 255 (default 1)\n"
        "  -t, --type NAME         bool int8 uint8 int16 uint16 int32 uint32 float\n"
        "                          int64 uint64 double (default int16)\n"
        "  -n, --count N           elements to read at each address (default 1)\n"
        "  -i, --interval MS       poll every MS milliseconds until Ctrl-C\n"
        "  -r, --repeat N          make N polls (MS apart with -i, else back to back)\n"
        "      --json              one JSON object per read, one line each\n"
        "      --debug             switch the driver's trace on (DebugCmd DEBUG_START);\n"
        "                          trace lines go to stderr, marked [debug]\n"
        "      --version           print zeva-poll's version and, with -p, the driver's\n"
        "                          name, version text and build stamp; connects nothing\n"
        "  -h, --help              this text\n"
        "\n"
        "Address texts: area letters, an octal word number, optionally .bit (decimal).\n"
        "  K plug-in:    I0 Q17 M100.7 SP20 T37 C10 S5 R2000\n"
        "  CCM2 plug-in: V2000 R100 C10 SP7 T5.3\n"
        "\n"
        "Output: one table row per read (address, type, status name and number, the\n"
        "values, the time). Rows of failed reads go to stderr, the others to stdout.\n"
        "With --json every read is a JSON object on stdout:\n"
        "  {\"poll\":1,\"address\":\"V2000\",\"type\":\"int16\",\"count\":1,\"status\":0,\n"
        "   \"status_name\":\"LV_OK\",\"values\":[1234],\"time\":\"...\"}\n"
        "(values null when the read failed; a float that is not finite is null).\n"
        "Statistics follow the last read: on stdout, on stderr with --json.\n"
        "The driver's warnings go to stderr, marked [warning].\n"
        "Ctrl-C ends a polling run after the current read; the link is closed and\n"
        "released. A second Ctrl-C ends the program at once.\n"
        "\n"
        "Status: LV_OK 0, LV_UNSET 1, LV_BAD_TYPE 2, LV_BAD_COUNT 4, LV_BAD_ADDRESS 5,\n"
        "        LV_REPLY_ERROR 7, LV_NO_REPLY 8, LV_TRANSACTION_ERROR 9\n"
        "\n"
        "Exit status:\n"
        "  0  every read returned LV_OK\n"
        "  1  at least one read failed\n"
        "  2  bad command line\n"
        "  3  the plug-in could not be loaded\n"
        "  4  the connection could not be opened\n"
        "\n"
        "Examples:\n"
        "  zeva-poll -p ccm2 -c 192.168.1.10:5000 V2000\n"
        "  zeva-poll -p k -c /dev/ttyUSB0,9600,8,1,O -s 2 -t uint16 -n 4 R2000\n"
        "  zeva-poll -p ccm2 -c 127.0.0.1:5000 -t float -n 2 -i 500 V2000 V2010\n"
        "  zeva-poll -p k -c 127.0.0.1:5000 -t bool -n 8 --json M100.0\n"
        "  zeva-poll -p ./LibZEVA_CCM2.so --version\n");
}

} // namespace ZevaPoll
