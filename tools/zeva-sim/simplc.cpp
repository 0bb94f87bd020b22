/*
 * Plays the PLC side of a K or CCM2 conversation with a polling master. Received bytes are
 * buffered, a protocol-specific scanner cuts complete frames from them, and the matching handler
 * queues answers as pieces, each with a delay. An enquiry must select a served station before a
 * read gets an answer; a K session then ends with the master's ACK, a CCM2 session with its EOT.
 * Handlers and scanner share the selected station and the flag saying that a closing ACK is due.
 * Configured faults distort the answers on their way out.
 */
#include "simplc.h"

namespace zevasim {

namespace {

constexpr char SOH = 0x01;
constexpr char ETX = 0x03;
constexpr char EOT = 0x04;
constexpr char ENQ = 0x05;
constexpr char ACK = 0x06;
constexpr char NAK = 0x15;
constexpr char ETB = 0x17;

// QByteArray holds char, which may be signed, so a byte such as 0xF0 could compare as negative;
// going through quint8 keeps it at 240.
quint8 at(const QByteArray &bytes, int i) { return quint8(bytes.at(i)); }

quint8 xorOf(const QByteArray &bytes, int from, int to) // bytes from..to-1
{
    // An empty range gives 0, which is the check sent for a CCM2 read of zero bytes.
    quint8 x = 0;
    for (int i = from; i < to; ++i)
        x ^= at(bytes, i);
    return x;
}

// Area codes a K read request may carry in its third byte; any other value
// there is the high byte of a plain word address.
bool isKArea(quint8 b)
{
    switch (b) {
    case 0xE0: case 0xE8: case 0xF0: case 0xFE: case 0xFC: case 0xFD: case 0xF8:
        return true;
    default:
        return false;
    }
}

} // namespace

SimPlc::SimPlc(Protocol protocol, Options options, QSharedPointer<const MemoryImage> memory)
    : m_protocol(protocol), m_options(std::move(options)), m_memory(std::move(memory))
{
    // A missing image is replaced by an empty one, so the handlers can use the pointer unchecked
    // and every word reads as its default.
    if (!m_memory)
        m_memory.reset(new MemoryImage);
}

QByteArray SimPlc::joined(const Pieces &pieces)
{
    // Delays are dropped here; only the bytes and their order remain.
    QByteArray all;
    for (const Piece &p : pieces)
        all.append(p.bytes);
    return all;
}

QString SimPlc::hex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' '));
}

void SimPlc::trace(const QString &line) const
{
    if (m_trace)
        m_trace(line);
}

bool SimPlc::serves(int station) const
{
    return m_options.stations.contains(station);
}

Pieces SimPlc::feed(const QByteArray &rx)
{
    // Bytes may arrive in any portions: whatever an earlier call left unfinished is still at the
    // front of the buffer, and one call may complete several frames.
    m_buffer.append(rx);
    Pieces out;
    int pos = 0;
    while (pos < m_buffer.size()) {
        // A view of the unread rest, not a copy.
        // NOLINTNEXTLINE(cppcoreguidelines-pro-bounds-pointer-arithmetic)
        const QByteArray rest = QByteArray::fromRawData(m_buffer.constData() + pos, m_buffer.size() - pos);
        int length = 0;
        const Scan scan = m_protocol == Protocol::K ? scanK(rest, &length) : scanCcm2(rest, &length);
        // The partial frame stays in the buffer from its first byte on and is scanned again from
        // there when more arrives.
        if (scan == Scan::Incomplete)
            break;
        if (scan == Scan::NotAFrame) {
            // Resynchronise: skip one byte and look for a frame start again.
            m_garbage.append(rest.at(0));
            ++pos;
            continue;
        }
        // Logged before the frame is handled, so the trace keeps the order in which the bytes came
        // in.
        flushGarbage();
        // This is a real copy, so the handler does not depend on the buffer. The handler runs
        // before the next scan because its result decides whether a following 06 counts as a
        // closing ACK.
        const QByteArray frame(rest.constData(), length);
        pos += length;
        if (m_protocol == Protocol::K)
            handleK(frame, &out);
        else
            handleCcm2(frame, &out);
    }
    // Consumed bytes are removed only after the loop, as the view and the position both refer to
    // the unchanged buffer.
    m_buffer.remove(0, pos);
    flushGarbage();
    return out;
}

