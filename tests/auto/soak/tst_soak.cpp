// Soak: long runs of reads through both plug-ins against the zeva-sim PLC.
// Memory stays flat after a warm-up, and no file descriptor is lost over
// repeated ConnectDrive / DisConnectDrive / DestroyFree cycles. Leaks of
// single blocks are LeakSanitizer's part in the sanitizer build.
//
// ZEVA_SOAK_READS sets the number of reads over TCP (default 2000) and
// ZEVA_SOAK_PTY_READS over a pseudo-terminal (default a fifth of that, at
// least 20): a long soak is e.g. ZEVA_SOAK_READS=100000 tst_soak.

#include <QtTest>

#include "CLabelVariable"
#include "simfixture.h"

#include <array>
#include <malloc.h>

#if defined(__SANITIZE_ADDRESS__)
#define ZEVA_SOAK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZEVA_SOAK_ASAN 1
#endif
#endif

#ifdef ZEVA_SOAK_ASAN
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

Q_DECLARE_METATYPE(SimProcess::Transport)

namespace {

int envCount(const char *name, int fallback)
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue(name, &ok);
    return ok && n > 0 ? n : fallback;
}

int tcpReads() { return envCount("ZEVA_SOAK_READS", 2000); }
int ptyReads() { return envCount("ZEVA_SOAK_PTY_READS", qMax(20, tcpReads() / 5)); }

// Qt Test ends a test function after 5 minutes unless told otherwise; a long
// soak takes longer. Set before main(), where Qt Test reads it.
const bool functionTimeoutSet = [] {
    if (!qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT")) {
        const qint64 ms = 300000 + qint64(tcpReads()) * 100 + qint64(ptyReads()) * 500;
        qputenv("QTEST_FUNCTION_TIMEOUT", QByteArray::number(ms));
    }
    return true;
}();

// Bytes the allocator has handed out and not taken back: the figure that a
// leak makes grow, whatever the allocator keeps cached. ASan keeps freed
// blocks in quarantine, so there its own count is the one to read.
qint64 liveHeapBytes()
{
#ifdef ZEVA_SOAK_ASAN
    return qint64(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks) + qint64(info.hblkhd);
#endif
}

const char *transportName(SimProcess::Transport t) { return t == SimProcess::Tcp ? "tcp" : "pty"; }

const QStringList plugins{QStringLiteral("k"), QStringLiteral("ccm2")};

// The reads of a soak, in turn: several decoders and lengths, all from the
// simulator's default memory (each word holds its own number in BCD).
struct SoakRead {
    const char *address;
    DataType type;
    int count;
};
const std::array<SoakRead, 4> soakReads{{
    {"R2000", DT_INT16, 4},
    {"R2100", DT_DOUBLE, 2},
    {"M10.3", DT_BOOL, 20},
    {"R3000", DT_UINT32, 8},
}};

// int16 elements of R2000 and on: 1024, 1025, ...
bool holdsWordNumbers(const CLabelVariable &v, int first)
{
    if (v.value.userType() != qMetaTypeId<QList<short>>())
        return false;
    const QList<short> list = v.value.value<QList<short>>();
    for (int i = 0; i < list.size(); ++i) {
        if (list.at(i) != first + i)
            return false;
    }
    return list.size() == v.count;
}

bool readOk(CDriveBaseClass *driver)
{
    const CLabelVariable v = driver->ReadVariable(QStringLiteral("R2000"), DT_INT16, 4);
    return v.status == LV_OK && holdsWordNumbers(v, 1024);
}

} // namespace

class tst_Soak : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void readsKeepMemoryFlat_data();
    void readsKeepMemoryFlat();
    void cyclesKeepDescriptors_data();
    void cyclesKeepDescriptors();
};

void tst_Soak::initTestCase()
{
    QVERIFY(functionTimeoutSet);
    qInfo("%d reads over TCP, %d over a pseudo-terminal", tcpReads(), ptyReads());
}

void tst_Soak::readsKeepMemoryFlat_data()
{
    QTest::addColumn<QString>("plugin");
    QTest::addColumn<SimProcess::Transport>("transport");
    QTest::addColumn<int>("reads");
    for (const QString &plugin : plugins) {
        QTest::addRow("%s/tcp", qPrintable(plugin)) << plugin << SimProcess::Tcp << tcpReads();
        QTest::addRow("%s/pty", qPrintable(plugin)) << plugin << SimProcess::Pty << ptyReads();
    }
}

