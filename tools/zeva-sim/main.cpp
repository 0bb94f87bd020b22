// zeva-sim: a PLC that answers the K or the CCM2 read protocol on TCP or on a
// serial line, from a memory image, with faults on request.

#include "memoryimage.h"
#include "simplc.h"
#include "simtransport.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTime>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

using namespace zevasim;

namespace {

// Printed after Qt's option list as an argument of "%s", not as a format, so a percent sign in it
// would need no doubling.
const char *const examples = R"(
Frames (master -> PLC -> master):
  K     enquiry 04 4B 20+st 05        -> 4B 20+st 06
        read    01 40 01 B3 B4 N 17 BCC -> 06 02 40 01 10 B3 B4 <2N data bytes> 03 BCC
        closing 06                      -> 04 (EOT), unless --silent-close
        B3 is an area code (E0 I, E8 Q, F0 M, FE SP, FC T, FD C, F8 S) with the word in B4,
        else the high byte of a plain word address. A read with a wrong BCC is refused
        with NAK (15); a read not preceded by an acknowledged enquiry gets no answer.
  CCM2  enquiry "N" 20+st 05          -> "N" 20+st 06
        header  01 st st "01" addr+1 count "01" 17 XOR (nibble characters 0..?)
                                      -> 06 02 <count data bytes> 03 XOR-of-data
        EOT     04 (no answer). A header with a wrong checksum is refused with NAK (15);
        a header for a station no enquiry selected gets no answer.
  Stations not given with --station get no answer at all. Unknown bytes are skipped;
  an unfinished frame is forgotten after 200 ms of silence.

Memory:
  Unwritten words hold their own word number modulo 10000 as BCD digit pairs, low pair
  first, so an int16 read of word 1024 (K R2000, CCM2 V2000) gives 1024. A --memory file
  holds lines ADDRESS = TYPE VALUE[, VALUE...] or ADDRESS = raw HEXBYTES, '#' comments:
      R2000 = int16 1234, 5678     # BCD digit pairs, low pair first (0..9999)
      V100  = int32 12345678       # 0..99999999; 8-bit integers 0..99
      M10.3 = bool 1, 0, 1         # bits 3, 4, 5 counted from word M10
      R3000 = float 1.0            # bytes whose BCD conversion gives the IEEE pattern
      R3010 = double 3.14159
      R4000 = raw 12 34 ff
  Addresses are area letters plus an octal word number as the drivers write them; in
  CCM2 every area is the one flat word space. Values the driver could not read back
  (e.g. negative integers) are reported with their line number.

Faults:
  --fault-at limits --silent, --bad-check, --bad-echo, --short, --long and --split to
  reads of one word address (K: the word in the request, CCM2: the header address - 1).
  The enquiry faults apply to every enquiry. --pace applies to every byte sent.

Examples:
  zeva-sim --protocol k --tcp 5020
  zeva-sim --protocol ccm2 --tcp 0.0.0.0:0 --station 1 --station 2 --memory plc.txt
  zeva-sim --protocol k --pty --pace 9600 --verbose
  zeva-sim --protocol ccm2 --serial /dev/ttyUSB0 --baud 19200
  zeva-sim --protocol k --tcp 5020 --bad-check --fault-at 1024
  zeva-sim --protocol ccm2 --tcp 5020 --split 3:20
)";

// The handler writes to [1] and a notifier in main watches [0]. Both are -1 until main has made
// the pair, so the handlers may be installed only after that.
int sigPipe[2] = {-1, -1}; // NOLINT(cppcoreguidelines-avoid-non-const-global-variables): a signal handler reaches only globals

// Runs in signal context, where Qt and stdio calls are not allowed but write is. The value of the
// byte does not matter; its arrival wakes the event loop, which then quits in normal context.
void onSignal(int)
{
    const char c = 1;
    // A handler can do nothing useful about a failed write, so the result is only stored to keep
    // the compiler quiet.
    [[maybe_unused]] const ssize_t n = ::write(sigPipe[1], &c, 1);
}

// Ends with status 2 for a bad command line, while failures at run time return 1 from main.
// Because it does not return, callers need no return of their own after it. exit does not destroy
// main's local objects.
[[noreturn]] void usageError(const QString &message)
{
    std::fprintf(stderr, "zeva-sim: %s\nTry 'zeva-sim --help'.\n", qPrintable(message));
    std::exit(2);
}