void SimPlc::dropPartial()
{
    // Meant for the caller to invoke once the line has gone quiet. Otherwise the leftover start of
    // a frame would be joined to the next transmission and spoil it. The selected station is kept.
    if (m_buffer.isEmpty())
        return;
    trace(QStringLiteral("rx %1 (unfinished frame dropped: the line went quiet)").arg(hex(m_buffer)));
    m_buffer.clear();
}

void SimPlc::flushGarbage()
{
    if (m_garbage.isEmpty())
        return;
    trace(QStringLiteral("rx %1 (skipped: no frame)").arg(hex(m_garbage)));
    m_garbage.clear();
}

void SimPlc::send(Pieces *out, const QByteArray &bytes, const QString &what)
{
    out->append(Piece{0, bytes});
    trace(QStringLiteral("tx %1 (%2)").arg(hex(bytes), what));
}

// ---------------------------------------------------------------- framing

// K frames from the master:
//   enquiry       04 4B (0x20 + station) 05
//   read request  01 40 01 B3 B4 COUNT 17 BCC
//   closing ACK   06 (only after a data answer)
SimPlc::Scan SimPlc::scanK(const QByteArray &b, int *length) const
{
    const int n = b.size();
    // Bytes already present are tested before the length, so a wrong one is rejected at once
    // instead of holding up the input until a full frame has gathered. The block check is not
    // tested here: a damaged request must still reach the handler, which refuses it.
    switch (b.at(0)) {
    case EOT:
        if (n >= 2 && at(b, 1) != 0x4B)
            return Scan::NotAFrame;
        if (n < 4)
            return Scan::Incomplete;
        if (b.at(3) != ENQ)
            return Scan::NotAFrame;
        *length = 4;
        return Scan::Complete;
    case SOH:
        if ((n >= 2 && at(b, 1) != 0x40) || (n >= 3 && at(b, 2) != 0x01) || (n >= 7 && b.at(6) != ETB))
            return Scan::NotAFrame;
        if (n < 8)
            return Scan::Incomplete;
        *length = 8;
        return Scan::Complete;
    case ACK:
        // A 06 that nothing is waiting for is skipped as garbage, so it cannot trigger an EOT.
        if (!m_closeDue)
            return Scan::NotAFrame;
        *length = 1;
        return Scan::Complete;
    default:
        return Scan::NotAFrame;
    }
}

// CCM2 frames from the master:
//   enquiry      "N" (0x20 + station) 05
//   read header  01 S S "01" A A A A C C C C "01" 17 CHECK  (S, A, C nibble characters 0x30..0x3F)
//   EOT          04
SimPlc::Scan SimPlc::scanCcm2(const QByteArray &b, int *length) const
{
    const int n = b.size();
    switch (b.at(0)) {
    case 'N':
        if (n < 3)
            return Scan::Incomplete;
        if (b.at(2) != ENQ)
            return Scan::NotAFrame;
        *length = 3;
        return Scan::Complete;
    case SOH:
        // Each position that has arrived is checked by its index, stopping before index 16, the
        // check byte, which may hold any value and is verified by the handler.
        for (int i = 1; i < qMin(n, 16); ++i) {
            const quint8 c = at(b, i);
            bool ok = false;
            switch (i) {
            case 3: case 13: ok = c == '0'; break;
            case 4: case 14: ok = c == '1'; break;
            case 15: ok = c == ETB; break;
            default: ok = c >= 0x30 && c <= 0x3F; break;
            }
            if (!ok)
                return Scan::NotAFrame;
        }
        if (n < 17)
            return Scan::Incomplete;
        *length = 17;
        return Scan::Complete;
    // Accepted in any state, as a single byte is the whole frame.
    case EOT:
        *length = 1;
        return Scan::Complete;
    default:
        return Scan::NotAFrame;
    }
}

// ---------------------------------------------------------------- answers

void SimPlc::answerEnquiry(quint8 lead, int station, const QByteArray &frame, Pieces *out)
{
    trace(QStringLiteral("rx %1 (enquiry, station %2)").arg(hex(frame)).arg(station));
    // The old session ends before anything else is decided, so an enquiry that is not acknowledged
    // also leaves no station selected.
    m_closeDue = false;
    m_selected = -1;
    if (!serves(station)) {
        trace(QStringLiteral("   station %1 is not served here: no answer").arg(station));
        return;
    }
    const Faults &f = m_options.faults;
    if (f.silentEnquiry) {
        trace(QStringLiteral("   fault: enquiry not answered"));
        return;
    }
    // Only the reply names the wrong station; the one actually asked for is still selected below.
    // For K station 1 the good answer is 4B 21 06, and with this fault 4B 22 06.
    const int named = f.badStation ? (station + 1) & 0xFF : station;
    QByteArray answer;
    answer.append(char(lead)).append(char(0x20 + named)).append(f.refuseEnquiry ? NAK : ACK);
    if (!f.refuseEnquiry)
        m_selected = station;
    QString what = f.refuseEnquiry ? QStringLiteral("enquiry refused") : QStringLiteral("enquiry acknowledged");
    if (f.badStation)
        what += QStringLiteral(", fault: names station %1").arg(named);
    send(out, answer, what);
}

