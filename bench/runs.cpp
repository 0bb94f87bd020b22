/*
 * Measures a driver plug-in in three ways: the time of single reads, the throughput of several
 * drivers at once, and memory and descriptor use over a long run. All three go through
 * BenchDriver, which makes, connects and tears down one driver and checks the values it reads.
 * Connecting must succeed before read is called; a latency or soak run that cannot connect returns
 * an empty result with the reason in error. CPU, heap and descriptor figures come from the process
 * or thread itself, so they include whatever else runs there.
 */
#include "runs.h"

#include "driverplugin.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSemaphore>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <malloc.h>
#include <memory>
#include <sys/resource.h>

namespace bench {

// Gets external linkage from the extern declaration in runs.h; a namespace-scope const array is
// otherwise private to its file.
const char readAddress[] = "R2000";

namespace {

// Adds user and system time, so 1 s 250000 us of user time and no system time gives 1250 ms.
double rusageMs(int who)
{
    rusage u {};
    getrusage(who, &u);
    const auto ms = [](const timeval &t) { return double(t.tv_sec) * 1000.0 + double(t.tv_usec) / 1000.0; };
    return ms(u.ru_utime) + ms(u.ru_stime);
}

void idle(int ms)
{
    // msleep takes an unsigned value, so a negative pause would become an enormous one.
    if (ms > 0)
        QThread::msleep(static_cast<unsigned long>(ms));
}

} // namespace

double processCpuMs() { return rusageMs(RUSAGE_SELF); }
double threadCpuMs() { return rusageMs(RUSAGE_THREAD); }

// Takes the first field after the label: "VmRSS:    5120 kB" gives 5120. Returns -1 when the
// status file cannot be opened or has no such line.
qint64 rssKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

qint64 heapInUse()
{
    // Large blocks that malloc maps directly are counted in hblkhd and not in uordblks, so both
    // are needed for the total.
    const struct mallinfo2 m = mallinfo2();
    return qint64(m.uordblks) + qint64(m.hblkhd);
}

int openFds()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}

// ---------------------------------------------------------------- driver

BenchDriver::BenchDriver(DriverPlugin &plugin)
    : m_driver(plugin.create())
{
}

BenchDriver::~BenchDriver()
{
    if (!m_driver)
        return;
    // The host's order at the end of a driver's life.
    if (m_connected)
        m_driver->DisConnectDrive();
    // Runs after a failed connect too, when DisConnectDrive is skipped because m_connected is set
    // only on success.
    m_driver->DestroyFree();
    DriverPlugin::destroy(m_driver);
}

bool BenchDriver::connect(const QString &connection, QString *error)
{
    if (!m_driver) {
        *error = QStringLiteral("the plug-in made no driver");
        return false;
    }
    m_driver->SetConnectPar(QStringLiteral("1"));
    const int r = m_driver->ConnectDrive(connection);
    if (r != 0) {
        *error = QStringLiteral("ConnectDrive(%1) returned %2").arg(connection).arg(r);
        return false;
    }
    m_connected = true;
    return true;
}

// Tells a failed read (the driver's status) from a successful one with wrong contents (-1). Only
// the count and the first and last values are compared: for 10 words these must be 1024 and 1033.
// The count is tested first, so a short answer is refused before its last value is looked up.
// count must be at least 1.
int BenchDriver::read(int count)
{
    CLabelVariable r = m_driver->ReadVariable(QString::fromLatin1(readAddress), DT_INT16, count);
    if (r.status != LV_OK)
        return r.status;
    // Word 1024 + i of the simulator's memory reads back as 1024 + i.
    if (r.count != count || r.atInt16(0) != 1024 || r.atInt16(count - 1) != 1024 + count - 1)
        return -1;
    return LV_OK;
}

// ---------------------------------------------------------------- latency

double LatencyRun::mean() const
{
    if (ms.isEmpty())
        return 0;
    double sum = 0;
    for (double v : ms)
        sum += v;
    return sum / ms.size();
}

// Nearest-rank percentile: of 10 samples, p = 50 gives rank 5, index 4, and p = 99 rounds 9.9 up
// to rank 10, index 9. The clamp turns the -1 that p = 0 yields into the minimum. Sorting a copy
// leaves ms in the order of the reads.
double LatencyRun::percentile(double p) const
{
    if (ms.isEmpty())
        return 0;
    QVector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    const int i = qBound(0, int(std::ceil(p / 100.0 * sorted.size())) - 1, sorted.size() - 1);
    return sorted.at(i);
}

LatencyRun runLatency(DriverPlugin &plugin, const QString &connection, int count, int reads, int warmup,
                      int pauseMs, QString *error)
{
    LatencyRun run;
    BenchDriver driver(plugin);
    if (!driver.connect(connection, error))
        return run;
    for (int i = 0; i < warmup; ++i) {
        driver.read(count);
        idle(pauseMs);
    }
    run.ms.reserve(reads);
    QElapsedTimer clock;
    // Taken after connecting and warming up, so neither is charged to the timed reads.
    const double cpu0 = processCpuMs();
    for (int i = 0; i < reads; ++i) {
        clock.start();
        const int status = driver.read(count);
        // Failed reads are timed as well, so a read that runs into a timeout shows up in the mean
        // and percentiles.
        run.ms << double(clock.nsecsElapsed()) / 1e6;
        if (status == LV_OK)
            ++run.good;
        else if (!run.badStatuses.contains(status))
            run.badStatuses << status;
        idle(pauseMs);
    }
    // The pauses sleep: what the loop used is what the reads used.
    run.cpuMs = processCpuMs() - cpu0;
    return run;
}

// ---------------------------------------------------------------- threads

