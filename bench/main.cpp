// zeva-bench: how close a read through each plug-in comes to the least time
// the link layer's waits allow, what it costs in CPU and memory, and how reads
// scale with drivers on threads of their own. The plug-ins are loaded as the
// host loads them; every simulated PLC is a zeva-sim process of its own.

#include "floor.h"
#include "runs.h"
#include "simprocess.h"

#include "driverplugin.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTextStream>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <memory>
#include <vector>

using namespace bench;

namespace {

// Shared by the floor calculation, the simulator's start-up and the table labels, so a measured
// read and its floor describe the same line. At 9600 a byte takes 10000 / 9600 = 1.0417 ms and
// gapIntervalFor gives 6 ms. The model text, the option help and the closing line of allCommand
// spell out 9600 on their own and have to change with it.
const int serialBaud = 9600;

// One buffered stream for the whole process, made on the first call. Messages on stderr bypass its
// buffer, so the two streams keep their order only where the code flushes; the table printers
// flush at their end for that reason.
QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

// Ends the process with status 1 and does not return, so callers go straight on as if the checked
// condition held. std::exit does not unwind the stack: destructors of the callers' locals do not
// run.
void fail(const QString &message)
{
    std::fprintf(stderr, "zeva-bench: %s\n", qPrintable(message));
    std::exit(1);
}

// Driver warnings (a lost answer, say) are counted, and the first few shown.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): a Qt message handler reaches only globals
std::atomic<int> warnings{0};
// Installed by main for the whole process. Qt calls the handler on whichever thread logs, and the
// threads runs log from several, hence the atomic counter.
void messageHandler(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    // The socket's own line when a driver disconnects is no fault.
    if (type == QtDebugMsg || type == QtInfoMsg || text.contains(QLatin1String("Disconnected=")))
        return;
    // fetch_add returns the value before the increment, so messages 0 to 4 are printed and later
    // ones only counted; allCommand reports the total.
    if (warnings.fetch_add(1) < 5)
        std::fprintf(stderr, "zeva-bench: driver says: %s\n", qPrintable(text));
}

// The paths are macros set by the build. An empty one marks a plug-in that was not built:
// builtPlugins leaves it out and loadPlugin stops on it.
QString pluginPath(Plugin plugin)
{
    return QString::fromUtf8(plugin == Plugin::K ? ZEVA_BENCH_PLUGIN_K : ZEVA_BENCH_PLUGIN_CCM2);
}

QString simPath()
{
    return QString::fromUtf8(ZEVA_BENCH_SIM);
}

// K comes before CCM2, and this order carries through to the rows of every table the all command
// prints.
QVector<Plugin> builtPlugins()
{
    QVector<Plugin> plugins;
    for (Plugin p : {Plugin::K, Plugin::Ccm2}) {
        if (!pluginPath(p).isEmpty())
            plugins << p;
    }
    return plugins;
}

// Case does not matter. runSoaks relies on this when it passes pluginName in lower case to its
// child processes, so a new plug-in needs its lower-case name accepted here too.
Plugin parsePlugin(const QString &text)
{
    if (text.compare(QLatin1String("k"), Qt::CaseInsensitive) == 0)
        return Plugin::K;
    if (text.compare(QLatin1String("ccm2"), Qt::CaseInsensitive) == 0)
        return Plugin::Ccm2;
    fail(QStringLiteral("--plugin wants k or ccm2, not '%1'").arg(text));
    // Not reached, since fail exits; it only gives the function a value on every path.
    return Plugin::K;
}

// Gives the caller a loaded plug-in to own, or ends the process. Callers declare the result after
// their simulators, so on return the plug-in is destroyed first, while the PLC processes still
// stand.
std::unique_ptr<DriverPlugin> loadPlugin(Plugin plugin)
{
    const QString path = pluginPath(plugin);
    if (path.isEmpty())
        fail(QStringLiteral("the %1 plug-in is not part of this build").arg(pluginName(plugin)));
    auto loaded = std::make_unique<DriverPlugin>(path);
    if (!loaded->load())
        fail(loaded->errorString());
    return loaded;
}

// Fixed-point text with two decimals unless told otherwise, so table columns keep one precision.
QString fmt(double v, int decimals = 2) { return QString::number(v, 'f', decimals); }

// ---------------------------------------------------------------- latency

struct LatencyCase
{
    Plugin plugin;
    bool serial;
    // In int16 elements; the floor functions take bytes, so they are given twice this.
    int count;
    int reads;
    // Idle ms after each read. It matters for answers longer than the waits, whose remaining bytes
    // would otherwise run into the next read.
    int pauseMs;
};

struct LatencyRow
{
    LatencyCase c;
    // The floor the measured mean is divided by; for serial it is that of the simulated line. When
    // its ok is false the answer cannot arrive in time, and the row is shown without a ratio and
    // left out of the goals.
    ReadFloor floor;
    ReadFloor realFloor; // serial: the same read on a real line
    LatencyRun run;
};

// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): set once from the command line
QString externalConnection; // --connect: a PLC of one's own in place of zeva-sim

// Works out the floor first, then starts a PLC, loads the plug-in and times the reads. Each call
// uses a fresh simulator and a fresh plug-in load, so one case leaves no connection state for the
// next. Any error ends the process.
LatencyRow measureLatency(const LatencyCase &c, int warmup)
{
    LatencyRow row{c, {}, {}, {}};
    const Line line = c.serial ? Line::simulatedSerial(serialBaud) : Line::tcp();
    // Two bytes per int16. Over TCP each awaited frame costs 5 ms whatever the length, so K comes
    // to 15 ms and CCM2, whose EOT is not awaited, to 10 ms. One int16 on the simulated 9600 line
    // gives K 15 + 25 + 15 = 55 ms.
    row.floor = readFloor(c.plugin, 2 * c.count, line);
    if (c.serial)
        row.realFloor = readFloor(c.plugin, 2 * c.count, Line::realSerial(serialBaud));
    SimProcess sim;
    QString error;
    // With --connect no simulator is started and sim stays idle. The floor is still worked out
    // from c.serial, which main derives from the connection string in that case.
    if (externalConnection.isEmpty()) {
        const bool started = c.serial ? sim.startPty(simPath(), c.plugin, serialBaud, &error)
                                      : sim.startTcp(simPath(), c.plugin, &error);
        if (!started)
            fail(error);
    }
    const QString connection = externalConnection.isEmpty() ? sim.connection() : externalConnection;
    auto plugin = loadPlugin(c.plugin);
    // The warm-up is dropped when the floor says the answer is lost: such reads fail anyway, and
    // warming up would only add their waits.
    row.run = runLatency(*plugin, connection, c.count, c.reads, row.floor.ok ? warmup : 0, c.pauseMs, &error);
    if (!error.isEmpty())
        fail(error);
    return row;
}

QString linkName(bool serial)
{
    return serial ? QStringLiteral("pty %1").arg(serialBaud) : QStringLiteral("TCP");
}

// The text repeats by hand the waits and frame sizes that floor.cpp computes with: 5 ms, 10 ms,
// five polls, 6 ms of gap. A change to those constants has to be made here as well, or the printed
// model no longer matches the floors.
void printFloorModel()
{
    out() << "How the floor is worked out (the least time the link layer's waits allow):\n"
             "  Every answered frame goes through one SendData call:\n"
             "    Only_send (write, flush) -> waitForReady(100), which returns when the first answer\n"
             "    bytes are in (t_first) -> mysleep(5) -> a look at the answer, then 10-ms polls up to\n"
             "    the limit of 50; with an expected length the polls go on until it is all in.\n"
             "    T = t_first + 5 + 10 k,  k = least k in 0..5 with 5 + 10 k >= t_whole - t_first\n"
             "  t_whole: when rxBuffer holds the whole answer. TCP: at once (k = 0, T = 5 ms).\n"
             "  Serial: the gap timer moves the bytes in gapInterval after the last one:\n"
             "    t_whole - t_first = (n - 1) b + gap,  n answer bytes, b = 10 bits / baud\n"
             "    (1.042 ms at 9600), gap = 6 ms at 9600. Not whole by t_first + 55: the answer is lost.\n"
             "  t_first: the simulator's pty delivers the master's bytes at once and sends the first\n"
             "    answer byte at once: t_first = 0. On a real line t_first = (request bytes + 1) b,\n"
             "    which moves the whole poll grid and adds to the floor without changing k.\n"
             "  K read: enquiry (4 out, 3 back) + request (8 out, 2w+9 back) + closing ACK (1 out, EOT\n"
             "    back). CCM2 read: enquiry (3 out, 3 back) + header (17 out, n+4 back) + EOT (Only_send,\n"
             "    no wait; on a real line its byte delays the next frame by b).\n";
    // These limits are computed, for both plug-ins whether built or not. K may take 38 bytes: 47
    // answer bytes are whole after 46 x 1.0417 + 6 = 53.9 ms, inside the 55 allowed, while 40
    // bytes need 56 ms. CCM2 reaches 44 bytes, whole after 47 x 1.0417 + 6 = 54.96 ms.
    for (Plugin p : {Plugin::K, Plugin::Ccm2}) {
        const int bytes = maxSerialDataBytes(p, Line::simulatedSerial(serialBaud));
        out() << "  Longest " << pluginName(p) << " read whose answer arrives in time at " << serialBaud
              << " baud: " << bytes << " data bytes (" << bytes / 2 << " int16).\n";
    }
    out() << "  The many-element serial reads are the longest up to 16 int16 whose data answer is whole\n"
             "    at least 4 ms before the poll that takes it and k + 1 ms after the poll before: the\n"
             "    simulator's 1-ms send timer and Qt's rounding of every timer wait up to a whole ms\n"
             "    (from each wake-up, and every received byte wakes the thread) move both by up to\n"
             "    about 1 ms, and an answer closer to a poll is taken by one poll or the next.\n";
    out() << "\n";
}

// Prints a Markdown table and then the floor of each row split by frame. The warm-up count only
// fills in the heading, so callers must pass the one they measured with.
void printLatency(const QVector<LatencyRow> &rows, int warmup)
{
    out() << "Read latency: int16 from " << readAddress << ", station 1, after " << warmup
          << " warm-up reads; CPU is user + system time of the bench process (the PLC runs in its own"
             " process) per read and per frame sent (K 3, CCM2 3: enquiry, request/header, ACK/EOT).\n\n";
    out() << "| plug-in | link | int16 | reads | ok | floor ms | mean ms | p50 ms | p99 ms | mean/floor | CPU ms/read | CPU ms/frame |\n"
             "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n";
    for (const LatencyRow &r : rows) {
        // The number of frames does not depend on the data length, so any length serves here; 2
        // bytes is one int16.
        const int frames = readFrames(r.c.plugin, 2).size();
        // A lost answer has no meaningful floor to compare with: the sum stops at the frame that
        // failed. The row then shows "lost" and a dash.
        const QString floorText = r.floor.ok ? fmt(r.floor.ms, 1) : QStringLiteral("lost");
        const QString ratio = r.floor.ok ? fmt(r.run.mean() / r.floor.ms, 3) : QStringLiteral("-");
        out() << "| " << pluginName(r.c.plugin) << " | " << linkName(r.c.serial) << " | " << r.c.count << " | "
              << r.run.reads() << " | " << r.run.good << " | " << floorText << " | " << fmt(r.run.mean()) << " | "
              << fmt(r.run.percentile(50)) << " | " << fmt(r.run.percentile(99)) << " | " << ratio << " | "
              << fmt(r.run.cpuMsPerRead(), 3) << " | " << fmt(r.run.cpuMsPerRead() / frames, 3) << " |\n";
    }
    out() << "\nFloors, frame by frame (ms):\n";
    for (const LatencyRow &r : rows) {
        out() << "  " << pluginName(r.c.plugin) << " " << linkName(r.c.serial) << " " << r.c.count << " int16: "
              << r.floor.breakdown() << " = " << fmt(r.floor.ms, 1);
        // For rows that cannot succeed, the statuses the reads ended with are listed, so the way
        // they fail can be seen.
        if (!r.floor.ok) {
            QStringList statuses;
            for (int status : r.run.badStatuses)
                statuses << QString::number(status);
            out() << "; the reads end in status " << statuses.join(QStringLiteral(", "));
        }
        // On a real line the request bytes and the first answer byte add their own time. For K and
        // one int16 that is (4 + 1) + (8 + 1) + (1 + 1) = 16 byte times, 16.7 ms, so 55.0 becomes
        // 71.7. It is printed for information and not compared with the measured mean.
        if (r.c.serial && r.realFloor.ok)
            out() << "  (real " << serialBaud << " line: " << fmt(r.realFloor.ms, 1) << ")";
        out() << "\n";
    }
    out() << "\n";
    out().flush();
}

// ---------------------------------------------------------------- threads

struct ThreadsRow
{
    Plugin plugin;
    ThreadsRun run;
};

// Starts all simulators before any driver reads, so process start-up is not part of the timed
// span. One loaded plug-in serves all the drivers, and connections[i] belongs to sims[i].
ThreadsRow measureThreads(Plugin p, int drivers, double seconds)
{
    // Owns the PLC processes for the whole run. They have to outlive runThreads, so the vector is
    // declared ahead of the plug-in and goes last.
    std::vector<std::unique_ptr<SimProcess>> sims;
    QStringList connections;
    QString error;
    for (int i = 0; i < drivers; ++i) {
        sims.push_back(std::make_unique<SimProcess>());
        if (!sims.back()->startTcp(simPath(), p, &error))
            fail(error);
        connections << sims.back()->connection();
    }
    auto plugin = loadPlugin(p);
    ThreadsRow row{p, runThreads(*plugin, connections, 1, seconds, &error)};
    if (!error.isEmpty())
        fail(error);
    return row;
}

void printThreads(const QVector<ThreadsRow> &rows, double seconds)
{
    out() << "Reads per second: 1 int16 over TCP, each driver made and used on its own QThread against its own"
             " zeva-sim process, all starting together and reading for "
          << fmt(seconds, 0) << " s.\n\n";
    out() << "| plug-in | drivers | reads | ok | reads/s | per driver min..max | x one driver | CPU ms/read |\n"
             "|---|---:|---:|---:|---:|---:|---:|---:|\n";
    for (const ThreadsRow &r : rows) {
        // Looks for the one-driver row of the same plug-in as the base of the "x one driver"
        // column. It stays 0 when there is none, as in a threads command with --drivers 4, and the
        // column then shows a dash.
        double one = 0;
        for (const ThreadsRow &o : rows) {
            if (o.plugin == r.plugin && o.run.drivers == 1)
                one = o.run.readsPerSecond();
        }
        // The CPU column divides by the read count, so a run without reads prints 0 instead.
        out() << "| " << pluginName(r.plugin) << " | " << r.run.drivers << " | " << r.run.reads << " | "
              << r.run.good << " | " << fmt(r.run.readsPerSecond(), 1) << " | " << r.run.minReads << ".."
              << r.run.maxReads << " | " << (one > 0 ? fmt(r.run.readsPerSecond() / one) : QStringLiteral("-"))
              << " | " << fmt(r.run.reads ? r.run.cpuMs / double(r.run.reads) : 0, 3) << " |\n";
    }
    out() << "\n";
    out().flush();
}

// ---------------------------------------------------------------- soak

// A soak runs in a process of its own per plug-in, so that its memory is that
// of one driver and one plug-in.
struct SoakSummary
{
    Plugin plugin = Plugin::K;
    qint64 reads = 0, good = 0;
    double seconds = 0;
    // Memory and descriptors at the first and the last measuring point; growth is judged between
    // these two, which keeps start-up allocations before the first point out of it.
    SoakPoint first, last;
    // Stays false until a complete result line from the child has been parsed, so a child that
    // fails early is reported as failed.
    bool ok = false;
};

// Bounds the growth of the whole run, not of one read. In a soak of 100000 reads with the first
// point at 10000, 16384 bytes spread over 90000 reads are 0.18 bytes per read, so even a tiny
// block kept by every read goes far over it.
const qint64 heapTolerance = qint64{16} * 1024; // allocator rounding and Qt's lazily built caches

// Soaks one plug-in in this process and returns the exit status: 0 when every read was good, else
// 1. main must have restarted the process with the malloc setting before this is called.
int soakCommand(Plugin p, qint64 reads, bool machine)
{
    SimProcess sim;
    QString error;
    if (!sim.startTcp(simPath(), p, &error))
        fail(error);
    auto plugin = loadPlugin(p);
    const QString name = pluginName(p);
    // Progress goes to stderr because stdout is reserved for the result, which runSoaks parses
    // when this process is its child.
    const SoakRun run = runSoak(*plugin, sim.connection(), reads, [&](const SoakPoint &pt) {
        std::fprintf(stderr, "soak %s: %lld reads, RSS %lld KiB, heap %lld B, %d fds\n", qPrintable(name),
                     static_cast<long long>(pt.reads), static_cast<long long>(pt.rssKiB),
                     static_cast<long long>(pt.heapBytes), pt.fds);
    }, &error);
    // Without a single point, first() and last() below would have nothing to refer to, so an empty
    // run counts as an error even when no message was set.
    if (!error.isEmpty() || run.points.isEmpty())
        fail(error.isEmpty() ? QStringLiteral("the soak made no measurement") : error);
    const SoakPoint &a = run.points.first();
    const SoakPoint &b = run.points.last();
    if (machine) {
        // The field order is a contract with the parser in runSoaks: the tag, the name, reads,
        // good, seconds, the reads at the first point, then first and last of RSS, heap and fds.
        // That makes 12 fields; adding or moving one means changing both places.
        out() << "SOAK " << name << ' ' << run.reads << ' ' << run.good << ' ' << run.seconds << ' ' << a.reads << ' '
              << a.rssKiB << ' ' << b.rssKiB << ' ' << a.heapBytes << ' ' << b.heapBytes << ' ' << a.fds << ' '
              << b.fds << "\n";
    } else {
        out() << name << ": " << run.good << " of " << run.reads << " reads good in " << fmt(run.seconds, 1)
              << " s; after " << a.reads << " reads RSS " << a.rssKiB << " KiB, heap " << a.heapBytes << " B, "
              << a.fds << " fds; at the end RSS " << b.rssKiB << " KiB, heap " << b.heapBytes << " B, " << b.fds
              << " fds\n";
    }
    out().flush();
    return run.good == run.reads ? 0 : 1;
}

// Starts one child per plug-in, waits until all have ended, and then reads their stored output.
// The summaries come back in the order of plugins, whichever child finished first.
std::vector<SoakSummary> runSoaks(const QVector<Plugin> &plugins, qint64 reads)
{
    // The plug-ins soak side by side, each in a bench process of its own.
    std::vector<std::unique_ptr<QProcess>> children;
    for (Plugin p : plugins) {
        auto child = std::make_unique<QProcess>();
        // The children's progress and error messages appear directly on this process's stderr,
        // while their stdout is kept by QProcess for the parsing below.
        child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The child runs the soak command of this same program. There main restarts itself through
        // execv, which keeps the process id and the open pipes, so QProcess goes on following it.
        child->start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("soak"), QStringLiteral("--plugin"), pluginName(p).toLower(),
                      QStringLiteral("--reads"), QString::number(reads), QStringLiteral("--machine")});
        children.push_back(std::move(child));
    }
    // Waited for in an event loop: a blocking wait on one child after another
    // has come back at once for the second after a long first one.
    int running = int(children.size());
    QEventLoop loop;
    for (auto &child : children) {
        // Counts down once per child that ended, normally or by a crash; the last one stops the
        // loop. The lambdas capture locals by reference, which holds because the loop runs inside
        // this function.
        QObject::connect(child.get(), QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), &loop,
                         [&] {
                             if (--running == 0)
                                 loop.quit();
                         });
        QObject::connect(child.get(), &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError error) {
            std::fprintf(stderr, "zeva-bench: a soak process: error %d\n", int(error));
            // A process that never started emits no finished signal, so it is counted off here. A
            // crash emits both errorOccurred and finished; counting it here too would end the loop
            // while another child still runs.
            if (error == QProcess::FailedToStart && --running == 0)
                loop.quit();
        });
    }
    // With nothing to wait for, no signal would ever call quit and exec would not return.
    if (running > 0)
        loop.exec();
    std::vector<SoakSummary> summaries;
    for (std::size_t i = 0; i < children.size(); ++i) {
        QProcess &child = *children[i];
        SoakSummary s;
        s.plugin = plugins.at(int(i));
        for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
            const QList<QByteArray> f = line.split(' ');
            // Skips the empty piece after the final newline and anything else that is not a full
            // result line.
            if (f.size() != 12 || f.at(0) != "SOAK")
                continue;
            s.reads = f.at(2).toLongLong();
            s.good = f.at(3).toLongLong();
            s.seconds = f.at(4).toDouble();
            s.first.reads = f.at(5).toLongLong();
            // The last point is taken after the final read, so its read count is not sent
            // separately.
            s.last.reads = s.reads;
            s.first.rssKiB = f.at(6).toLongLong();
            s.last.rssKiB = f.at(7).toLongLong();
            s.first.heapBytes = f.at(8).toLongLong();
            s.last.heapBytes = f.at(9).toLongLong();
            s.first.fds = f.at(10).toInt();
            s.last.fds = f.at(11).toInt();
            s.ok = true;
        }
        summaries.push_back(s);
    }
    return summaries;
}

