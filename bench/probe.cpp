// zeva-bench-probe: where the time of one exchange goes. It drives the K
// link object's primitives one by one, the way SendData strings them together,
// against zeva-sim, and times each: the write (Only_send), the device wait
// (waitForReady(100)), the pause (mysleep(5)) and the polls until the enquiry
// answer is in the receive buffer; then the same waits with no traffic at all.

#include "cmdzeva_k.h"
#include "simprocess.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QVector>

#include <algorithm>
#include <cstdio>

using namespace bench;

namespace {

struct Stat
{
    const char *name;
    QVector<double> ms;
    void add(double v) { ms << v; }
    double mean() const
    {
        double s = 0;
        for (double v : ms)
            s += v;
        return ms.isEmpty() ? 0 : s / ms.size();
    }
    double at(double p) const
    {
        QVector<double> v = ms;
        std::sort(v.begin(), v.end());
        return v.isEmpty() ? 0 : v.at(qBound(0, int(p / 100 * v.size()), v.size() - 1));
    }
};

void print(const Stat &s)
{
    std::printf("| %s | %.3f | %.3f | %.3f | %.3f |\n", s.name, s.mean(), s.at(0), s.at(50), s.at(99));
}

double msSince(const QElapsedTimer &t) { return double(t.nsecsElapsed()) / 1e6; }

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Times the link primitives of one K enquiry exchange."));
    parser.addHelpOption();
    parser.addOptions({
        {QStringLiteral("link"), QStringLiteral("tcp, or pty paced at 9600 baud."), QStringLiteral("L"), QStringLiteral("tcp")},
        {QStringLiteral("rounds"), QStringLiteral("Exchanges to time."), QStringLiteral("N"), QStringLiteral("200")},
        {QStringLiteral("words"), QStringLiteral("Words of the timed K reads."), QStringLiteral("N"), QStringLiteral("1")},
    });
    parser.process(app);
    const bool serial = parser.value(QStringLiteral("link")) == QLatin1String("pty");
    const int rounds = qMax(1, parser.value(QStringLiteral("rounds")).toInt());

    SimProcess sim;
    QString error;
    const QString simPath = QString::fromUtf8(ZEVA_BENCH_SIM);
    if (!(serial ? sim.startPty(simPath, Plugin::K, 9600, &error) : sim.startTcp(simPath, Plugin::K, &error))) {
        std::fprintf(stderr, "zeva-bench-probe: %s\n", qPrintable(error));
        return 1;
    }
    CmdZEVA_K link;
    const QStringList c = sim.connection().split(serial ? QLatin1Char(',') : QLatin1Char(':'));
    const int opened = serial ? link.serialConnectDrive(c.at(0), 9600, 8, 1, QStringLiteral("N"))
                              : link.EthConnectDrive(c.at(0), c.at(1).toInt());
    if (opened != 0) {
        std::fprintf(stderr, "zeva-bench-probe: cannot open %s\n", qPrintable(sim.connection()));
        return 1;
    }
    const QByteArray enquiry = QByteArray::fromHex("044b2105");

    Stat send{"Only_send", {}}, ready{"waitForReady(100)", {}}, firstIn{"  of it: until the first answer bytes are read", {}},
        pause{"mysleep(5)", {}}, polls{"10-ms polls until the answer is in", {}}, whole{"the exchange", {}},
        idle5{"mysleep(5), no traffic", {}}, idle10{"mysleep(10), no traffic", {}};
    for (int i = 0; i < rounds + 5; ++i) {
        const bool timed = i >= 5;
        link.rxBuffer.clear();
        QElapsedTimer t, all;
        all.start();
        t.start();
        link.Only_send(enquiry);
        const double a = msSince(t);
        t.start();
        link.waitForReady(100);
        const double b = msSince(t);
        // When the receive slot put the first bytes in the buffer (TCP), or
        // the port holds them (serial): both happen inside the waits above.
        t.start();
        link.mysleep(5);
        const double p = msSince(t);
        t.start();
        int elapsed = 0;
        while (link.rxBuffer.size() < 3 && elapsed < 50) {
            elapsed += 10;
            link.mysleep(10);
        }
        const double q = msSince(t);
        const double w = msSince(all);
        if (timed) {
            send.add(a);
            ready.add(b);
            pause.add(p);
            polls.add(q);
            whole.add(w);
        }
    }
    // The first answer byte's arrival, seen from a wait that returns on it.
    for (int i = 0; i < rounds; ++i) {
        link.rxBuffer.clear();
        link.Only_send(enquiry);
        QElapsedTimer t;
        t.start();
        if (serial) {
            // Only_send has already waited: the answer is in by now.
            firstIn.add(0);
        } else {
            link.waitForReady(100);
            firstIn.add(msSince(t));
        }
        link.mysleep(20); // let the answer settle before the next round
    }
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        link.mysleep(5);
        idle5.add(msSince(t));
        t.start();
        link.mysleep(10);
        idle10.add(msSince(t));
    }
    // Whole SendData calls, frame by frame, as a K read strings them together.
    const int words = qMax(0, parser.value(QStringLiteral("words")).toInt());
    QByteArray request = QByteArray::fromHex("0140010400001700");
    request[5] = char(words & 0xFF);
    request[7] = char(CmdLink::LRC_checksum(request, 6));
    Stat fEnquiry{"SendData: enquiry (3 bytes back)", {}}, fRequest{"SendData: request", {}},
        fAck{"SendData: closing ACK (EOT back)", {}};
    int incomplete = 0;
    for (int i = 0; i < rounds; ++i) {
        QByteArray answer;
        QElapsedTimer t;
        t.start();
        link.SendData(enquiry, answer, 50, 3);
        fEnquiry.add(msSince(t));
        answer.clear();
        t.start();
        link.SendData(request, answer, 50, 2 * words + 9);
        fRequest.add(msSince(t));
        if (answer.size() != 2 * words + 9)
            ++incomplete;
        answer.clear();
        t.start();
        link.SendData(QByteArray(1, 0x06), answer, 50);
        fAck.add(msSince(t));
    }
    std::printf("K enquiry exchange over %s, %d rounds (ms):\n\n| step | mean | min | p50 | p99 |\n|---|---:|---:|---:|---:|\n",
                serial ? "a pty paced at 9600 baud" : "loopback TCP", rounds);
    for (const Stat *s : {&send, &ready, &firstIn, &pause, &polls, &whole, &idle5, &idle10})
        print(*s);
    std::printf("\nA K read of %d words, frame by frame (%d of %d answers not whole):\n\n"
                "| step | mean | min | p50 | p99 |\n|---|---:|---:|---:|---:|\n", words, incomplete, rounds);
    for (const Stat *s : {&fEnquiry, &fRequest, &fAck})
        print(*s);
    link.DestroyFree();
    return 0;
}
