#pragma once

// The least time a read can take through the link layer's send-and-wait
// primitive, worked out from its fixed waits and the bytes' time on the line.
//
// One SendData call (every answered frame of a read goes through one):
//   Only_send           write and flush; returns once the bytes are with the
//                       kernel, so the request's own line time is spent in ...
//   waitForReady(100)   ... the device wait, which returns as soon as the
//                       first answer bytes are in: at t_first
//   mysleep(5)          a fixed 5-ms pause
//   polls               the answer is looked at after the pause and then every
//                       10 ms, the last time 50 ms after the pause; with an
//                       expected length the polls go on until it is all in
//   => T = t_first + 5 + 10 k, k = the first k >= 0 (at most 5) with
//      5 + 10 k >= t_whole - t_first, where t_whole is when rxBuffer holds the
//      whole answer:
//        TCP     at once (one segment on loopback): k = 0, T = 5 ms
//        serial  the last byte plus gapInterval (6 ms at 9600), because the gap
//                timer moves the port's bytes into rxBuffer only after a pause
//                of that length: t_whole - t_first = (n - 1) b + gap, with n
//                answer bytes and b = 10 bits / baud (1.0417 ms at 9600)
//      An answer that is not whole 55 ms after t_first is lost.
// A read is its frames: K enquiry (4 bytes out, 3 back), request (8 out,
// 2 w + 9 back for w words) and closing ACK (1 out, EOT back); CCM2 enquiry
// (3 out, 3 back), header (17 out, n + 4 back for n bytes) and EOT (1 out,
// with Only_send and no wait).

#include <QString>
#include <QVector>

namespace bench {

enum class Plugin { K, Ccm2 };
QString pluginName(Plugin plugin); // "K", "CCM2"

// One frame the master sends in a read, and the answer it gets.
struct Frame
{
    QString name;
    int txBytes = 0;
    int rxBytes = 0;      // bytes the PLC answers with
    bool awaited = true;  // SendData; false: Only_send, nothing awaited
};
QVector<Frame> readFrames(Plugin plugin, int dataBytes);

// How bytes travel between the driver and the PLC.
struct Line
{
    bool serial = false;
    double byteMs = 0;           // one byte on the line, 10 bits
    int gapMs = 0;               // gapInterval at that baud rate
    bool pacedRequest = false;   // the master's bytes take their line time
    bool wholeFirstByte = false; // the first answer byte counts once all its bits are in

    static Line tcp();
    // The simulator's pseudo-terminal with --pace: the master's bytes arrive
    // at once, the answer's first byte leaves at once and each further one a
    // byte time after the one before.
    static Line simulatedSerial(int baud);
    // A real line: both directions at the baud rate.
    static Line realSerial(int baud);
};
int gapIntervalFor(int baud); // the link layer's gapInterval after a connect at this rate

struct ExchangeFloor
{
    QString name;
    double firstMs = 0; // t_first after the call starts
    double wholeMs = 0; // t_whole - t_first
    int polls = 0;      // k
    double ms = 0;      // the call
    bool whole = true;  // the answer is all in by the last poll
};

struct ReadFloor
{
    QVector<ExchangeFloor> exchanges;
    double ms = 0;
    bool ok = true;         // every answer is whole in time
    int frames() const { return exchanges.size(); }
    QString breakdown() const; // "enquiry 15.0 + request 25.0 + ACK 15.0"
};

ReadFloor readFloor(Plugin plugin, int dataBytes, const Line &line);

// The most data bytes whose answer still arrives whole in time on a serial line.
int maxSerialDataBytes(Plugin plugin, const Line &line);

// The largest int16 count up to maxCount whose data answer on this serial line
// is whole well between two polls: at least 1 ms per earlier poll plus 1 ms
// after the poll before the one that takes it, and 4 ms before that one. The
// simulator's 1-ms send timer and the whole-ms rounding of every timer wait
// move both sides by up to about a millisecond; an answer closer to a poll
// is taken by one poll or the next from read to read.
int clearOfPollsCount(Plugin plugin, const Line &line, int maxCount);

} // namespace bench
