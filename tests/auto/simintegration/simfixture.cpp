/*
 * Runs a simulator as a child process and makes plug-in drivers for the tests. start() launches
 * the child, sends its stderr to a trace file and reads the endpoint from its first stdout line;
 * connectionString() builds on that endpoint. killWhenTraced() polls the trace file from a second
 * thread, which shares only two atomic flags with the test's thread. The free functions create
 * drivers from plug-ins kept in statics and measure this process's memory and descriptors through
 * /proc.
 */
#include "simfixture.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "driverplugin.h"

#include <chrono>
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

// A simulator left behind by a test that crashed would serve its port and
// pseudo-terminal for ever: the program ends with the test process.
class SimProcess::Process : public QProcess
{
protected:
    // Runs in the child between fork and exec; the death signal setting survives the exec.
    void setupChildProcess() override { ::prctl(PR_SET_PDEATHSIG, SIGKILL); }
};

namespace {

QTemporaryDir &traceDir()
{
    static QTemporaryDir dir;
    return dir;
}

// A new file name in traceDir() for each simulator.
QString nextTraceName()
{
    static int traceFiles = 0;
    return QStringLiteral("sim-%1.log").arg(++traceFiles);
}

} // namespace

SimProcess::SimProcess() = default;

SimProcess::~SimProcess()
{
    // Must come first: the thread uses this object's flags, and destroying a joinable std::thread
    // ends the program.
    stopWatcher();
    if (process && process->state() != QProcess::NotRunning) {
        thaw(); // a frozen program does not see SIGTERM
        process->terminate();
        if (!process->waitForFinished(5000)) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
    if (!tracePath.isEmpty())
        QFile::remove(tracePath);
}

bool SimProcess::start(const QString &protocol, Transport transport, const QStringList &arguments)
{
    kind = transport;
    process.reset(new Process);
    tracePath = traceDir().filePath(nextTraceName());
    process->setStandardErrorFile(tracePath);
    QStringList args{QStringLiteral("--protocol"), protocol};
    // Port 0 lets the system pick a free port, so simulators can run side by side.
    if (transport == Tcp)
        args << QStringLiteral("--tcp") << QStringLiteral("0");
    else
        args << QStringLiteral("--pty");
    args << arguments;
    process->start(QStringLiteral(ZEVA_SIM_PROGRAM), args);
    if (!process->waitForStarted(10000)) {
        error = QStringLiteral("zeva-sim did not start: %1").arg(process->errorString());
        return false;
    }
    // Output may arrive in pieces, so this waits until a whole line is there; a timeout or the
    // child's exit ends the loop, and the match below then fails.
    while (!process->canReadLine() && process->waitForReadyRead(10000)) {
    }
    const QString line = QString::fromLocal8Bit(process->readLine()).trimmed();
    static const QRegularExpression tcpLine(QStringLiteral("^listening on (127\\.0\\.0\\.1:\\d+)$"));
    static const QRegularExpression ptyLine(QStringLiteral("^pty (/dev/\\S+)$"));
    const QRegularExpressionMatch m = (transport == Tcp ? tcpLine : ptyLine).match(line);
    if (!m.hasMatch()) {
        // Gives a failing program time to finish writing its trace before it is quoted in the
        // error.
        process->waitForFinished(2000);
        QFile trace(tracePath);
        trace.open(QIODevice::ReadOnly);
        error = QStringLiteral("zeva-sim %1: printed '%2'; %3")
                    .arg(args.join(QLatin1Char(' ')), line, QString::fromLocal8Bit(trace.readAll()).trimmed());
        return false;
    }
    endpoint = m.captured(1);
    return true;
}

QString SimProcess::connectionString(const QString &serialTail) const
{
    return kind == Tcp ? endpoint : endpoint + QLatin1Char(',') + serialTail;
}

void SimProcess::kill()
{
    // The watcher is joined before the child is reaped, since a reaped pid may be reused by
    // another process.
    stopWatcher();
    if (!process || process->state() == QProcess::NotRunning)
        return;
    process->kill();
    process->waitForFinished(5000);
}

void SimProcess::freeze()
{
    if (process && process->state() == QProcess::Running)
        ::kill(pid_t(process->processId()), SIGSTOP);
}

void SimProcess::thaw()
{
    // A stopped child still counts as Running for QProcess, so this check lets SIGCONT through.
    if (process && process->state() == QProcess::Running)
        ::kill(pid_t(process->processId()), SIGCONT);
}

void SimProcess::killWhenTraced(const QString &text, int afterMs)
{
    stopWatcher();
    if (!process || process->state() != QProcess::Running)
        return;
    // The thread gets copies, so it never touches the QProcess, which belongs to the test's
    // thread.
    const pid_t pid = pid_t(process->processId());
    const QString path = tracePath;
    const QByteArray wanted = text.toLocal8Bit();
    // stopWatcher() above left this flag true; it must be cleared before the new thread reads it.
    watcherStop = false;
    traceKilled = false;
    watcher = std::thread([this, pid, path, wanted, afterMs] {
        QFile trace(path);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!watcherStop && std::chrono::steady_clock::now() < deadline) {
            if (trace.isOpen() || trace.open(QIODevice::ReadOnly)) {
                // Rereading from the start finds the text even when it was written in two parts.
                trace.seek(0);
                if (trace.readAll().contains(wanted)) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(afterMs));
                    ::kill(pid, SIGKILL);
                    // Set after the signal is sent, so waitKilledByTrace() cannot return true too
                    // early.
                    traceKilled = true;
                    return;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
}

bool SimProcess::waitKilledByTrace(int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!traceKilled && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return traceKilled;
}

void SimProcess::stopWatcher()
{
    // The flag is read only between polls: once the text is found, join() waits out the delay and
    // the kill still happens.
    watcherStop = true;
    if (watcher.joinable())
        watcher.join();
}

void DriverDeleter::operator()(CDriveBaseClass *driver) const
{
    DriverPlugin::destroy(driver);
}

DriverPtr newDriver(const QString &plugin, QString *error, int station)
{
    // Static, so each plug-in stays loaded across calls; a failed load is tried again on the next
    // call.
    static DriverPlugin k(QStringLiteral(ZEVA_K_PLUGIN));
    static DriverPlugin ccm2(QStringLiteral(ZEVA_CCM2_PLUGIN));
    DriverPlugin &file = plugin == QLatin1String("k") ? k : ccm2;
    if (!file.isLoaded() && !file.load()) {
        *error = file.errorString();
        return DriverPtr();
    }
    DriverPtr driver(file.create());
    if (!driver) {
        *error = file.errorString();
        return driver;
    }
    driver->SetConnectPar(QString::number(station));
    return driver;
}

qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    // The second field counts resident pages: 2500 pages of 4096 bytes give 10240000.
    return fields.size() > 1 ? fields.at(1).toLongLong() * ::sysconf(_SC_PAGESIZE) : -1;
}

int openDescriptors()
{
    // QDir::System keeps sockets and pipes in the count, whose links point to no real path.
    return QDir(QStringLiteral("/proc/self/fd"))
        .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
        .size();
}