// Without a default an option that was not given reads as an empty text and would end in the usage
// error, so callers test isSet first. Only baud is read without that test, as it has the default
// 9600.
int intValue(const QCommandLineParser &parser, const QString &name, int min, int max)
{
    bool ok = false;
    const int v = parser.value(name).toInt(&ok, 10);
    if (!ok || v < min || v > max)
        usageError(QStringLiteral("--%1 wants a number from %2 to %3, not '%4'")
                       .arg(name).arg(min).arg(max).arg(parser.value(name)));
    return v;
}

} // namespace

// Works in stages that depend on each other: check the arguments, fill the configuration, load the
// memory, set up the signals, open the link, run the event loop. The configuration must be
// complete before the link object is built from it. The ready line on stdout is printed only once
// the link is open, so another program can wait for it.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zeva-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "A PLC simulator for the K and CCM2 read protocols. It answers enquiries and reads\n"
        "from a memory image over TCP or a serial line, as a PLC of the protocol would."));
    // Declared by hand so that the branch below can print the frame, memory and fault notes after
    // Qt's own help.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help."));
    parser.addOptions({
        help,
        {QStringLiteral("protocol"), QStringLiteral("The protocol to answer: k or ccm2 (required)."), QStringLiteral("k|ccm2")},
        {QStringLiteral("tcp"), QStringLiteral("Listen on TCP; HOST defaults to 127.0.0.1, PORT 0 picks a free port. "
                                               "Prints \"listening on HOST:PORT\"."), QStringLiteral("[HOST:]PORT")},
        {QStringLiteral("pty"), QStringLiteral("Create a pseudo-terminal in raw mode and serve it; prints \"pty PATH\". "
                                               "Clients may close and reopen it.")},
        {QStringLiteral("serial"), QStringLiteral("Serve a named serial device, in raw mode."), QStringLiteral("DEVICE")},
        {QStringLiteral("baud"), QStringLiteral("Baud rate for --serial (default 9600)."), QStringLiteral("RATE"), QStringLiteral("9600")},
        {QStringLiteral("station"), QStringLiteral("A station number (0..255) to answer; repeat for more (default 1)."), QStringLiteral("N")},
        {QStringLiteral("memory"), QStringLiteral("Load memory contents from FILE (see Memory below)."), QStringLiteral("FILE")},
        {QStringLiteral("silent-close"), QStringLiteral("K: do not answer the master's closing ACK with EOT.")},
        {QStringLiteral("refuse-enquiry"), QStringLiteral("Answer enquiries with NAK (15) in place of ACK (06).")},
        {QStringLiteral("silent-enquiry"), QStringLiteral("Do not answer enquiries.")},
        {QStringLiteral("bad-station"), QStringLiteral("Enquiry answers name another station (station + 1).")},
        {QStringLiteral("silent"), QStringLiteral("Do not answer reads.")},
        {QStringLiteral("bad-check"), QStringLiteral("Corrupt the block check of data answers.")},
        {QStringLiteral("bad-echo"), QStringLiteral("K: echo a wrong word address (low byte + 1) in data answers.")},
        {QStringLiteral("short"), QStringLiteral("Drop the last N bytes of data answers."), QStringLiteral("N")},
        {QStringLiteral("long"), QStringLiteral("Append N extra bytes (00) to data answers."), QStringLiteral("N")},
        {QStringLiteral("split"), QStringLiteral("Send data answers in N pieces, MS milliseconds apart."), QStringLiteral("N:MS")},
        {QStringLiteral("fault-at"), QStringLiteral("Apply the read faults only to reads of this word address (decimal)."), QStringLiteral("WORD")},
        {QStringLiteral("pace"), QStringLiteral("Send bytes no faster than a line of BAUD (10 bits a byte)."), QStringLiteral("BAUD")},
        {QStringLiteral("verbose"), QStringLiteral("Log every frame received (rx) and sent (tx) in hex on stderr.")},
    });
    // parse leaves errors to the caller, where process would end the program itself; usageError
    // then gives the message in this program's form.
    if (!parser.parse(app.arguments()))
        usageError(parser.errorText());
    // Comes before the checks for required options, so --help works alone. An unknown option has
    // already been refused by then.
    if (parser.isSet(help)) {
        std::printf("%s%s", qPrintable(parser.helpText()), examples);
        return 0;
    }
    // Catches a stray word such as the second number in "--tcp 5020 5021".
    if (!parser.positionalArguments().isEmpty())
        usageError(QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first()));

    SimConfig config;
    // Lower case makes "K" and "CCM2" work too. A missing option gives an empty text and lands in
    // the last branch, where isSet picks between the two messages.
    const QString protocol = parser.value(QStringLiteral("protocol")).toLower();
    if (protocol == QLatin1String("k"))
        config.protocol = Protocol::K;
    else if (protocol == QLatin1String("ccm2"))
        config.protocol = Protocol::Ccm2;
    else
        usageError(parser.isSet(QStringLiteral("protocol")) ? QStringLiteral("unknown protocol '%1' (k or ccm2)").arg(protocol)
                                                            : QStringLiteral("--protocol k|ccm2 is required"));

    // Counts the links asked for; none and more than one are both refused, so the code below may
    // take "not tcp and not pty" to mean serial.
    const int transports = int(parser.isSet(QStringLiteral("tcp"))) + int(parser.isSet(QStringLiteral("pty")))
                           + int(parser.isSet(QStringLiteral("serial")));
    if (transports != 1)
        usageError(QStringLiteral("give exactly one of --tcp, --pty and --serial"));
    // value would return 9600 even when the user gave nothing, so only isSet shows whether --baud
    // was typed.
    if (parser.isSet(QStringLiteral("baud")) && !parser.isSet(QStringLiteral("serial")))
        usageError(QStringLiteral("--baud is for --serial; use --pace to slow down other links"));

    Options &options = config.options;
    if (parser.isSet(QStringLiteral("station"))) {
        // Given stations replace the default instead of adding to it: "--station 2" alone leaves
        // station 1 without an answer.
        options.stations.clear();
        // values returns every occurrence of the option, where value would return only the last.
        for (const QString &s : parser.values(QStringLiteral("station"))) {
            bool ok = false;
            const int n = s.toInt(&ok, 10);
            if (!ok || n < 0 || n > 255)
                usageError(QStringLiteral("--station wants a number from 0 to 255, not '%1'").arg(s));
            options.stations << n;
        }
    }
    options.silentClose = parser.isSet(QStringLiteral("silent-close"));
    // A reference into config, so the settings below land in the configuration itself and not in a
    // copy.
    Faults &f = options.faults;
    f.refuseEnquiry = parser.isSet(QStringLiteral("refuse-enquiry"));
    f.silentEnquiry = parser.isSet(QStringLiteral("silent-enquiry"));
    f.badStation = parser.isSet(QStringLiteral("bad-station"));
    f.silent = parser.isSet(QStringLiteral("silent"));
    f.badCheck = parser.isSet(QStringLiteral("bad-check"));
    f.badEcho = parser.isSet(QStringLiteral("bad-echo"));
    // The option has no default, so it is read only when given; otherwise the fault keeps its
    // initial value. The limit is 1048576 bytes.
    if (parser.isSet(QStringLiteral("short")))
        f.shortBy = intValue(parser, QStringLiteral("short"), 0, 1 << 20);
    if (parser.isSet(QStringLiteral("long")))
        f.longBy = intValue(parser, QStringLiteral("long"), 0, 1 << 20);
    if (parser.isSet(QStringLiteral("split"))) {
        const QStringList parts = parser.value(QStringLiteral("split")).split(QLatin1Char(':'));
        // Both flags start false, so a text with the wrong number of parts fails the same test as
        // a bad number. "3:20" gives three pieces 20 ms apart; "3" alone has one part and is
        // refused. A gap may last up to ten minutes.
        bool ok1 = false, ok2 = false;
        if (parts.size() == 2) {
            f.splitPieces = parts.at(0).toInt(&ok1, 10);
            f.splitGapMs = parts.at(1).toInt(&ok2, 10);
        }
        if (!ok1 || !ok2 || f.splitPieces < 1 || f.splitGapMs < 0 || f.splitGapMs > 600000)
            usageError(QStringLiteral("--split wants PIECES:MS, e.g. 3:20, not '%1'").arg(parser.value(QStringLiteral("split"))));
    }
    // Covers the range of a 16-bit word address, including word 0.
    if (parser.isSet(QStringLiteral("fault-at")))
        f.faultAt = intValue(parser, QStringLiteral("fault-at"), 0, 65535);
    if (parser.isSet(QStringLiteral("pace")))
        config.paceBaud = intValue(parser, QStringLiteral("pace"), 1, 10000000);
    if (f.badEcho && config.protocol != Protocol::K)
        usageError(QStringLiteral("--bad-echo is for K: a CCM2 data answer carries no address"));
    // Compares with >= 0 and not with non-zero, because word 0 is a valid address to limit faults
    // to.
    if (f.faultAt >= 0 && (f.refuseEnquiry || f.silentEnquiry || f.badStation))
        usageError(QStringLiteral("--fault-at cannot limit enquiry faults: an enquiry names no address"));

    // Made even without --memory, since a run without a file still needs an image to answer from.
    auto memory = QSharedPointer<MemoryImage>::create();
    if (parser.isSet(QStringLiteral("memory"))) {
        QString error;
        const QString path = parser.value(QStringLiteral("memory"));
        // Needs the protocol, because the same address text can name a different place in each:
        // CCM2 treats all areas as one flat word space. The protocol must therefore be settled
        // before this call.
        if (!loadMemoryFile(path, config.protocol, memory.data(), &error)) {
            std::fprintf(stderr, "zeva-sim: %s: %s\n", qPrintable(path), qPrintable(error));
            return 1;
        }
    }
    config.memory = memory;
    if (parser.isSet(QStringLiteral("verbose"))) {
        // Writes to stderr, which leaves stdout to the one line that tells where the simulator can
        // be reached.
        config.trace = [](const QString &line) {
            std::fprintf(stderr, "%s %s\n", qPrintable(QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz"))),
                         qPrintable(line));
            std::fflush(stderr);
        };
    }

    // SIGINT and SIGTERM end the event loop, which closes the links.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sigPipe) != 0) {
        std::perror("zeva-sim: socketpair");
        return 1;
    }
    // A signal that arrives before the event loop runs is not lost: its byte waits in the socket,
    // and the notifier fires once the loop starts.
    QSocketNotifier sigNotifier(sigPipe[0], QSocketNotifier::Read);
    QObject::connect(&sigNotifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    // Interrupted system calls are restarted instead of failing with EINTR. Shutdown does not
    // depend on the interruption, only on the byte in the socket.
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // Writing to a connection the client has closed would otherwise end the process; with the
    // signal ignored the write just returns an error.
    std::signal(SIGPIPE, SIG_IGN);

    QString error;
    // Owns whichever link object is built below. Both are held as QObject, whose virtual
    // destructor lets one pointer serve the two types.
    QScopedPointer<QObject> service;
    if (parser.isSet(QStringLiteral("tcp"))) {
        const QString endpoint = parser.value(QStringLiteral("tcp"));
        const int colon = endpoint.lastIndexOf(QLatin1Char(':'));
        QString host = colon < 0 ? QStringLiteral("127.0.0.1") : endpoint.left(colon);
        if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
            host = host.mid(1, host.size() - 2);
        bool ok = false;
        const int port = endpoint.mid(colon + 1).toInt(&ok, 10);
        QHostAddress address;
        // setAddress accepts numeric addresses only, so this one name is handled here. In the
        // other branch a bad port keeps ok false whatever the host is.
        if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
            address = QHostAddress::LocalHost;
        else
            ok = ok && address.setAddress(host);
        // Port 0 passes on purpose: the system then picks a free port.
        if (!ok || port < 0 || port > 65535)
            usageError(QStringLiteral("--tcp wants [HOST:]PORT with a numeric host, e.g. 5020 or 0.0.0.0:5020, not '%1'").arg(endpoint));
        auto *server = new TcpSimServer(config);
        // Ownership is handed over before listen, so the failure return below frees the server as
        // well.
        service.reset(server);
        if (!server->listen(address, quint16(port), &error)) {
            std::fprintf(stderr, "zeva-sim: cannot listen on %s: %s\n", qPrintable(endpoint), qPrintable(error));
            return 1;
        }
        // Prints what the server reports, not the text the user typed, because with port 0 only
        // the server knows the number.
        std::printf("listening on %s:%u\n", qPrintable(server->address().toString()), unsigned(server->port()));
    } else {
        auto *line = new SerialSimLine(config);
        service.reset(line);
        if (parser.isSet(QStringLiteral("pty"))) {
            if (!line->openPty(&error)) {
                std::fprintf(stderr, "zeva-sim: %s\n", qPrintable(error));
                return 1;
            }
            std::printf("pty %s\n", qPrintable(line->path()));
        } else {
            // Checked here and not with the other options, as only --serial uses it. A rate out of
            // range ends with the usage error before the device is opened.
            const int baud = intValue(parser, QStringLiteral("baud"), 1, 10000000);
            if (!line->openDevice(parser.value(QStringLiteral("serial")), baud, &error)) {
                std::fprintf(stderr, "zeva-sim: %s\n", qPrintable(error));
                return 1;
            }
            std::printf("serial %s at %d baud\n", qPrintable(line->path()), baud);
        }
    }
    // stdout is fully buffered when it goes to a pipe, so without the flush a program waiting for
    // the ready line would not see it while the loop runs.
    std::fflush(stdout);

    const int rc = app.exec();
    // Closes the link now, while the application object, the notifier and the configuration still
    // exist.
    service.reset();
    return rc;
}
