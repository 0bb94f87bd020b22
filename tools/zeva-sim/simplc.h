#pragma once

#include "memoryimage.h"

#include <QByteArray>
#include <QList>
#include <QSharedPointer>
#include <QStringList>
#include <QVector>

#include <functional>

namespace zevasim {

// Faults injected into the PLC's answers. The read faults apply to every
// read, or with faultAt >= 0 only to reads of that word address. The
// enquiry faults apply to every enquiry (the enquiry names no address).
struct Faults
{
    bool refuseEnquiry = false; // enquiry answered with NAK 0x15 in place of ACK
    bool silentEnquiry = false; // enquiry not answered
    bool badStation = false;    // enquiry answer names another station
    bool silent = false;        // read not answered
    bool badCheck = false;      // block check of the data answer corrupted
    bool badEcho = false;       // K: address echo of the data answer wrong
    int shortBy = 0;            // drop the last N bytes of the data answer
    int longBy = 0;             // append N extra bytes to the data answer
    int splitPieces = 1;        // send the data answer in N pieces ...
    int splitGapMs = 0;         // ... with this many ms between them
    int faultAt = -1;           // word address the read faults are limited to
};

struct Options
{
    QList<int> stations = {1}; // stations answered (0..255); others get silence
    bool silentClose = false;  // K: do not answer the closing ACK with EOT
    Faults faults;
};

// One piece of output: send `bytes` delayMs after the previous piece (the
// first piece of an answer: after the frame it answers).
struct Piece
{
    int delayMs = 0;
    QByteArray bytes;
    bool operator==(const Piece &o) const { return delayMs == o.delayMs && bytes == o.bytes; }
};
using Pieces = QVector<Piece>;

// The slave side of one link (one TCP connection or one serial line): frames
// the received byte stream, answers as a PLC of the protocol does, and keeps
// the link state (which station the enquiry selected, whether the closing
// byte is due). The memory image may be shared by several links.
class SimPlc
{
public:
    explicit SimPlc(Protocol protocol, Options options = Options(),
                    QSharedPointer<const MemoryImage> memory = QSharedPointer<const MemoryImage>());

    // Bytes in, in whatever pieces they arrive; answers out.
    Pieces feed(const QByteArray &rx);
    // The line went quiet in the middle of a frame: a PLC forgets it.
    void dropPartial();
    bool hasPartial() const { return !m_buffer.isEmpty(); }

    Protocol protocol() const { return m_protocol; }
    const Options &options() const { return m_options; }

    // One text line per frame received ("rx ...") and answer planned ("tx ...").
    void setTrace(std::function<void(const QString &)> trace) { m_trace = std::move(trace); }

    static QByteArray joined(const Pieces &pieces);
    static QString hex(const QByteArray &bytes); // "04 4b 21 05"

private:
    enum class Scan { Incomplete, NotAFrame, Complete };
    Scan scanK(const QByteArray &bytes, int *length) const;
    Scan scanCcm2(const QByteArray &bytes, int *length) const;
    void handleK(const QByteArray &frame, Pieces *out);
    void handleCcm2(const QByteArray &frame, Pieces *out);

    bool serves(int station) const;
    void answerEnquiry(quint8 lead, int station, const QByteArray &frame, Pieces *out);
    void answerRead(QByteArray answer, int word, int checkIndex, Pieces *out);
    void send(Pieces *out, const QByteArray &bytes, const QString &what);
    void trace(const QString &line) const;
    void flushGarbage();

    Protocol m_protocol;
    Options m_options;
    QSharedPointer<const MemoryImage> m_memory;
    std::function<void(const QString &)> m_trace;

    QByteArray m_buffer;
    QByteArray m_garbage;  // bytes skipped while looking for a frame, traced together
    int m_selected = -1;   // station acknowledged by the last enquiry, -1 for none
    bool m_closeDue = false;
};

} // namespace zevasim