// `answer` is the complete, correct data answer; `checkIndex` the position
// of its block check. Applies the read faults and queues it.
void SimPlc::answerRead(QByteArray answer, int word, int checkIndex, Pieces *out)
{
    const Faults &f = m_options.faults;
    // A negative setting hits every read. Otherwise the word number alone is compared, so for K
    // the same number matches in every area.
    const bool faulty = f.faultAt < 0 || f.faultAt == word;
    m_closeDue = true;
    if (!faulty) {
        send(out, answer, QStringLiteral("data answer"));
        return;
    }
    QStringList notes;
    if (f.silent) {
        trace(QStringLiteral("   fault: read not answered"));
        // No answer went out, so an ACK is not expected and would be skipped as garbage.
        m_closeDue = false;
        return;
    }
    if (f.badEcho)
        notes << QStringLiteral("address echo wrong");
    if (f.badCheck) {
        // Flipping all bits guarantees a wrong check. It has to happen before the length faults,
        // which may cut this position off.
        answer[checkIndex] = char(at(answer, checkIndex) ^ 0xFF);
        notes << QStringLiteral("block check corrupted");
    }
    if (f.longBy > 0) {
        answer.append(QByteArray(f.longBy, '\0'));
        notes << QStringLiteral("%1 extra bytes").arg(f.longBy);
    }
    // Bytes are dropped after the padding was added, so the two faults offset each other: 3 extra
    // and 2 dropped leave one zero byte after the check.
    if (f.shortBy > 0) {
        answer.chop(f.shortBy);
        notes << QStringLiteral("last %1 bytes dropped").arg(f.shortBy);
    }
    const QString what = notes.isEmpty() ? QStringLiteral("data answer")
                                         : QStringLiteral("data answer, fault: %1").arg(notes.join(QStringLiteral(", ")));
    // Dropping at least as many bytes as there are empties the answer. Leaving here also keeps the
    // upper bound of the split below at 1 or more.
    if (answer.isEmpty()) {
        trace(QStringLiteral("   %1: nothing left to send").arg(what));
        return;
    }
    // Zero or negative settings mean one piece, and there are never more pieces than bytes, so no
    // piece is empty.
    const int pieces = qBound(1, f.splitPieces, answer.size());
    if (pieces == 1) {
        send(out, answer, what);
        return;
    }
    int pos = 0;
    for (int i = 0; i < pieces; ++i) {
        // Spread the bytes evenly, the first pieces taking the remainder.
        const int size = answer.size() / pieces + (i < answer.size() % pieces ? 1 : 0);
        // Each later piece carries the same gap, not a running total.
        const int delay = i == 0 ? 0 : f.splitGapMs;
        out->append(Piece{delay, answer.mid(pos, size)});
        trace(QStringLiteral("tx %1 (%2, piece %3 of %4%5)")
                  .arg(hex(answer.mid(pos, size)), what).arg(i + 1).arg(pieces)
                  .arg(i == 0 ? QString() : QStringLiteral(", %1 ms later").arg(delay)));
        pos += size;
    }
}

