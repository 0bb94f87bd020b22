#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

class CDriveBaseClass;
class DriverPlugin;

namespace bench {

// The address every run reads: word 1024 of the plain word space, where the
// simulator's untouched memory reads back as 1024, 1025, ...
extern const char readAddress[];

// Milliseconds of CPU (user + system) of this process, or of the calling
// thread only.
double processCpuMs();
double threadCpuMs();
qint64 rssKiB();       // resident set of this process
qint64 heapInUse();    // bytes the allocator has handed out and not got back
int openFds();         // file descriptors of this process

// One driver of a loaded plug-in, connected to one PLC at station 1 and used
// only on the thread that made it.
class BenchDriver
{
public:
    explicit BenchDriver(DriverPlugin &plugin);
    ~BenchDriver();
    BenchDriver(const BenchDriver &) = delete;
    BenchDriver &operator=(const BenchDriver &) = delete;

    bool connect(const QString &connection, QString *error);
    // One read of `count` int16 from readAddress: its status, or -1 for a
    // status of 0 with values that are not the PLC's.
    int read(int count);

private:
    CDriveBaseClass *m_driver = nullptr;
    bool m_connected = false;
};

struct LatencyRun
{
    int good = 0;
    QVector<int> badStatuses; // the statuses of the failed reads, each once
    QVector<double> ms; // each read
    double cpuMs = 0;   // the whole process, over the timed reads
    int reads() const { return ms.size(); }
    double mean() const;
    double percentile(double p) const;
    double cpuMsPerRead() const { return ms.isEmpty() ? 0 : cpuMs / ms.size(); }
};

// `reads` timed reads after `warmup` untimed ones, back to back, or with
// pauseMs of idle time after each (to let a line settle).
LatencyRun runLatency(DriverPlugin &plugin, const QString &connection, int count, int reads, int warmup,
                      int pauseMs, QString *error);

struct ThreadsRun
{
    int drivers = 0;
    qint64 reads = 0;
    qint64 good = 0;
    qint64 minReads = 0; // of one driver
    qint64 maxReads = 0;
    double seconds = 0;  // from the common start until the last driver stopped
    double cpuMs = 0;    // the driver threads' own CPU over their reads
    double readsPerSecond() const { return seconds > 0 ? double(reads) / seconds : 0; }
};

// One driver per connection, each made, used and destroyed on a thread of
// its own; all start together and read for `seconds`.
ThreadsRun runThreads(DriverPlugin &plugin, const QStringList &connections, int count, double seconds,
                      QString *error);

struct SoakPoint
{
    qint64 reads = 0;
    qint64 rssKiB = 0;
    qint64 heapBytes = 0;
    int fds = 0;
};

struct SoakRun
{
    QVector<SoakPoint> points; // the first after the warm-up, the last at the end
    qint64 reads = 0;
    qint64 good = 0;
    double seconds = 0;
};

SoakRun runSoak(DriverPlugin &plugin, const QString &connection, qint64 reads,
                const std::function<void(const SoakPoint &)> &progress, QString *error);

} // namespace bench