namespace {

// The start gate between runThreads and its threads. deadline has no lock: it is written before go
// is released and read only after go is acquired, and the semaphore orders the two.
struct Shared
{
    QSemaphore ready;
    QSemaphore go;
    std::chrono::steady_clock::time_point deadline;
};

// One driver's share of a threaded run. run() fills the public fields, so the starter may read
// them only after wait() has returned.
class DriverThread : public QThread
{
public:
    DriverThread(DriverPlugin &plugin, const QString &connection, int count, Shared &shared)
        : m_plugin(plugin), m_connection(connection), m_count(count), m_shared(shared)
    {
    }

    qint64 reads = 0;
    qint64 good = 0;
    double cpuMs = 0;
    std::chrono::steady_clock::time_point end;
    QString error;

protected:
    // The driver is made here, so that it belongs to this thread and its waits
    // run this thread's own event dispatcher.
    void run() override
    {
        BenchDriver driver(m_plugin);
        const bool connected = driver.connect(m_connection, &error);
        if (connected) {
            for (int i = 0; i < 5; ++i)
                driver.read(m_count);
        }
        // Released even when connecting failed; otherwise runThreads would wait forever for its
        // full number of threads.
        m_shared.ready.release();
        m_shared.go.acquire();
        if (!connected)
            return;
        const double cpu0 = threadCpuMs();
        // The deadline is looked at between reads only, so a read under way is finished and
        // counted, and end can fall after the deadline.
        while (std::chrono::steady_clock::now() < m_shared.deadline) {
            if (driver.read(m_count) == LV_OK)
                ++good;
            ++reads;
        }
        end = std::chrono::steady_clock::now();
        cpuMs = threadCpuMs() - cpu0;
    }

private:
    DriverPlugin &m_plugin;
    QString m_connection;
    int m_count;
    Shared &m_shared;
};

} // namespace

ThreadsRun runThreads(DriverPlugin &plugin, const QStringList &connections, int count, double seconds,
                      QString *error)
{
    ThreadsRun run;
    run.drivers = connections.size();
    // Declared before threads, hence destroyed after them, because each thread holds a reference
    // to it.
    Shared shared;
    std::vector<std::unique_ptr<DriverThread>> threads;
    for (const QString &connection : connections) {
        threads.push_back(std::make_unique<DriverThread>(plugin, connection, count, shared));
        threads.back()->start();
    }
    shared.ready.acquire(run.drivers);
    const auto start = std::chrono::steady_clock::now();
    shared.deadline = start + std::chrono::microseconds(qint64(seconds * 1e6));
    shared.go.release(run.drivers);
    auto last = start;
    // -1 marks that no thread has been counted yet, since 0 is a real result: a driver that could
    // not connect brings the minimum to 0.
    run.minReads = -1;
    for (auto &t : threads) {
        t->wait();
        // Keeps the first failure in the order of connections; this relies on the caller passing
        // an empty error string.
        if (!t->error.isEmpty() && error->isEmpty())
            *error = t->error;
        run.reads += t->reads;
        run.good += t->good;
        run.cpuMs += t->cpuMs;
        run.minReads = run.minReads < 0 ? t->reads : qMin(run.minReads, t->reads);
        run.maxReads = qMax(run.maxReads, t->reads);
        last = std::max(last, t->end);
    }
    // A thread that failed to connect leaves end at its default and does not move last. If all
    // fail, the time is 0 and readsPerSecond gives 0.
    run.seconds = std::chrono::duration<double>(last - start).count();
    return run;
}

// ---------------------------------------------------------------- soak

SoakRun runSoak(DriverPlugin &plugin, const QString &connection, qint64 reads,
                const std::function<void(const SoakPoint &)> &progress, QString *error)
{
    SoakRun run;
    BenchDriver driver(plugin);
    if (!driver.connect(connection, error))
        return run;
    // The first point comes after a warm-up (a tenth of the run, at least 500
    // reads) that lets the allocator, Qt's caches and the socket buffers reach
    // their working size; the others at each further tenth.
    const qint64 warmup = qMin<qint64>(reads, qMax<qint64>(500, reads / 10));
    // Marks must rise strictly, so tenths within the warm-up are dropped. 10000 reads give 1000,
    // 2000 and so on to 10000; 2000 reads give 500, 600, 800 and so on to 2000; 300 reads give the
    // single mark 300.
    QVector<qint64> marks = {warmup};
    for (int tenth = 1; tenth <= 10; ++tenth) {
        const qint64 mark = reads * tenth / 10;
        if (mark > marks.last())
            marks << mark;
    }
    // The heap figure of a point is the least over the last reads before it:
    // the socket's write buffer takes a 32-KiB block for a while after a write
    // and gives it back later, whatever the driver does.
    const qint64 window = 16;
    QElapsedTimer clock;
    clock.start();
    int next = 0;
    qint64 heapLow = -1;
    for (qint64 i = 1; i <= reads; ++i) {
        if (driver.read(1) == LV_OK)
            ++run.good;
        // For a mark at 1000 this samples the heap after reads 985 to 1000, sixteen values in all.
        if (next < marks.size() && i > marks.at(next) - window) {
            const qint64 heap = heapInUse();
            heapLow = heapLow < 0 ? heap : qMin(heapLow, heap);
        }
        if (next < marks.size() && i == marks.at(next)) {
            ++next;
            SoakPoint point;
            point.reads = i;
            point.rssKiB = rssKiB();
            point.heapBytes = heapLow;
            // Starts the next window afresh; a low kept from this point would hide later growth.
            heapLow = -1;
            point.fds = openFds();
            run.points << point;
            if (progress)
                progress(point);
        }
    }
    run.reads = reads;
    run.seconds = double(clock.nsecsElapsed()) / 1e9;
    return run;
}

} // namespace bench