void SimPlc::handleK(const QByteArray &frame, Pieces *out)
{
    if (frame.at(0) == EOT) {
        answerEnquiry(0x4B, (at(frame, 2) - 0x20) & 0xFF, frame, out);
        return;
    }
    if (frame.at(0) == ACK) {
        trace(QStringLiteral("rx 06 (closing ACK)"));
        m_closeDue = false;
        m_selected = -1;
        if (m_options.silentClose)
            trace(QStringLiteral("   no EOT: silent close"));
        else
            send(out, QByteArray(1, EOT), QStringLiteral("EOT"));
        return;
    }

    const quint8 b3 = at(frame, 3), b4 = at(frame, 4), count = at(frame, 5);
    // The third address byte decides how the fourth is read: F0 10 is word 16 of area F0, while 04
    // 00 is plain word 1024. An area request therefore reaches only words 0 to 255.
    const int area = isKArea(b3) ? b3 : 0;
    const int word = area ? b4 : (b3 << 8) | b4;
    trace(QStringLiteral("rx %1 (read %2 words from %3 word %4)")
              .arg(hex(frame)).arg(count)
              .arg(area ? QStringLiteral("area %1").arg(area, 2, 16, QLatin1Char('0')) : QStringLiteral("plain"))
              .arg(word));
    // The selection survives an answered read, so several reads may follow one enquiry until the
    // closing ACK or a new enquiry.
    if (m_selected < 0) {
        trace(QStringLiteral("   no station selected by an enquiry: no answer"));
        return;
    }
    m_closeDue = false;
    // Covers bytes 1 to 5, without the leading 01 and the 17. Reading 2 words from plain word 1024
    // gives 40 ^ 01 ^ 04 ^ 00 ^ 02 = 47.
    if (xorOf(frame, 1, 6) != at(frame, 7)) {
        // The station is selected and knows the request was meant for it:
        // it refuses the damaged request and waits for the master to retry.
        send(out, QByteArray(1, NAK), QStringLiteral("refused: block check wrong"));
        return;
    }

    // 06, one byte outside the check, three inside, the address echo, the
    // words, ETX and the XOR of everything from offset 2 up to the ETX.
    const Faults &f = m_options.faults;
    // The echo is falsified before the check is computed, so the check still matches and the
    // address is the only thing wrong.
    const bool wrongEcho = f.badEcho && (f.faultAt < 0 || f.faultAt == word);
    QByteArray answer;
    answer.append(ACK).append(char(0x02)).append(char(0x40)).append(char(0x01)).append(char(0x10));
    answer.append(char(b3)).append(char(wrongEcho ? (b4 + 1) & 0xFF : b4));
    answer.append(m_memory->read(area, word, 2 * count));
    // The check is appended first and ETX then slipped in before it, which keeps ETX out of the
    // XOR. One unwritten word 1024 is answered with 06 02 40 01 10 04 00 24 10 03 61.
    answer.append(char(xorOf(answer, 2, answer.size())));
    answer.insert(answer.size() - 1, ETX);
    answerRead(answer, word, answer.size() - 1, out);
}

void SimPlc::handleCcm2(const QByteArray &frame, Pieces *out)
{
    if (frame.at(0) == 'N') {
        answerEnquiry('N', (at(frame, 1) - 0x20) & 0xFF, frame, out);
        return;
    }
    // Ends the session without a reply, whereas the closing ACK of K is normally answered with an
    // EOT.
    if (frame.at(0) == EOT) {
        trace(QStringLiteral("rx 04 (EOT)"));
        m_closeDue = false;
        m_selected = -1;
        return;
    }

    // Each character carries one nibble in its low four bits, most significant first. The scanner
    // has already limited them to 0x30 to 0x3F, so the subtraction stays within 0 to 15.
    auto number = [&](int from, int digits) {
        int v = 0;
        for (int i = from; i < from + digits; ++i)
            v = (v << 4) | (at(frame, i) - 0x30);
        return v;
    };
    const int station = number(1, 2);
    // Characters 30 34 30 31 give 0x0401, which is word 1024; an address of 0 wraps to word 65535.
    const int word = (number(5, 4) - 1) & 0xFFFF; // the header counts words from 1
    const int count = number(9, 4);
    trace(QStringLiteral("rx %1 (read %2 bytes from word %3, station %4)")
              .arg(hex(frame)).arg(count).arg(word).arg(station));
    // With nothing selected the field is -1, which no two-nibble station number can equal, so one
    // test covers both cases.
    if (station != m_selected) {
        trace(QStringLiteral("   station %1 not selected by an enquiry: no answer").arg(station));
        return;
    }
    m_closeDue = false;
    if (xorOf(frame, 1, 15) != at(frame, 16)) {
        send(out, QByteArray(1, NAK), QStringLiteral("refused: checksum wrong"));
        return;
    }

    // 06, one byte, the data bytes, ETX and the XOR of the data bytes.
    const QByteArray data = m_memory->read(0, word, count);
    QByteArray answer;
    // The XOR runs over the data alone, so the two leading bytes and ETX do not affect it.
    answer.append(ACK).append(char(0x02)).append(data).append(ETX).append(char(xorOf(data, 0, data.size())));
    answerRead(answer, word, answer.size() - 1, out);
}

} // namespace zevasim