void tst_Soak::readsKeepMemoryFlat()
{
    QFETCH(QString, plugin);
    QFETCH(SimProcess::Transport, transport);
    QFETCH(int, reads);

    SimProcess sim;
    QVERIFY2(sim.start(plugin, transport), qPrintable(sim.errorString()));
    QString error;
    DriverPtr driver = newDriver(plugin, &error);
    QVERIFY2(driver, qPrintable(error));
    QCOMPARE(driver->ConnectDrive(sim.connectionString()), 0);

    const int warmUp = qMax(10, reads / 10);
    qint64 rssAfterWarmUp = 0;
    qint64 heapAfterWarmUp = 0;
    for (int i = 0; i < reads; ++i) {
        if (i == warmUp) {
            rssAfterWarmUp = residentBytes();
            heapAfterWarmUp = liveHeapBytes();
        }
        const SoakRead &r = soakReads.at(size_t(i) % soakReads.size());
        const CLabelVariable v = driver->ReadVariable(QString::fromLatin1(r.address), r.type, r.count);
        QVERIFY2(v.status == LV_OK, qPrintable(QStringLiteral("read %1 (%2): status %3").arg(i).arg(r.address).arg(v.status)));
        if (r.type == DT_INT16)
            QVERIFY2(holdsWordNumbers(v, 1024), qPrintable(QStringLiteral("read %1").arg(i)));
    }
    const qint64 rssGrowth = residentBytes() - rssAfterWarmUp;
    const qint64 heapGrowth = liveHeapBytes() - heapAfterWarmUp;
    qInfo("%d reads: resident set %+lld bytes, live heap %+lld bytes after the first %d", reads,
          static_cast<long long>(rssGrowth), static_cast<long long>(heapGrowth), warmUp);

    // A block kept per read would show here: 16 bytes a read are 28 KiB over
    // the 1800 reads after the warm-up of a CI run.
    QVERIFY2(heapGrowth < 16LL * 1024, qPrintable(QString::number(heapGrowth)));
#ifndef ZEVA_SOAK_ASAN
    // Pages the allocator keeps for reuse come and go; a leak of any size
    // that matters grows the resident set with the number of reads.
    QVERIFY2(rssGrowth < 1024LL * 1024, qPrintable(QString::number(rssGrowth)));
#endif
    QCOMPARE(driver->DisConnectDrive(), 0);
    QCOMPARE(driver->DestroyFree(), 0);
}

void tst_Soak::cyclesKeepDescriptors_data()
{
    QTest::addColumn<QString>("plugin");
    QTest::addColumn<SimProcess::Transport>("transport");
    QTest::addColumn<QString>("ending");
    for (const QString &plugin : plugins) {
        for (SimProcess::Transport transport : {SimProcess::Tcp, SimProcess::Pty}) {
            for (const char *ending : {"disconnect, release", "release", "disconnect, destroy the driver"}) {
                QTest::addRow("%s/%s %s", qPrintable(plugin), transportName(transport), ending)
                    << plugin << transport << QString::fromLatin1(ending);
            }
        }
    }
}

// Each cycle opens the link and ends it one way: DisConnectDrive and
// DestroyFree on a driver that is used again, DestroyFree alone, or
// DisConnectDrive and the host destroying the driver through its QObject
// side. Every few cycles a read shows that the link really was open.
void tst_Soak::cyclesKeepDescriptors()
{
    QFETCH(QString, plugin);
    QFETCH(SimProcess::Transport, transport);
    QFETCH(QString, ending);

    SimProcess sim;
    QVERIFY2(sim.start(plugin, transport), qPrintable(sim.errorString()));
    const bool destroy = ending.endsWith(QLatin1String("destroy the driver"));
    const bool disconnect = ending.startsWith(QLatin1String("disconnect"));
    QString error;
    DriverPtr driver;

    const int cycles = 200;
    const int warmUp = 3;
    int before = 0;
    for (int i = 0; i < warmUp + cycles; ++i) {
        if (i == warmUp)
            before = openDescriptors();
        if (!driver) {
            driver = newDriver(plugin, &error);
            QVERIFY2(driver, qPrintable(error));
        }
        QCOMPARE(driver->ConnectDrive(sim.connectionString()), 0);
        if (i % 50 == 0 || i == warmUp + cycles - 1)
            QVERIFY2(readOk(driver.get()), qPrintable(QStringLiteral("cycle %1").arg(i)));
        if (disconnect)
            QCOMPARE(driver->DisConnectDrive(), 0);
        if (destroy)
            driver.reset();
        else
            QCOMPARE(driver->DestroyFree(), 0);
    }
    QCOMPARE(openDescriptors(), before);
}

QTEST_GUILESS_MAIN(tst_Soak)
#include "tst_soak.moc"
