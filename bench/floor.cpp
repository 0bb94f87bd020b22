#include "floor.h"

#include <QStringList>

#include <cmath>

namespace bench {

namespace {
// The link layer's fixed waits, in ms.
constexpr double pauseMs = 5;   // mysleep(5) after the device wait
constexpr double pollMs = 10;   // the poll step
constexpr int maxPolls = 5;     // limit 50: polls at 10, 20, .. 50 ms after the pause
} // namespace

QString pluginName(Plugin plugin)
{
    return plugin == Plugin::K ? QStringLiteral("K") : QStringLiteral("CCM2");
}

QVector<Frame> readFrames(Plugin plugin, int dataBytes)
{
    if (plugin == Plugin::K) {
        const int words = dataBytes / 2;
        return {{QStringLiteral("enquiry"), 4, 3, true},
                {QStringLiteral("request"), 8, 2 * words + 9, true},
                {QStringLiteral("ACK"), 1, 1, true}};
    }
    return {{QStringLiteral("enquiry"), 3, 3, true},
            {QStringLiteral("header"), 17, dataBytes + 4, true},
            {QStringLiteral("EOT"), 1, 0, false}};
}

int gapIntervalFor(int baud)
{
    switch (baud) {
    case 1200: return 20;
    case 2400: return 10;
    case 4800: return 8;
    case 9600: return 6;
    default: return 2; // faster rates keep the initial value
    }
}

Line Line::tcp()
{
    return Line();
}

Line Line::simulatedSerial(int baud)
{
    Line line;
    line.serial = true;
    line.byteMs = 10000.0 / baud;
    line.gapMs = gapIntervalFor(baud);
    return line;
}

Line Line::realSerial(int baud)
{
    Line line = simulatedSerial(baud);
    line.pacedRequest = true;
    line.wholeFirstByte = true;
    return line;
}

namespace {

ExchangeFloor exchangeFloor(const Frame &frame, const Line &line)
{
    ExchangeFloor e;
    e.name = frame.name;
    const double txMs = line.pacedRequest ? frame.txBytes * line.byteMs : 0;
    if (!frame.awaited) {
        // Only_send returns once the kernel has the byte; on a real line the
        // byte still holds the line, and the next frame goes out after it.
        e.ms = txMs;
        return e;
    }
    e.firstMs = txMs + (line.wholeFirstByte ? line.byteMs : 0);
    e.wholeMs = line.serial ? (frame.rxBytes - 1) * line.byteMs + line.gapMs : 0;
    // The first look at the buffer after the pause that finds it whole; the
    // small allowance keeps 5 + 10 k == wholeMs from rounding up a poll.
    const double k = std::ceil((e.wholeMs - pauseMs) / pollMs - 1e-9);
    e.polls = k < 0 ? 0 : int(k);
    if (e.polls > maxPolls) {
        e.polls = maxPolls;
        e.whole = false;
    }
    e.ms = e.firstMs + pauseMs + pollMs * e.polls;
    return e;
}

} // namespace

ReadFloor readFloor(Plugin plugin, int dataBytes, const Line &line)
{
    ReadFloor floor;
    for (const Frame &frame : readFrames(plugin, dataBytes)) {
        const ExchangeFloor e = exchangeFloor(frame, line);
        floor.exchanges << e;
        floor.ms += e.ms;
        floor.ok = floor.ok && e.whole;
        // A lost answer ends the read: nothing after it is sent.
        if (!e.whole)
            break;
    }
    return floor;
}

QString ReadFloor::breakdown() const
{
    QStringList parts;
    for (const ExchangeFloor &e : exchanges) {
        QString part = QStringLiteral("%1 %2").arg(e.name, QString::number(e.ms, 'f', 1));
        if (!e.whole)
            part += QStringLiteral(" (answer whole only %1 ms after its first byte: lost)")
                        .arg(QString::number(e.wholeMs, 'f', 0));
        parts << part;
    }
    return parts.join(QStringLiteral(" + "));
}

int maxSerialDataBytes(Plugin plugin, const Line &line)
{
    int best = -1;
    for (int bytes = 0; bytes <= 512; bytes += 2) {
        if (readFloor(plugin, bytes, line).ok)
            best = bytes;
    }
    return best;
}

int clearOfPollsCount(Plugin plugin, const Line &line, int maxCount)
{
    for (int count = maxCount; count > 1; --count) {
        const ReadFloor floor = readFloor(plugin, 2 * count, line);
        if (!floor.ok)
            continue;
        // The data answer: the enquiry and the closing frame are the same
        // for every count.
        const ExchangeFloor &e = floor.exchanges.at(1);
        const double taken = pauseMs + pollMs * e.polls;
        const double before = e.polls > 0 ? taken - pollMs : -1e9;
        if (taken - e.wholeMs >= 4 && e.wholeMs - before >= e.polls + 1)
            return count;
    }
    return 1;
}

} // namespace bench
