#ifndef SIMFIXTURE_H
#define SIMFIXTURE_H

// What the end-to-end tests share: the zeva-sim program as a PLC in a process
// of its own (the driver blocks its thread in device waits, and a process can
// be frozen or killed like a PLC that hangs or loses its cable), and drivers
// made by the real plug-in files through the host loader.

#include <QProcess>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <thread>

#include "CDriveBaseClass"

class SimProcess
{
public:
    enum Transport { Tcp, Pty };

    SimProcess();
    ~SimProcess();
    SimProcess(const SimProcess &) = delete;
    SimProcess &operator=(const SimProcess &) = delete;

    // Starts "zeva-sim --protocol <protocol> --tcp 0|--pty <arguments>" and
    // waits for the line that names its port or pseudo-terminal. The
    // program's trace (--verbose) goes to a file that killWhenTraced reads.
    bool start(const QString &protocol, Transport transport, const QStringList &arguments = QStringList());
    QString errorString() const { return error; }

    // "127.0.0.1:PORT", or "/dev/pts/N,<serialTail>" as a host passes it.
    QString connectionString(const QString &serialTail = QStringLiteral("115200,8,1,N")) const;
    Transport transport() const { return kind; }

    // SIGKILL, as a PLC losing power: its sockets and pseudo-terminal close.
    void kill();
    // SIGSTOP / SIGCONT: a PLC that hangs, its links still up.
    void freeze();
    void thaw();
    // Kills the program from another thread afterMs after its trace shows
    // `text`, while the test's thread is blocked inside a read. Needs
    // --verbose among the arguments. Returns at once. (A frame is traced
    // when it is planned, just before it goes out.)
    void killWhenTraced(const QString &text, int afterMs);
    // Waits until the kill asked for by killWhenTraced has happened.
    bool waitKilledByTrace(int timeoutMs);

private:
    class Process;
    void stopWatcher();

    std::unique_ptr<Process> process;
    Transport kind = Tcp;
    QString endpoint;
    QString error;
    QString tracePath;
    std::thread watcher;
    std::atomic<bool> watcherStop{false};
    std::atomic<bool> traceKilled{false};
};

// Drivers are destroyed as a host destroys them: through their QObject side.
struct DriverDeleter {
    void operator()(CDriveBaseClass *driver) const;
};
using DriverPtr = std::unique_ptr<CDriveBaseClass, DriverDeleter>;

// A driver of plug-in "k" or "ccm2", made by the plug-in file of this build
// loaded once through the host loader, with station `station` set. Null, and
// *error set, when the file does not load.
DriverPtr newDriver(const QString &plugin, QString *error, int station = 1);

// Resident set size and open file descriptors of this process.
qint64 residentBytes();
int openDescriptors();

#endif // SIMFIXTURE_H