void printSoaks(const std::vector<SoakSummary> &soaks)
{
    out() << "Soak: 1 int16 over TCP, back to back, one plug-in per process. Memory at the first point (after the"
             " first tenth of the reads) and after the last read; heap = bytes handed out by malloc and not freed"
             " (mallinfo2, malloc's per-thread cache off, least over the last 16 reads before the point).\n\n";
    out() << "| plug-in | reads | ok | time s | RSS KiB first -> last | heap B first -> last | heap growth B/read | fds |\n"
             "|---|---:|---:|---:|---:|---:|---:|---:|\n";
    for (const SoakSummary &s : soaks) {
        if (!s.ok) {
            out() << "| " << pluginName(s.plugin) << " | failed | | | | | | |\n";
            continue;
        }
        // Growth is spread over the reads between the two points, not over all of them: 9000 bytes
        // more after a first point at 10000 of 100000 reads is 9000 / 90000 = 0.1000 bytes per
        // read.
        const double perRead = double(s.last.heapBytes - s.first.heapBytes) / double(s.reads - s.first.reads);
        out() << "| " << pluginName(s.plugin) << " | " << s.reads << " | " << s.good << " | " << fmt(s.seconds, 0)
              << " | " << s.first.rssKiB << " -> " << s.last.rssKiB << " | " << s.first.heapBytes << " -> "
              << s.last.heapBytes << " | " << fmt(perRead, 4) << " | " << s.first.fds << " -> " << s.last.fds
              << " |\n";
    }
    out() << "\n";
    out().flush();
}

