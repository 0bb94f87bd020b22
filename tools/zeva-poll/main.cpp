// zeva-poll: reads PLC memory from the command line through a driver plug-in,
// calling it exactly as the HMI host does. Run with --help for the options.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "driverplugin.h"
#include "pollformat.h"
#include "polloptions.h"

using namespace ZevaPoll;

namespace {

void writeLine(FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}
void out(const QString &text) { writeLine(stdout, text); }
void err(const QString &text) { writeLine(stderr, text); }

// The driver's log lines (and Qt's own) go to stderr, marked by kind. Debug
// lines are the driver's trace and appear only with --debug; the warning
// that a socket closed is expected while we close the link ourselves.
// NOLINTBEGIN(cppcoreguidelines-avoid-non-const-global-variables): read by the message handler, a plain function
bool showDebug = false;
bool closingLink = false;
// NOLINTEND(cppcoreguidelines-avoid-non-const-global-variables)

void messageHandler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    const char *mark = "[warning] ";
    switch (type) {
    case QtDebugMsg:
    case QtInfoMsg:
        if (!showDebug)
            return;
        mark = "[debug] ";
        break;
    case QtWarningMsg:
        if (closingLink && !showDebug)
            return;
        break;
    case QtCriticalMsg: mark = "[critical] "; break;
    case QtFatalMsg: mark = "[fatal] "; break;
    }
    err(QLatin1String(mark) + message);
}

// SIGINT and SIGTERM end a polling run between two reads. The handler only
// sets a flag and writes a byte to a pipe; the pipe wakes a wait between
// polls. The handler resets itself, so a second signal ends the program.
// NOLINTBEGIN(cppcoreguidelines-avoid-non-const-global-variables): a signal handler reaches only globals
volatile std::sig_atomic_t stopRequested = 0;
int signalPipe[2] = {-1, -1};
// NOLINTEND(cppcoreguidelines-avoid-non-const-global-variables)

extern "C" void onSignal(int)
{
    const int savedErrno = errno;
    stopRequested = 1;
    const char byte = 1;
    if (::write(signalPipe[1], &byte, 1) < 0) {
        // Pipe full: a wake-up is pending already.
    }
    errno = savedErrno;
}

class StopSignal
{
public:
    StopSignal()
    {
        if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read);
        QObject::connect(notifier, &QSocketNotifier::activated, [this] {
            char buffer[16];
            while (::read(signalPipe[0], buffer, sizeof buffer) > 0) {
            }
            if (wait)
                wait->quit();
        });
        struct sigaction action = {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART | SA_RESETHAND;
        sigaction(SIGINT, &action, nullptr);
        sigaction(SIGTERM, &action, nullptr);
    }
    ~StopSignal() { delete notifier; }
    StopSignal(const StopSignal &) = delete;
    StopSignal &operator=(const StopSignal &) = delete;

    bool requested() const { return stopRequested != 0; }

    // Waits ms milliseconds, or less when a signal comes.
    void sleep(qint64 ms)
    {
        if (ms <= 0 || requested())
            return;
        QEventLoop loop;
        QTimer::singleShot(int(ms), &loop, &QEventLoop::quit);
        wait = &loop;
        loop.exec();
        wait = nullptr;
    }

private:
    QSocketNotifier *notifier = nullptr;
    QEventLoop *wait = nullptr;
};

// The end of a driver's life, in the host's order.
void release(CDriveBaseClass *driver, bool connected)
{
    closingLink = true;
    if (connected)
        driver->DisConnectDrive();
    driver->DestroyFree();
    DriverPlugin::destroy(driver);
    closingLink = false;
}

QString connectFailure(const Options &o, int result)
{
    const bool tcp = !o.connection.contains(QLatin1Char(','));
    QString why;
    if (result == -3)
        why = QStringLiteral("no TCP connection within 3 s (refused, unreachable or nobody listening)");
    else if (result == -1)
        why = tcp ? QStringLiteral("address or port refused")
                  : QStringLiteral("the serial port cannot be opened (see --debug)");
    else
        why = QStringLiteral("unexpected result");
    return QStringLiteral("zeva-poll: cannot connect to %1: ConnectDrive returned %2: %3")
        .arg(o.connection)
        .arg(result)
        .arg(why);
}

int poll(CDriveBaseClass *driver, const Options &o)
{
    StopSignal stop;
    if (o.debug)
        driver->DebugCmd(DEBUG_START);
    driver->SetConnectPar(QString::number(o.station));
    const int connected = driver->ConnectDrive(o.connection);
    if (connected != 0) {
        err(connectFailure(o, connected));
        release(driver, false);
        return ExitConnectFailed;
    }

    int addressWidth = 0;
    for (const QString &a : o.addresses)
        addressWidth = qMax(addressWidth, a.size());
    if (!o.json)
        out(tableHeader(addressWidth));

    Statistics stats;
    QElapsedTimer clock;
    while (!stop.requested() && (o.polls() == 0 || stats.polls < o.polls())) {
        if (stats.polls > 0)
            stop.sleep(o.pollSpacingMs() - clock.elapsed());
        if (stop.requested())
            break;
        clock.start();
        ++stats.polls;
        for (const QString &address : o.addresses) {
            const CLabelVariable r = driver->ReadVariable(address, o.type, o.count);
            const QDateTime time = rowTime(r, QDateTime::currentDateTime());
            stats.add(r);
            if (o.json) {
                out(jsonLine(r, time, stats.polls));
                if (r.status != LV_OK)
                    err(QStringLiteral("zeva-poll: %1: %2 %3 (%4)")
                            .arg(address, statusName(r.status))
                            .arg(r.status)
                            .arg(statusMeaning(r.status)));
            } else {
                writeLine(r.status == LV_OK ? stdout : stderr, tableRow(r, time, addressWidth));
            }
            if (stop.requested())
                break;
        }
    }
    stats.interrupted = stop.requested();
    release(driver, true);
    writeLine(o.json ? stderr : stdout, statisticsLine(stats));
    return stats.failed > 0 ? ExitReadFailed : ExitOk;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const ParseResult parsed = parseArguments(app.arguments());
    if (!parsed.ok()) {
        err(QStringLiteral("zeva-poll: ") + parsed.error);
        err(QStringLiteral("Try 'zeva-poll --help' for the options and examples."));
        return ExitUsage;
    }
    const Options &o = parsed.options;
    if (o.help) {
        std::fputs(helpText().toUtf8().constData(), stdout);
        return ExitOk;
    }
    showDebug = o.debug;
    qInstallMessageHandler(messageHandler);

    if (o.version)
        out(QStringLiteral("zeva-poll " ZEVA_POLL_VERSION));
    if (o.version && o.plugin.isEmpty())
        return ExitOk;

    DriverPlugin plugin(o.plugin);
    CDriveBaseClass *driver = plugin.load() ? plugin.create() : nullptr;
    if (!driver) {
        err(QStringLiteral("zeva-poll: ") + plugin.errorString());
        return ExitPluginFailed;
    }
    if (o.version) {
        out(QStringLiteral("driver:  ") + driver->getDriveName());
        out(QStringLiteral("version: ") + driver->getversion_number());
        out(QStringLiteral("build:   ") + driver->DebugCmd(DEBUG_VERSION));
        out(QStringLiteral("file:    ") + QFileInfo(plugin.fileName()).absoluteFilePath());
        DriverPlugin::destroy(driver);
        return ExitOk;
    }
    return poll(driver, o);
}