// ---------------------------------------------------------------- all

int allCommand(bool quick, qint64 soakReads)
{
    // Only the plug-ins that were built are measured, so a build with one of them still gives a
    // full set of tables.
    const QVector<Plugin> plugins = builtPlugins();
    const int warmup = quick ? 5 : 20;
    const int tcpReads = quick ? 100 : 500;
    const int ptyReads = quick ? 40 : 150;
    const double seconds = quick ? 2 : 5;
    // Used over TCP, where the length leaves the floor unchanged, and again on the serial line as
    // the read that is too long for the waits.
    const int manyTcp = 100;

    out() << "zeva-bench: " << (quick ? "quick run" : "full run") << ", " << QThread::idealThreadCount()
          << " CPUs\n\n";
    printFloorModel();
    out().flush();

    QVector<LatencyRow> latency;
    for (Plugin p : plugins) {
        for (int count : {1, manyTcp})
            latency << measureLatency({p, false, count, tcpReads, 0}, warmup);
    }
    // Three serial cases per plug-in: one int16, the longest that keeps clear of the polls, and
    // 100. The last is whole only 208 x 1.0417 + 6 = 222.7 ms after its first byte for K and 217.5
    // ms for CCM2, and the 400 ms pause covers what is left of it.
    for (Plugin p : plugins) {
        // Gives 8 for K and 15 for CCM2. With 15, CCM2 answers in 34 bytes, whole at 33 x 1.0417 +
        // 6 = 40.4 ms; the poll at 45 is 4.6 ms later and the one at 35 was 5.4 ms earlier, just
        // over the 5 required. With 16 it is whole at 42.5 ms, too close to 45.
        const int manySerial = clearOfPollsCount(p, Line::simulatedSerial(serialBaud), 16);
        for (int count : {1, manySerial})
            latency << measureLatency({p, true, count, ptyReads, 0}, warmup);
        // Too long for the waits at this rate: a few reads, each on a line
        // left quiet until the rest of the answer is gone.
        latency << measureLatency({p, true, manyTcp, 5, 400}, warmup);
    }
    printLatency(latency, warmup);

    QVector<ThreadsRow> threads;
    for (Plugin p : plugins) {
        // The scaling goal below compares 16 drivers with 1, so both have to stay in this list.
        for (int drivers : {1, 4, 16})
            threads << measureThreads(p, drivers, seconds);
    }
    printThreads(threads, seconds);

    std::vector<SoakSummary> soaks;
    if (soakReads > 0) {
        out() << "Soaking " << soakReads << " reads per plug-in (progress on stderr) ...\n\n";
        // The heading has to be out before the children start writing progress to stderr.
        out().flush();
        soaks = runSoaks(plugins, soakReads);
        printSoaks(soaks);
    }

    // The goals.
    double worstRatio = 0, worstCpuFrame = 0, worstScale = 1e9;
    // Labels of the rows that set the worst figures. Ratio and CPU look for a maximum and start at
    // 0; the scale looks for a minimum and starts at 1e9.
    QString worstRatioAt, worstCpuAt, worstScaleAt;
    for (const LatencyRow &r : latency) {
        const QString at = QStringLiteral("%1 %2 %3").arg(pluginName(r.c.plugin), linkName(r.c.serial)).arg(r.c.count);
        // The ok test comes first because a floor cut short by a lost answer is no basis for a
        // ratio.
        if (r.floor.ok && r.run.mean() / r.floor.ms > worstRatio) {
            worstRatio = r.run.mean() / r.floor.ms;
            worstRatioAt = at;
        }
        // Reads that cannot succeed at this rate are shown, not judged.
        const double perFrame = r.run.cpuMsPerRead() / readFrames(r.c.plugin, 2).size();
        if (r.floor.ok && perFrame > worstCpuFrame) {
            worstCpuFrame = perFrame;
            worstCpuAt = at;
        }
    }
    // Pairs each 16-driver row with the one-driver row of its plug-in and keeps the smallest
    // factor. A base rate of 0 is skipped, as it would be a division by zero.
    for (const ThreadsRow &r : threads) {
        if (r.run.drivers != 16)
            continue;
        for (const ThreadsRow &o : threads) {
            if (o.plugin == r.plugin && o.run.drivers == 1 && o.run.readsPerSecond() > 0) {
                const double scale = r.run.readsPerSecond() / o.run.readsPerSecond();
                if (scale < worstScale) {
                    worstScale = scale;
                    worstScaleAt = pluginName(r.plugin);
                }
            }
        }
    }
    double worstGrowth = 0;
    // Starts false without soaks; the goal's row is printed only when a soak was asked for.
    bool soaksOk = !soaks.empty();
    QString growthText;
    for (const SoakSummary &s : soaks) {
        // One failed child or one bad read is enough to miss the goal, however small the heap
        // growth.
        soaksOk = soaksOk && s.ok && s.good == s.reads;
        const qint64 growth = s.last.heapBytes - s.first.heapBytes;
        // Starting from 0, a heap that shrank counts as no growth and cannot offset the growth of
        // the other plug-in.
        worstGrowth = qMax(worstGrowth, double(growth));
        growthText += QStringLiteral("%1 heap %2 B, RSS %3 KiB, fds %4; ")
                          .arg(pluginName(s.plugin))
                          .arg(growth >= 0 ? QStringLiteral("+%1").arg(growth) : QString::number(growth))
                          .arg(s.last.rssKiB - s.first.rssKiB)
                          .arg(s.last.fds - s.first.fds);
        // The number of open descriptors has to be the same at both points; a lower one misses the
        // goal too.
        soaksOk = soaksOk && s.last.fds == s.first.fds;
    }
    const auto met = [](bool yes) { return yes ? QStringLiteral("met") : QStringLiteral("MISSED"); };
    out() << "Goals:\n\n| goal | worst figure | |\n|---|---|---|\n";
    // The limit itself still counts as met: over a floor of 55 ms a mean of up to 57.75 ms passes.
    // The CPU goal below is strict, so exactly 0.2 ms misses it.
    out() << "| latency within 5 % of the floor | " << fmt(worstRatio, 3) << " x floor (" << worstRatioAt << ") | "
          << met(worstRatio <= 1.05) << " |\n";
    out() << "| CPU under 0.2 ms per frame | " << fmt(worstCpuFrame, 3) << " ms (" << worstCpuAt << ") | "
          << met(worstCpuFrame < 0.2) << " |\n";
    if (soakReads > 0) {
        out() << "| no memory growth over " << soakReads << " reads (heap within " << heapTolerance / 1024
              << " KiB after the first tenth, no fd lost) | " << growthText.trimmed() << " | "
              << met(soaksOk && worstGrowth <= heapTolerance) << " |\n";
    }
    out() << "| 16 drivers >= 14 x one | " << fmt(worstScale) << " x (" << worstScaleAt << ") | "
          << met(worstScale >= 14) << " |\n";
    // Counts messages of this process only. The soak children have counters of their own, and
    // their warnings show up just on the forwarded stderr.
    out() << "\nDriver warnings during the run: " << warnings.load()
          << " (expected only from the reads too long for 9600 baud)\n";
    out().flush();
    // A missed goal shows in the table and does not change the exit status; only an error that
    // goes through fail does.
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zeva-bench"));
    // Set before any plug-in is loaded, so that messages from loading and connecting are counted
    // as well.
    qInstallMessageHandler(messageHandler);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Benchmarks of the driver plug-ins against zeva-sim.\n"
        "  zeva-bench [all] [--quick] [--soak N]    everything, as tables\n"
        "  zeva-bench latency --plugin P --link tcp|pty --count N [--reads R] [--pause MS] [--connect STRING]\n"
        "  zeva-bench threads --plugin P --drivers N [--seconds S]\n"
        "  zeva-bench soak --plugin P [--reads N]\n"
        "The soak length defaults to $ZEVA_BENCH_SOAK, else 100000 (--quick: 2000)."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("all, latency, threads or soak"));
    // reads has no default value because the right one depends on the command: 500 over TCP and
    // 150 on serial for latency, the soak length for soak.
    parser.addOptions({
        {QStringLiteral("quick"), QStringLiteral("Fewer reads and a soak of 2000 reads.")},
        {QStringLiteral("soak"), QStringLiteral("Reads in each soak (0: none)."), QStringLiteral("N")},
        {QStringLiteral("plugin"), QStringLiteral("k or ccm2."), QStringLiteral("P"), QStringLiteral("k")},
        {QStringLiteral("link"), QStringLiteral("tcp, or pty (paced at 9600 baud)."), QStringLiteral("L"), QStringLiteral("tcp")},
        {QStringLiteral("count"), QStringLiteral("int16 elements per read."), QStringLiteral("N"), QStringLiteral("1")},
        {QStringLiteral("reads"), QStringLiteral("Reads to time."), QStringLiteral("R")},
        {QStringLiteral("pause"), QStringLiteral("Idle ms after each read."), QStringLiteral("MS"), QStringLiteral("0")},
        {QStringLiteral("drivers"), QStringLiteral("Drivers on threads of their own."), QStringLiteral("N"), QStringLiteral("1")},
        {QStringLiteral("seconds"), QStringLiteral("Length of a threads run."), QStringLiteral("S"), QStringLiteral("5")},
        {QStringLiteral("connect"), QStringLiteral("latency: read this PLC (a connection string) in place of a"
                                                   " simulator of the bench's own."), QStringLiteral("STRING")},
        {QStringLiteral("machine"), QStringLiteral("soak: one line for the all command.")},
    });
    // Ends the process itself on --help or an unknown option, so the code below sees only known
    // ones.
    parser.process(app);
    const QString command = parser.positionalArguments().value(0, QStringLiteral("all"));
    const bool quick = parser.isSet(QStringLiteral("quick"));
    // Returns the fallback unchecked when the option is absent. A given value must be a whole
    // number of at least 1, or 0 for --soak; anything else ends the process.
    const auto number = [&](const QString &name, qint64 fallback) {
        if (!parser.isSet(name))
            return fallback;
        bool ok = false;
        const qint64 v = parser.value(name).toLongLong(&ok);
        // A soak of 0 reads: no soak.
        if (!ok || v < (name == QLatin1String("soak") ? 0 : 1))
            fail(QStringLiteral("--%1 wants a positive number").arg(name));
        return v;
    };
    // An explicit option wins over ZEVA_BENCH_SOAK, which wins over the quick or full default.
    // Text that is no number converts to 0 and is ignored like a 0, so only --soak 0 turns the
    // soak off.
    qint64 soakDefault = quick ? 2000 : 100000;
    const QByteArray fromEnv = qgetenv("ZEVA_BENCH_SOAK");
    if (!fromEnv.isEmpty() && fromEnv.toLongLong() > 0)
        soakDefault = fromEnv.toLongLong();

    if (command == QLatin1String("all"))
        return allCommand(quick, number(QStringLiteral("soak"), soakDefault));
    // Parsed after the all command has been dealt with, which runs every built plug-in and ignores
    // --plugin.
    const Plugin plugin = parsePlugin(parser.value(QStringLiteral("plugin")));
    if (command == QLatin1String("soak")) {
        // Without malloc's per-thread cache, a freed block counts as free in
        // the heap figure; with it, the cache filling up looks like growth.
        const char tunable[] = "glibc.malloc.tcache_count=0";
        // glibc reads its tunables at process start, so setting the variable has no effect on the
        // running process and it has to be started again. The test is also what ends the cycle:
        // the second time round the setting is found and the soak begins.
        if (!qgetenv("GLIBC_TUNABLES").contains(tunable)) {
            QByteArray tunables = qgetenv("GLIBC_TUNABLES");
            // Settings already in the variable are kept; the new one is joined to them with a
            // colon.
            tunables = tunables.isEmpty() ? QByteArray(tunable) : tunables + ':' + tunable;
            qputenv("GLIBC_TUNABLES", tunables);
            // Replaces this process with the same program, the same arguments and the changed
            // environment. It returns only on failure, so reaching the next line is the error
            // case. No simulator is running yet that the restart could leave behind.
            execv("/proc/self/exe", argv);
            fail(QStringLiteral("cannot restart for the soak: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        }
        return soakCommand(plugin, number(QStringLiteral("reads"), soakDefault), parser.isSet(QStringLiteral("machine")));
    }
    if (command == QLatin1String("latency")) {
        externalConnection = parser.value(QStringLiteral("connect"));
        // For a PLC of one's own the link option is ignored: a comma in the connection string is
        // taken to mean serial. This picks the floor and the default number of reads.
        const bool serial = externalConnection.isEmpty() ? parser.value(QStringLiteral("link")) == QLatin1String("pty")
                                                         : externalConnection.contains(QLatin1Char(','));
        const LatencyCase c{plugin, serial, int(number(QStringLiteral("count"), 1)),
                            int(number(QStringLiteral("reads"), serial ? 150 : 500)),
                            parser.value(QStringLiteral("pause")).toInt()};
        // The two 20s are the warm-up that is run and the one the heading names, so they have to
        // stay equal.
        printLatency({measureLatency(c, 20)}, 20);
        return 0;
    }
    if (command == QLatin1String("threads")) {
        const double seconds = double(number(QStringLiteral("seconds"), 5));
        // A single row has a base for the scaling column only when it is the one-driver run
        // itself.
        printThreads({measureThreads(plugin, int(number(QStringLiteral("drivers"), 1)), seconds)}, seconds);
        return 0;
    }
    fail(QStringLiteral("unknown command '%1'").arg(command));
    // Not reached: an unknown command leaves through fail with status 1.
    return 2;
}
