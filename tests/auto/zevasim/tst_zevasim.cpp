// The PLC simulator: frames in -> frames out for both protocols, faults, the
// memory file and its typed encodings (checked against a decoder written here
// from the driver's rules), the output timing, and the real program over TCP
// and over a pseudo-terminal.

#include "memoryimage.h"
#include "simplc.h"
#include "simtransport.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <QtTest>

#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

using namespace zevasim;

// Runs Qt Test cases that play the master against the simulated PLC. Helpers build request and
// answer frames for K and CCM2 byte by byte, and a second, independent decoder turns memory bytes
// back into values. Both are compared with what SimPlc, MemoryImage, OutputSchedule and SimLink
// produce in this process, and then with SimThread and the separate program reached through a
// socket or a pty. A read follows one order throughout: enquiry first, then the request, then the
// closing byte. The metatype declarations let Protocol, Faults and Options travel as columns of
// the test tables.
Q_DECLARE_METATYPE(zevasim::Protocol)
Q_DECLARE_METATYPE(zevasim::Faults)
Q_DECLARE_METATYPE(zevasim::Options)

namespace {

QByteArray hex(const char *text) { return QByteArray::fromHex(text); }

// The range is half open: the byte at `to` is left out. Callers rely on this to keep the start
// byte and the end marker out of a check byte.
quint8 xorOf(const QByteArray &b, int from, int to)
{
    quint8 x = 0;
    for (int i = from; i < to; ++i)
        x ^= quint8(b.at(i));
    return x;
}

// ---- master-side frames, built from the wire format

QByteArray kEnquiry(int station) { return QByteArray("\x04\x4b", 2) + char(0x20 + station) + '\x05'; }

// The block check covers bytes 1 to 5, so neither the leading 01 nor the closing 17 counts. For
// area e0, word 0, one word: 40 ^ 01 ^ e0 ^ 00 ^ 01 = a0, the value written out by hand in the
// "known answer to I0" row.
QByteArray kRead(quint8 b3, quint8 b4, quint8 count)
{
    QByteArray r("\x01\x40\x01", 3);
    r.append(char(b3)).append(char(b4)).append(char(count)).append('\x17');
    r.append(char(xorOf(r, 1, 6)));
    return r;
}

// The answer repeats the two address bytes of the request before the data. With 4 data bytes it is
// 5 + 2 + 4 + 2 = 13 bytes long, and the data starts at offset 7.
QByteArray kAnswer(quint8 b3, quint8 b4, const QByteArray &data)
{
    QByteArray a = hex("0602400110");
    a.append(char(b3)).append(char(b4)).append(data);
    // Taken before 03 is appended, so the end marker stays outside the check, and started at index
    // 2 to skip 06 02. For two zero bytes at e0 00: 40 ^ 01 ^ 10 ^ e0 = b1.
    const quint8 bcc = xorOf(a, 2, a.size());
    return a.append('\x03').append(char(bcc));
}

QByteArray ccmEnquiry(int station) { return QByteArray("N") + char(0x20 + station) + '\x05'; }

// Each hex digit becomes 0x30 plus its value, most significant first. Digits above 9 therefore
// become 3a to 3f and not the letters A to F: 0x0A3F is sent as 30 3a 33 3f.
QByteArray nibbles(int value, int digits)
{
    QByteArray s;
    for (int i = digits - 1; i >= 0; --i)
        s.append(char(0x30 + ((value >> (4 * i)) & 15)));
    return s;
}

// The header is 17 bytes long. The word address is sent plus one, so word 1024 (0x0400) travels as
// 0401, and `count` is in bytes, unlike the word count of kRead.
QByteArray ccmHeader(int station, int word, int count)
{
    QByteArray h(1, '\x01');
    h += nibbles(station, 2) + "01" + nibbles(word + 1, 4) + nibbles(count, 4) + "01" + '\x17';
    // Covers bytes 1 to 14, the digits between 01 and 17. For station 1, word 1024, 4 bytes the
    // low digits give 1 ^ 1 ^ 4 ^ 1 ^ 4 ^ 1 = 0 and the fourteen 0x30 parts cancel out, so the
    // check is 00.
    return h.append(char(xorOf(h, 1, 15)));
}

// The check covers the data alone and no address is echoed. With no data it is 00, and 4 data
// bytes make an 8-byte answer with the data at offset 2.
QByteArray ccmAnswer(const QByteArray &data)
{
    return hex("0602") + data + '\x03' + char(xorOf(data, 0, data.size()));
}

// The unwritten memory: each word its own number modulo 10000 in BCD, low pair first.
QByteArray defaultBytes(int word, int count)
{
    // `count` is in bytes, so an odd count ends on the low pair of a word. Word 1024 gives 24 10.
    // The mask makes the word number wrap after 65535, whose own value is 5535, stored as 35 55.
    QByteArray b;
    for (int i = 0; i < count; ++i) {
        const int n = ((word + i / 2) & 0xFFFF) % 10000;
        const int pair = i % 2 == 0 ? n % 100 : n / 100;
        b.append(char((pair / 10) * 16 + pair % 10));
    }
    return b;
}

// ---- the driver's reading of a byte image, written from its rules

QByteArray driverConversion(const QByteArray &raw)
{
    QByteArray out;
    for (char c : raw)
        out.append(char(((quint8(c) >> 4) & 15) * 10 + (quint8(c) & 15)));
    return out;
}

// Works on converted bytes, not raw ones, and returns each value as text so that a failed
// comparison shows it. `startBit` matters for bool only, and an unknown type yields an empty list.
QStringList driverDecode(const QString &type, const QByteArray &raw, int count, int startBit = 0)
{
    const QByteArray img = driverConversion(raw);
    // Bytes past the end of the image read as 0, so a short image gives wrong values that the
    // comparison catches, not an access out of range.
    auto b = [&](int i) -> quint64 { return i < img.size() ? quint8(img.at(i)) : 0; };
    QStringList out;
    for (int i = 0; i < count; ++i) {
        if (type == QLatin1String("bool")) {
            // Bits are numbered across bytes from the lowest bit of the first converted byte: with
            // startBit 2, the seventh value is bit 8, the lowest bit of the second byte.
            const int k = startBit + i;
            out << QString::number((b(k / 8) >> (k % 8)) & 1);
        } else if (type == QLatin1String("int8") || type == QLatin1String("uint8")) {
            out << QString::number(b(i));
        } else if (type == QLatin1String("int16")) {
            // Low pair first: 24 10 gives 10 * 100 + 24 = 1024. The largest possible result is 165
            // * 100 + 165 = 16665, so the conversion to qint16 never yields a negative number.
            out << QString::number(qint16(quint16(b(2 * i + 1) * 100 + b(2 * i))));
        } else if (type == QLatin1String("uint16")) {
            out << QString::number(quint16(b(2 * i + 1) * 100 + b(2 * i)));
        } else if (type == QLatin1String("int32") || type == QLatin1String("uint32")) {
            const int o = 4 * i;
            // Four pairs of decimal digits, lowest first: 12345678 is stored as 78 56 34 12.
            const quint32 v = quint32(b(o + 3) * 1000000 + b(o + 2) * 10000 + b(o + 1) * 100 + b(o));
            out << (type == QLatin1String("int32") ? QString::number(qint32(v)) : QString::number(v));
        } else if (type == QLatin1String("float")) {
            const int o = 4 * i;
            // Here the converted bytes are the IEEE bit pattern, the high 16-bit half first and
            // the low byte first within each half. For 1.0, 0x3f800000, the converted bytes are
            // 128, 63, 0, 0.
            const quint32 p = quint32(b(o + 1) << 24 | b(o) << 16 | b(o + 3) << 8 | b(o + 2));
            float f = 0;
            std::memcpy(&f, &p, sizeof f);
            out << QString::number(double(f), 'g', 9);
        } else if (type == QLatin1String("int64") || type == QLatin1String("uint64")) {
            quint64 p = 0;
            for (int k = 0; k < 8; ++k)
                p |= b(8 * i + k) << (8 * k);
            out << (type == QLatin1String("int64") ? QString::number(qint64(p)) : QString::number(p));
        } else if (type == QLatin1String("double")) {
            quint64 p = 0;
            for (int k = 0; k < 4; ++k) {
                const int o = 16 * i + 4 * k;
                // A double takes 16 bytes, four for each 16-bit part, with the lowest part first.
                // Every pattern byte is split over two converted bytes: 0xf8 is 16 * 15 + 8. Both
                // halves stay at 15 or below, so the limit of 165 does not restrict doubles.
                const quint64 high = (16 * b(o) + b(o + 1)) % 256, low = (16 * b(o + 2) + b(o + 3)) % 256;
                p |= (high << 8 | low) << (16 * k);
            }
            double d = 0;
            std::memcpy(&d, &p, sizeof d);
            out << QString::number(d, 'g', 17);
        }
    }
    return out;
}

// Bytes used by one value. An unlisted type such as bool gives 0, so a caller has to size bool
// reads itself.
int widthOf(const QString &type)
{
    static const QHash<QString, int> widths = {
        {"int8", 1}, {"uint8", 1}, {"int16", 2}, {"uint16", 2}, {"int32", 4}, {"uint32", 4},
        {"float", 4}, {"int64", 8}, {"uint64", 8}, {"double", 16}};
    return widths.value(type);
}

// Feeds `rx` to the PLC whole, byte by byte, and in uneven pieces; every way
// must give the same answers.
QByteArray feedEveryWay(Protocol protocol, const Options &options, const QByteArray &rx)
{
    QByteArray results[3];
    {
        SimPlc plc(protocol, options);
        results[0] = SimPlc::joined(plc.feed(rx));
    }
    {
        SimPlc plc(protocol, options);
        for (char c : rx)
            results[1] += SimPlc::joined(plc.feed(QByteArray(1, c)));
    }
    {
        SimPlc plc(protocol, options);
        // The pieces are 1, 3, 5, 2, 4, 6 bytes long, and then 3, 5, 2, 4, 6 again. `pos` advances
        // by the old step before the new one is worked out, so no byte is skipped or sent twice.
        for (int pos = 0, step = 1; pos < rx.size(); pos += step, step = step % 5 + 2)
            results[2] += SimPlc::joined(plc.feed(rx.mid(pos, step)));
    }
    if (results[1] != results[0] || results[2] != results[0])
        qWarning() << "answers depend on how the input was cut:" << results[0].toHex() << results[1].toHex()
                   << results[2].toHex();
    return results[1] == results[0] && results[2] == results[0] ? results[0] : QByteArray("mismatch");
}

// Replaces the default station list, under which the tests expect station 1 to answer and station
// 2 to stay silent.
Options stations(std::initializer_list<int> list)
{
    Options o;
    o.stations = list;
    return o;
}

} // namespace

// Qt Test calls the private slots in the order declared. A slot whose name ends in _data fills the
// table for the slot of the same name, which then runs once for each row. The order goes from
// frames in memory up to the separate program, so a failure near the top often explains the ones
// below it.
class TestZevaSim : public QObject
{
    Q_OBJECT

private slots:
    void kExchange_data();
    void kExchange();
    void ccm2Exchange_data();
    void ccm2Exchange();
    void noiseNeverBreaksTheLink_data();
    void noiseNeverBreaksTheLink();

    void faults_data();
    void faults();
    void faultAtLimitsReadFaults_data();
    void faultAtLimitsReadFaults();
    void splitPieces();

    void defaultImage();
    void addresses_data();
    void addresses();
    void typedRoundTrip_data();
    void typedRoundTrip();
    void boolKeepsOtherBits();
    void memoryErrors_data();
    void memoryErrors();

    void outputSchedule();
    void quietLineDropsUnfinishedFrame();

    void simThread_data();
    void simThread();
    void programRejectsBadOptions_data();
    void programRejectsBadOptions();
    void programOverTcp_data();
    void programOverTcp();
    void programOverPty_data();
    void programOverPty();
};

// ---------------------------------------------------------------- frames

void TestZevaSim::kExchange_data()
{
    // `rx` is what the master sends in one run and `tx` is all that the PLC may answer to it. An
    // empty `tx` means that silence is required.
    QTest::addColumn<Options>("options");
    QTest::addColumn<QByteArray>("rx");
    QTest::addColumn<QByteArray>("tx");

    const Options one;
    const QByteArray enq = kEnquiry(1), ack = hex("4b2106");
    QTest::newRow("enquiry") << one << enq << ack;
    QTest::newRow("enquiry for another station") << one << kEnquiry(2) << QByteArray();
    // Station 224 wraps to the byte 00, both in the enquiry and in the answer. Station 3 is not on
    // the list and must leave no trace between the two replies.
    QTest::newRow("several stations") << stations({1, 2, 224}) << kEnquiry(2) + kEnquiry(3) + hex("044b0005")
                                      << hex("4b2206") + hex("4b0006");
    QTest::newRow("whole read, plain word 1024")
        << one << enq + kRead(0x04, 0x00, 2) + hex("06")
        << ack + kAnswer(0x04, 0x00, hex("24102510")) + hex("04");
    QTest::newRow("known answer to I0")
        << one << enq + hex("014001e0000117a0") << ack + hex("0602400110e000000003" "b1");
    // In a lettered area the first address byte is the area code and only the second is the word,
    // here 0x40 = 64. In plain memory both bytes together form the word number.
    QTest::newRow("area M word 64") << one << enq + kRead(0xF0, 0x40, 1) << ack + kAnswer(0xF0, 0x40, hex("6400"));
    QTest::newRow("word 65535 wraps") << one << enq + kRead(0xFF, 0xFF, 2)
                                      << ack + kAnswer(0xFF, 0xFF, defaultBytes(0xFFFF, 2) + defaultBytes(0, 2));
    QTest::newRow("zero words") << one << enq + kRead(0x00, 0x10, 0) << ack + kAnswer(0x00, 0x10, QByteArray());
    QTest::newRow("read without enquiry") << one << kRead(0x04, 0x00, 1) << QByteArray();
    // An enquiry for another station ends the selection of station 1, so the read after it belongs
    // to nobody here and gets no answer.
    QTest::newRow("read after another station's enquiry") << one << enq + kEnquiry(5) + kRead(0x04, 0x00, 1)
                                                          << ack;
    // The correct check is a0. A complete request with a wrong check is answered with 15, while
    // the next row, where 18 stands in the place of 17, is not taken as a request and gets nothing
    // at all.
    QTest::newRow("bad block check refused") << one << enq + hex("014001e0000117a1") << ack + hex("15");
    QTest::newRow("no ETB: not a request") << one << enq + hex("014001e0000118a0") << ack;
    QTest::newRow("closing ACK without a read") << one << enq + hex("06") << ack;
    // The closing 06 is answered with 04 and also ends the selection. The second read, valid in
    // itself, needs a new enquiry.
    QTest::newRow("session ends with the closing ACK")
        << one << enq + kRead(0x04, 0x00, 1) + hex("06") + kRead(0x04, 0x00, 1)
        << ack + kAnswer(0x04, 0x00, hex("2410")) + hex("04");
    // The garbage contains 01, 04 and 4b, the bytes that frames start with, and a false start 01
    // 40 right before a real request. The receiver has to find the true start again without losing
    // bytes.
    QTest::newRow("garbage around frames")
        << one << hex("ff0104004b") + enq + hex("0140") + kRead(0x04, 0x01, 1) + hex("55")
        << ack + kAnswer(0x04, 0x01, hex("2510"));
    Options silentClose;
    silentClose.silentClose = true;
    QTest::newRow("silent close") << silentClose << enq + kRead(0x04, 0x00, 1) + hex("06")
                                  << ack + kAnswer(0x04, 0x00, hex("2410"));
}

void TestZevaSim::kExchange()
{
    QFETCH(Options, options);
    QFETCH(QByteArray, rx);
    QFETCH(QByteArray, tx);
    QCOMPARE(feedEveryWay(Protocol::K, options, rx).toHex(' '), tx.toHex(' '));
}

void TestZevaSim::ccm2Exchange_data()
{
    QTest::addColumn<Options>("options");
    QTest::addColumn<QByteArray>("rx");
    QTest::addColumn<QByteArray>("tx");

    const Options one;
    const QByteArray enq = ccmEnquiry(1), ack = hex("4e2106");
    QTest::newRow("enquiry") << one << enq << ack;
    QTest::newRow("enquiry for another station") << one << ccmEnquiry(3) << QByteArray();
    QTest::newRow("known header, V2000, 4 bytes")
        << one << enq + hex("0130313031303430313030303430311700") + hex("04")
        << ack + hex("06022410251003" "01"); // block check 01 = 24 ^ 10 ^ 25 ^ 10
    // The count is in bytes, so a read may stop in the middle of a word: 24 10 is word 1024 and 25
    // is the low pair of word 1025.
    QTest::newRow("odd byte count") << one << enq + ccmHeader(1, 1024, 3) << ack + ccmAnswer(hex("241025"));
    QTest::newRow("zero bytes") << one << enq + ccmHeader(1, 7, 0) << ack + hex("06020300");
    QTest::newRow("address with nibbles above 9") << one << enq + ccmHeader(1, 0x0A3E, 2)
                                                  << ack + ccmAnswer(defaultBytes(0x0A3E, 2));
    // 0x20 + 31 = 0x3f in the enquiry, while the header carries the same station as the two digits
    // 31 3f.
    QTest::newRow("station 31") << stations({31}) << ccmEnquiry(31) + ccmHeader(31, 5, 2)
                                << hex("4e3f06") + ccmAnswer(hex("0500"));
    QTest::newRow("header without enquiry") << one << ccmHeader(1, 5, 2) << QByteArray();
    // Station 2 exists here, but the enquiry selected station 1. A header must name the selected
    // station, or it is left unanswered.
    QTest::newRow("header for a station not selected")
        << stations({1, 2}) << enq + ccmHeader(2, 5, 2) << ack;
    QTest::newRow("bad checksum refused") << one << enq + ccmHeader(1, 5, 2).chopped(1) + 'x' << ack + hex("15");
    QTest::newRow("session ends with EOT") << one << enq + ccmHeader(1, 5, 2) + hex("04") + ccmHeader(1, 5, 2)
                                           << ack + ccmAnswer(hex("0500"));
    QByteArray broken = ccmHeader(1, 5, 2);
    // Index 13 is the first digit of the fixed "01" before 17. The check byte is not updated, so
    // it is wrong as well. Silence and not 15 is expected, which means that the shape of the
    // header is judged before its checksum.
    broken[13] = '2';
    QTest::newRow("malformed header ignored") << one << enq + broken << ack;
    // The cut header leaves the receiver in the middle of a frame when the enquiry arrives. The
    // enquiry must still be seen, and not counted as the missing header bytes.
    QTest::newRow("garbage and a cut header before frames")
        << one << hex("0006ff4e") + ccmHeader(1, 5, 2).left(9) + enq + hex("17") + ccmHeader(1, 64, 2)
        << ack + ccmAnswer(hex("6400"));
}

void TestZevaSim::ccm2Exchange()
{
    QFETCH(Options, options);
    QFETCH(QByteArray, rx);
    QFETCH(QByteArray, tx);
    QCOMPARE(feedEveryWay(Protocol::Ccm2, options, rx).toHex(' '), tx.toHex(' '));
}

void TestZevaSim::noiseNeverBreaksTheLink_data()
{
    QTest::addColumn<Protocol>("protocol");
    QTest::newRow("k") << Protocol::K;
    QTest::newRow("ccm2") << Protocol::Ccm2;
}

void TestZevaSim::noiseNeverBreaksTheLink()
{
    QFETCH(Protocol, protocol);
    // A fixed seed gives the same noise on every run, so a failure can be repeated.
    QRandomGenerator random(20240611);
    SimPlc plc(protocol, stations({0, 1, 2, 0x4b}));
    // Mostly the protocol's own bytes, so that frame starts are frequent.
    static const QByteArray alphabet = QByteArrayLiteral("\x01\x03\x04\x05\x06\x17\x40\x4b\x4e\x21\x30\x31\x3f\xe0\xf0\xff");
    for (int round = 0; round < 2000; ++round) {
        QByteArray chunk(int(random.bounded(1, 40)), '\0');
        // About a third of the bytes are fully random and the others come from the alphabet. The
        // chunks are 1 to 39 bytes long, so frames are also cut at arbitrary places.
        for (char &c : chunk)
            c = random.bounded(3) == 0 ? char(random.bounded(256)) : alphabet.at(random.bounded(alphabet.size()));
        plc.feed(chunk);
    }
    // The noise may end inside a frame, and the enquiry below would then be taken as its
    // remainder. Dropping the partial frame stands in for the silence on a real line, which
    // SimLink detects with its quiet time.
    plc.dropPartial();
    const QByteArray rx = protocol == Protocol::K ? kEnquiry(1) + kRead(0x04, 0x00, 1) : ccmEnquiry(1) + ccmHeader(1, 1024, 2);
    const QByteArray tx = protocol == Protocol::K ? hex("4b2106") + kAnswer(0x04, 0x00, hex("2410"))
                                                  : hex("4e2106") + ccmAnswer(hex("2410"));
    QCOMPARE(SimPlc::joined(plc.feed(rx)).toHex(' '), tx.toHex(' '));
}

// ---------------------------------------------------------------- faults

void TestZevaSim::faults_data()
{
    QTest::addColumn<Protocol>("protocol");
    QTest::addColumn<Faults>("faults");
    QTest::addColumn<QByteArray>("enquiryAnswer");
    QTest::addColumn<QByteArray>("readAnswer");

    // Each case: an enquiry for station 1, then a read of 2 words at word 1024.
    const QByteArray kData = kAnswer(0x04, 0x00, hex("24102510"));
    const QByteArray cData = ccmAnswer(hex("24102510"));
    // `f` is reused for all the rows, so it is set back to the defaults before each new fault.
    // Otherwise a row would carry the faults of the rows above it.
    Faults f;
    QTest::newRow("k clean") << Protocol::K << f << hex("4b2106") << kData;
    QTest::newRow("ccm2 clean") << Protocol::Ccm2 << f << hex("4e2106") << cData;

    f = Faults();
    f.refuseEnquiry = true;
    // The refusal keeps the station byte and ends in 15 in place of 06. No session is opened, so
    // the read that follows goes unanswered.
    QTest::newRow("k refuse-enquiry") << Protocol::K << f << hex("4b2115") << QByteArray();
    QTest::newRow("ccm2 refuse-enquiry") << Protocol::Ccm2 << f << hex("4e2115") << QByteArray();
    f = Faults();
    f.silentEnquiry = true;
    QTest::newRow("k silent-enquiry") << Protocol::K << f << QByteArray() << QByteArray();
    QTest::newRow("ccm2 silent-enquiry") << Protocol::Ccm2 << f << QByteArray() << QByteArray();
    f = Faults();
    f.badStation = true;
    // Only the station byte of the enquiry answer is wrong, 22 for 21. The session opens all the
    // same and the read is answered normally.
    QTest::newRow("ccm2 bad-station") << Protocol::Ccm2 << f << hex("4e2206") << cData;
    QTest::newRow("k bad-station") << Protocol::K << f << hex("4b2206") << kData;
    f = Faults();
    f.silent = true;
    QTest::newRow("k silent") << Protocol::K << f << hex("4b2106") << QByteArray();
    QTest::newRow("ccm2 silent") << Protocol::Ccm2 << f << hex("4e2106") << QByteArray();
    f = Faults();
    f.badCheck = true;
    // All bits of the check byte are inverted, so it can never match by chance, whatever the data.
    QTest::newRow("k bad-check") << Protocol::K << f << hex("4b2106") << kData.chopped(1) + char(kData.back() ^ 0xFF);
    QTest::newRow("ccm2 bad-check") << Protocol::Ccm2 << f << hex("4e2106") << cData.chopped(1) + char(cData.back() ^ 0xFF);
    f = Faults();
    f.badEcho = true;
    // The check is computed over the wrong address, so the frame is consistent in itself. A master
    // notices the fault only by comparing the echoed address with the one it asked for.
    QTest::newRow("k bad-echo") << Protocol::K << f << hex("4b2106") << kAnswer(0x04, 0x01, hex("24102510"));
    f = Faults();
    f.shortBy = 2;
    QTest::newRow("k short") << Protocol::K << f << hex("4b2106") << kData.chopped(2);
    QTest::newRow("ccm2 short") << Protocol::Ccm2 << f << hex("4e2106") << cData.chopped(2);
    // Cutting 100 bytes from an answer of 13 must leave an empty answer, not a negative length.
    f.shortBy = 100;
    QTest::newRow("k short beyond the answer") << Protocol::K << f << hex("4b2106") << QByteArray();
    f = Faults();
    f.longBy = 3;
    QTest::newRow("k long") << Protocol::K << f << hex("4b2106") << kData + QByteArray(3, '\0');
    QTest::newRow("ccm2 long") << Protocol::Ccm2 << f << hex("4e2106") << cData + QByteArray(3, '\0');
    f = Faults();
    f.splitPieces = 4;
    f.splitGapMs = 5;
    // Joining the pieces discards their delays, so this row proves only that no byte is lost or
    // moved. The sizes and gaps are checked in splitPieces().
    QTest::newRow("k split keeps the bytes") << Protocol::K << f << hex("4b2106") << kData;
}

void TestZevaSim::faults()
{
    QFETCH(Protocol, protocol);
    QFETCH(Faults, faults);
    QFETCH(QByteArray, enquiryAnswer);
    QFETCH(QByteArray, readAnswer);

    Options options;
    options.faults = faults;
    SimPlc plc(protocol, options);
    const bool k = protocol == Protocol::K;
    QCOMPARE(SimPlc::joined(plc.feed(k ? kEnquiry(1) : ccmEnquiry(1))).toHex(' '), enquiryAnswer.toHex(' '));
    // Both requests cover the same two words: K counts 2 words, CCM2 counts 4 bytes.
    QCOMPARE(SimPlc::joined(plc.feed(k ? kRead(0x04, 0x00, 2) : ccmHeader(1, 1024, 4))).toHex(' '),
             readAnswer.toHex(' '));
    // Whatever went wrong, the next enquiry starts afresh.
    if (!faults.refuseEnquiry && !faults.silentEnquiry && !faults.badStation)
        QCOMPARE(SimPlc::joined(plc.feed(k ? kEnquiry(1) : ccmEnquiry(1))).toHex(), QByteArray(k ? "4b2106" : "4e2106"));
}

void TestZevaSim::faultAtLimitsReadFaults_data()
{
    QTest::addColumn<Protocol>("protocol");
    QTest::newRow("k") << Protocol::K;
    QTest::newRow("ccm2") << Protocol::Ccm2;
}

void TestZevaSim::faultAtLimitsReadFaults()
{
    QFETCH(Protocol, protocol);
    Options options;
    options.faults.badCheck = true;
    options.faults.longBy = 1;
    options.faults.faultAt = 64;
    SimPlc plc(protocol, options);
    const bool k = protocol == Protocol::K;
    auto read = [&](int word) {
        // K: M100 is word 64 of area M; R101 is plain word 65.
        const QByteArray enq = k ? kEnquiry(1) : ccmEnquiry(1);
        const QByteArray req = k ? (word == 64 ? kRead(0xF0, 0x40, 1) : kRead(0x00, quint8(word), 1))
                                 : ccmHeader(1, word, 2);
        // Skips the 3-byte answer to the enquiry, so that only the read answer is compared.
        return SimPlc::joined(plc.feed(enq + req)).mid(3);
    };
    const QByteArray clean65 = k ? kAnswer(0x00, 65, hex("6500")) : ccmAnswer(hex("6500"));
    const QByteArray clean64 = k ? kAnswer(0xF0, 0x40, hex("6400")) : ccmAnswer(hex("6400"));
    QCOMPARE(read(65).toHex(' '), clean65.toHex(' '));
    // Both faults apply together: the check byte is inverted and one extra 00 follows it. The
    // clean reads of word 65 before and after show that the fault depends on the address and does
    // not stick to the session.
    QCOMPARE(read(64).toHex(' '), (clean64.chopped(1) + char(clean64.back() ^ 0xFF) + '\0').toHex(' '));
    QCOMPARE(read(65).toHex(' '), clean65.toHex(' '));
}

void TestZevaSim::splitPieces()
{
    Options options;
    options.faults.splitPieces = 3;
    options.faults.splitGapMs = 20;
    SimPlc plc(Protocol::K, options);
    plc.feed(kEnquiry(1));
    const Pieces pieces = plc.feed(kRead(0x04, 0x00, 2)); // 13 bytes
    const QByteArray whole = kAnswer(0x04, 0x00, hex("24102510"));
    // 13 bytes in 3 pieces make 5 + 4 + 4, with the remainder going to the first piece. Both later
    // pieces carry the gap of 20 ms itself, not a running total of 20 and 40.
    QCOMPARE(pieces, (Pieces{{0, whole.left(5)}, {20, whole.mid(5, 4)}, {20, whole.mid(9)}}));
    // The closing EOT is never split.
    QCOMPARE(plc.feed(hex("06")), (Pieces{{0, hex("04")}}));
}

// ---------------------------------------------------------------- memory

void TestZevaSim::defaultImage()
{
    const MemoryImage memory;
    // The words above 9999 check the modulo: 10000 must read as 0, 12345 as 2345 and 65535 as
    // 5535.
    for (int word : {0, 7, 64, 1024, 9999, 10000, 12345, 65535})
        QCOMPARE(driverDecode("int16", memory.read(0, word, 2), 1), QStringList{QString::number(word % 10000)});
    // Lettered K areas and the flat space alike; several words in a row.
    QCOMPARE(driverDecode("int16", memory.read(0xF0, 255, 6), 3), (QStringList{"255", "256", "257"}));
}

void TestZevaSim::addresses_data()
{
    QTest::addColumn<Protocol>("protocol");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("area");
    QTest::addColumn<int>("word");
    QTest::addColumn<int>("bit"); // -1: the text is refused

    // Word numbers are octal: 2000 is 2 * 512 = 1024, and 177777 is 65535, the last word.
    QTest::newRow("k R2000") << Protocol::K << "R2000" << 0 << 1024 << 0;
    QTest::newRow("k V2000") << Protocol::K << "V2000" << 0 << 1024 << 0;
    QTest::newRow("k M100.7") << Protocol::K << "M100.7" << 0xF0 << 64 << 7;
    QTest::newRow("k sp20") << Protocol::K << "sp20" << 0xFE << 16 << 0;
    QTest::newRow("k S5") << Protocol::K << "S5" << 0xF8 << 5 << 0;
    QTest::newRow("k I0") << Protocol::K << "I0" << 0xE0 << 0 << 0;
    QTest::newRow("k T37") << Protocol::K << "T37" << 0xFC << 31 << 0;
    QTest::newRow("k C10") << Protocol::K << "c10" << 0xFD << 8 << 0;
    QTest::newRow("k Q17") << Protocol::K << "Q17" << 0xE8 << 15 << 0;
    QTest::newRow("k R177777") << Protocol::K << "R177777" << 0 << 65535 << 0;
    // For CCM2 the letters do not choose an area: C10 is word 8 of area 0, where K would place it
    // in area 0xFD.
    QTest::newRow("ccm2 C10 is the flat space") << Protocol::Ccm2 << "C10" << 0 << 8 << 0;
    QTest::newRow("ccm2 SP7") << Protocol::Ccm2 << "SP7" << 0 << 7 << 0;
    QTest::newRow("no letter") << Protocol::K << "2000" << 0 << 0 << -1;
    QTest::newRow("unknown pair") << Protocol::K << "XY10" << 0 << 0 << -1;
    QTest::newRow("not octal") << Protocol::K << "R208" << 0 << 0 << -1;
    QTest::newRow("past 177777") << Protocol::K << "R200000" << 0 << 0 << -1;
    QTest::newRow("two points") << Protocol::K << "M1.2.3" << 0 << 0 << -1;
}

void TestZevaSim::addresses()
{
    QFETCH(Protocol, protocol);
    QFETCH(QString, text);
    QFETCH(int, area);
    QFETCH(int, word);
    QFETCH(int, bit);
    Address a;
    QString error;
    // The expected bit doubles as the expected result: -1 means that parsing must fail, and the
    // message must then quote the refused text.
    QCOMPARE(parseAddress(text, protocol, &a, &error), bit >= 0);
    if (bit < 0) {
        QVERIFY(error.contains(text));
        return;
    }
    QCOMPARE(a.area, area);
    QCOMPARE(a.word, word);
    QCOMPARE(a.bit, bit);
}

void TestZevaSim::typedRoundTrip_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QStringList>("values"); // as the driver's decoder prints them back

    // Nine values, so that the run goes past the eight bits of one byte.
    QTest::newRow("bool") << "bool" << QStringList{"1", "0", "1", "1", "0", "0", "0", "0", "1"};
    QTest::newRow("int8") << "int8" << QStringList{"0", "42", "99"};
    QTest::newRow("uint8") << "uint8" << QStringList{"7", "99"};
    // The narrow integers hold two decimal digits in each byte, so 9999 is the largest int16 and
    // 99 the largest int8.
    QTest::newRow("int16") << "int16" << QStringList{"1234", "0", "9999", "5"};
    QTest::newRow("uint16") << "uint16" << QStringList{"9999", "100"};
    QTest::newRow("int32") << "int32" << QStringList{"12345678", "0", "99999999"};
    QTest::newRow("uint32") << "uint32" << QStringList{"99999999", "1"};
    // The values are chosen so that no byte of the pattern exceeds 165. 0.001 is 0x3a83126f, whose
    // bytes are 58, 131, 18 and 111. The texts must match the decoder's 9 significant digits
    // exactly, hence 0.00100000005.
    QTest::newRow("float") << "float" << QStringList{"1", "0.5", "3", "0.00100000005", "0"};
    QTest::newRow("int64") << "int64" << QStringList{"1", "72623859790382856", "-9223372036854775807"};
    QTest::newRow("uint64") << "uint64" << QStringList{"0", "9223372036854775809"};
    QTest::newRow("double") << "double" << QStringList{"1", "3.1415899999999999", "-2.5", "1.0000000000000001e+300", "0.125"};
}

void TestZevaSim::typedRoundTrip()
{
    QFETCH(QString, type);
    QFETCH(QStringList, values);
    for (Protocol protocol : {Protocol::K, Protocol::Ccm2}) {
        for (const char *address : {"R2000", "M377.2"}) {
            // The address with a bit number is used for bool only, because a word type with a bit
            // number is refused.
            if (type != QLatin1String("bool") && QByteArray(address).contains('.'))
                continue;
            MemoryImage memory;
            QString error;
            const QString line = QStringLiteral("# typed values\n%1 = %2 %3\n").arg(address, type, values.join(", "));
            QVERIFY2(loadMemoryText(line, protocol, &memory, &error), qPrintable(error));
            Address a;
            QVERIFY(parseAddress(address, protocol, &a, &error));
            // Four bytes cover every bool case: starting at bit 2, nine values end at bit 10,
            // which is in the second byte.
            const int bytes = type == QLatin1String("bool") ? 4 : widthOf(type) * values.size();
            QCOMPARE(driverDecode(type, memory.read(a.area, a.word, bytes), values.size(), a.bit), values);
        }
    }
}

void TestZevaSim::boolKeepsOtherBits()
{
    // Word 1024 holds 24 10 (converted: 24 and 10). Only the named bits
    // change: bit 0 set and bit 3 cleared make 17; bits 10 and 11 cleared
    // make 2 of the 10.
    MemoryImage memory;
    QString error;
    // The lines apply in order, each on top of the result of those before. An address without a
    // bit number starts at bit 0, and bit numbers run over the whole word, so bit 10 is bit 2 of
    // its second byte.
    QVERIFY2(loadMemoryText("R2000 = bool 1\nR2000.3 = bool 0\nR2000.10 = bool 0, 0", Protocol::K, &memory, &error),
             qPrintable(error));
    QCOMPARE(memory.read(0, 1024, 2).toHex(), QByteArray("1702"));
    // The next word must still hold its default, since the last bit written belongs to word 1024.
    QCOMPARE(memory.read(0, 1025, 2), defaultBytes(1025, 2));
}

void TestZevaSim::memoryErrors_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("error"); // start of the message

    QTest::newRow("negative int16") << "# first\nR0 = int16 -1" << "line 2: int16 -1 is not representable";
    QTest::newRow("int16 past 9999") << "R0 = int16 10000" << "line 1: int16 10000 is not representable";
    QTest::newRow("uint8 past 99") << "R0 = uint8 100" << "line 1: uint8 100 is not representable";
    QTest::newRow("int32 not a number") << "R0 = int32 12x" << "line 1: '12x' is not a decimal integer";
    // 3.14 is the pattern 0x4048f5c3. Its byte f5 is 245, more than the 165 that two nibbles can
    // give after the driver's conversion.
    QTest::newRow("float byte above 165") << "\n\nR0 = float 3.14" << "line 3: float 3.14 is not representable";
    // All eight bytes of -1 are ff, 255, and cannot be expressed. Being negative is not the
    // reason: -9223372036854775807 has only the bytes 80 and 01 besides zeros and is accepted in
    // typedRoundTrip_data().
    QTest::newRow("int64 -1") << "R0 = int64 -1" << "line 1: int64 -1 is not representable";
    QTest::newRow("bool 2") << "R0 = bool 2" << "line 1: '2' is not a bool";
    // R143 is word 99, whose first byte converts to 99. Setting bit 7 adds 128 and gives 227, past
    // 165. Whether a bool can be written thus depends on the bits already there.
    QTest::newRow("bool past 165") << "R143.7 = bool 1" << "line 1: bool 1 at bit 7 is not representable";
    QTest::newRow("unknown type") << "R0 = int12 5" << "line 1: unknown type 'int12'";
    QTest::newRow("no equals sign") << "R0 int16 5" << "line 1: expected ADDRESS = TYPE";
    QTest::newRow("bad address") << "R9 = int16 5" << "line 1: bad address 'R9'";
    QTest::newRow("bit on a word type") << "R0.1 = int16 5" << "line 1: a bit number";
    QTest::newRow("empty value") << "R0 = int16 1,,2" << "line 1: missing value";
    QTest::newRow("raw not hex") << "R0 = raw 12 3z" << "line 1: '3z' is not a run of hex bytes";
    QTest::newRow("raw odd digits") << "R0 = raw 123" << "line 1: '123' is not a run of hex bytes";
    QTest::newRow("missing type") << "R0 =" << "line 1: missing type";
}

void TestZevaSim::memoryErrors()
{
    QFETCH(QString, text);
    QFETCH(QString, error);
    MemoryImage memory;
    QString message;
    QVERIFY(!loadMemoryText(text, Protocol::K, &memory, &message));
    // Only the start of the message is compared, so the text after it may change freely.
    QVERIFY2(message.startsWith(error), qPrintable(message));
}

// ---------------------------------------------------------------- timing

void TestZevaSim::outputSchedule()
{
    const qint64 ms = 1000000;
    // Delays between pieces; a later answer never overtakes an earlier one.
    OutputSchedule s;
    s.add({{0, "ab"}, {20, "cd"}}, 0);
    // Added at 5 ms without a delay of its own, "ef" still waits behind "cd", which is due at 20
    // ms, and both come out in one take.
    s.add({{0, "ef"}}, 5 * ms);
    QCOMPARE(s.takeDue(0), QByteArray("ab"));
    // The due time is an absolute time on the caller's clock, not the time left to wait.
    QCOMPARE(s.nextDueNs(), 20 * ms);
    QCOMPARE(s.takeDue(19 * ms), QByteArray());
    QCOMPARE(s.takeDue(20 * ms), QByteArray("cdef"));
    QVERIFY(s.isEmpty());

    // 1000 baud, 10 bits a byte: one byte every 10 ms, also across answers
    // and after a gap.
    OutputSchedule paced(1000);
    // x, y and z are due at 0, 10 and 20 ms. The "w" added at 1 ms has to wait until z has had its
    // full 10 ms, so it is due at 30 ms.
    paced.add({{0, "xyz"}}, 0);
    paced.add({{0, "w"}}, 1 * ms);
    QCOMPARE(paced.takeDue(0), QByteArray("x"));
    QCOMPARE(paced.takeDue(29 * ms), QByteArray("yz"));
    QCOMPARE(paced.nextDueNs(), 30 * ms);
    QCOMPARE(paced.takeDue(30 * ms), QByteArray("w"));
    // Idle time is not saved up: after the pause "v" goes out at once, but "u" still has to wait
    // its 10 ms, until 110 ms.
    paced.add({{0, "v"}, {0, "u"}}, 100 * ms);
    QCOMPARE(paced.takeDue(100 * ms), QByteArray("v"));
    QCOMPARE(paced.nextDueNs(), 110 * ms);
}

void TestZevaSim::quietLineDropsUnfinishedFrame()
{
    SimConfig config;
    config.quietMs = 30;
    config.options.faults.splitPieces = 2;
    config.options.faults.splitGapMs = 10;
    QStringList trace;
    // The link calls both lambdas while it lives, and they refer to local variables. Those are
    // declared before `link`, so they are destroyed after it.
    config.trace = [&](const QString &line) { trace << line; };
    QByteArray written;
    int writes = 0;
    SimLink link(config, [&](const QByteArray &b) { written += b; ++writes; });

    link.receive(kEnquiry(1));
    // Compared without running the event loop, so the enquiry answer has to be written within
    // receive() itself.
    QCOMPARE(written.toHex(), QByteArray("4b2106"));
    // A request cut before its block check would swallow the next byte.
    link.receive(kRead(0x04, 0x00, 1).left(7));
    // QTRY_VERIFY runs the event loop while it waits, which lets the quiet time of 30 ms pass and
    // take effect. A plain wait would keep the link from acting in this thread.
    QTRY_VERIFY(!trace.filter("unfinished frame dropped").isEmpty());
    written.clear();
    writes = 0;
    link.receive(kEnquiry(1) + kRead(0x04, 0x00, 1));
    const QByteArray expected = hex("4b2106") + kAnswer(0x04, 0x00, hex("2410"));
    QTRY_COMPARE(written.toHex(' '), expected.toHex(' '));
    // What is due at once goes out in one write: the enquiry answer with the
    // first piece, then the second piece on its own.
    QCOMPARE(writes, 2);
}

// ---------------------------------------------------------------- the program

namespace {

// Starts zeva-sim and returns its first stdout line ("listening on ..." or "pty ...").
QString startProgram(QProcess &process, const QStringList &args)
{
    process.setProgram(QStringLiteral(ZEVA_SIM_PROGRAM));
    process.setArguments(args);
    // Keeps the log on stderr apart from stdout, whose first line is the one the tests parse.
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start();
    if (!process.waitForStarted(5000))
        return QString();
    // canReadLine() is asked first because waitForReadyRead() waits for new data only. If the line
    // is already buffered, waiting first would block until the time limit.
    while (!process.canReadLine() && process.waitForReadyRead(5000)) {
    }
    return QString::fromLocal8Bit(process.readLine()).trimmed();
}

bool stopProgram(QProcess &process)
{
    process.terminate(); // SIGTERM: the program must stop cleanly
    // A process killed by the signal would report CrashExit, so this also proves that the program
    // handles SIGTERM and ends with code 0 within 5 seconds.
    return process.waitForFinished(5000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Shared by both protocols: R2000 is word 1024 in each of them, and 1234, 5678 is stored there as
// 34 12 78 56. The M10 line lands at word 8, away from the words that are read.
const char *const memoryFile = "# test memory\n"
                         "R2000 = int16 1234, 5678   # K plain words and CCM2 words 1024, 1025\n"
                         "M10 = int32 12345678\n";

using Exchange = std::function<QByteArray(const QByteArray &out, int expected)>;

// One complete read through `exchange`: enquiry, read of words 1024 and
// 1025, closing byte. Returns the decoded int16 values.
QStringList readThrough(Protocol protocol, const Exchange &exchange)
{
    if (protocol == Protocol::K) {
        if (exchange(kEnquiry(1), 3) != hex("4b2106"))
            return {"enquiry failed"};
        const QByteArray answer = exchange(kRead(0x04, 0x00, 2), 13);
        // The expected frame is rebuilt around the data just received. This checks the echo, the
        // framing and the block check without fixing the values, which the caller compares after
        // decoding.
        if (answer.size() != 13 || answer != kAnswer(0x04, 0x00, answer.mid(7, 4)))
            return {"bad answer " + answer.toHex()};
        if (exchange(hex("06"), 1) != hex("04"))
            return {"no EOT"};
        return driverDecode("int16", answer.mid(7, 4), 2);
    }
    if (exchange(ccmEnquiry(1), 3) != hex("4e2106"))
        return {"enquiry failed"};
    const QByteArray answer = exchange(ccmHeader(1, 1024, 4), 8);
    if (answer.size() != 8 || answer != ccmAnswer(answer.mid(2, 4)))
        return {"bad answer " + answer.toHex()};
    // CCM2 sends no reply to the closing 04. With 0 bytes expected, the exchange returns without
    // waiting.
    exchange(hex("04"), 0);
    return driverDecode("int16", answer.mid(2, 4), 2);
}

// The returned function keeps a reference to the socket, so the socket must outlive it.
Exchange tcpExchange(QTcpSocket &socket)
{
    return [&socket](const QByteArray &out, int expected) {
        socket.write(out);
        socket.waitForBytesWritten(1000);
        QByteArray in;
        while (in.size() < expected && socket.waitForReadyRead(3000))
            in += socket.readAll();
        return in;
    };
}

// `fd` is taken and captured by reference on purpose: programOverPty() makes the exchange once and
// then opens the line twice, and each call must use the descriptor of that moment.
Exchange fdExchange(const int &fd)
{
    return [&fd](const QByteArray &out, int expected) {
        if (::write(fd, out.constData(), size_t(out.size())) != out.size())
            return QByteArray("write failed");
        QByteArray in;
        pollfd p{fd, POLLIN, 0};
        while (in.size() < expected && ::poll(&p, 1, 3000) > 0) {
            char buffer[256];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            // The end of the line or an error stops the loop, and the bytes read so far are
            // returned.
            if (n <= 0)
                break;
            in.append(buffer, int(n));
        }
        return in;
    };
}

} // namespace

void TestZevaSim::simThread_data()
{
    QTest::addColumn<Protocol>("protocol");
    QTest::addColumn<bool>("pty");
    QTest::newRow("k tcp") << Protocol::K << false;
    QTest::newRow("ccm2 pty") << Protocol::Ccm2 << true;
}

void TestZevaSim::simThread()
{
    // This thread blocks in its waits, as the driver does; the PLC must
    // answer from its own thread.
    QFETCH(Protocol, protocol);
    QFETCH(bool, pty);
    // The values are loaded before the PLC thread starts, so the image is complete when the first
    // request arrives.
    auto memory = QSharedPointer<MemoryImage>::create();
    QString error;
    QVERIFY(loadMemoryText(memoryFile, protocol, memory.data(), &error));
    SimConfig config;
    config.protocol = protocol;
    config.memory = memory;
    SimThread plc(config);
    if (pty) {
        QVERIFY2(plc.startPty(&error), qPrintable(error));
        // O_NOCTTY keeps the pty from becoming the controlling terminal of the test process, where
        // a hangup or control characters could turn into signals.
        const int fd = ::open(plc.ptyPath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
        QVERIFY(fd >= 0);
        QCOMPARE(readThrough(protocol, fdExchange(fd)), (QStringList{"1234", "5678"}));
        ::close(fd);
    } else {
        QVERIFY2(plc.startTcp(&error), qPrintable(error));
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, plc.port());
        QVERIFY(socket.waitForConnected(5000));
        QCOMPARE(readThrough(protocol, tcpExchange(socket)), (QStringList{"1234", "5678"}));
    }
}

void TestZevaSim::programRejectsBadOptions_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");

    // Exit code 2 stands for a wrong command line, and 1 for a failure in carrying out a valid
    // one, such as a memory file that cannot be opened.
    QTest::newRow("no protocol") << QStringList{"--tcp", "0"} << 2 << "--protocol k|ccm2 is required";
    QTest::newRow("unknown protocol") << QStringList{"--protocol", "x", "--tcp", "0"} << 2 << "unknown protocol 'x'";
    QTest::newRow("no transport") << QStringList{"--protocol", "k"} << 2 << "give exactly one of";
    QTest::newRow("two transports") << QStringList{"--protocol", "k", "--tcp", "0", "--pty"} << 2 << "give exactly one of";
    QTest::newRow("station 256") << QStringList{"--protocol", "k", "--tcp", "0", "--station", "256"} << 2 << "--station wants";
    QTest::newRow("split without gap") << QStringList{"--protocol", "k", "--tcp", "0", "--split", "3"} << 2 << "--split wants";
    // CCM2 answers contain no address, so there is no echo to falsify.
    QTest::newRow("bad-echo for ccm2") << QStringList{"--protocol", "ccm2", "--tcp", "0", "--bad-echo"} << 2 << "--bad-echo is for K";
    // An enquiry names only a station and no word, so a fault tied to one word cannot apply to it.
    QTest::newRow("fault-at with an enquiry fault")
        << QStringList{"--protocol", "k", "--tcp", "0", "--fault-at", "5", "--refuse-enquiry"} << 2 << "--fault-at cannot";
    QTest::newRow("bad tcp") << QStringList{"--protocol", "k", "--tcp", "here:x"} << 2 << "--tcp wants";
    QTest::newRow("missing memory file")
        << QStringList{"--protocol", "k", "--tcp", "0", "--memory", "/nonexistent/plc.txt"} << 1 << "/nonexistent/plc.txt: cannot open";
}

void TestZevaSim::programRejectsBadOptions()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QProcess process;
    process.start(QStringLiteral(ZEVA_SIM_PROGRAM), args);
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitCode(), exitCode);
    const QString err = QString::fromLocal8Bit(process.readAllStandardError());
    QVERIFY2(err.contains(message), qPrintable(err));
    // Nothing may appear on stdout after a refusal, since a caller takes the first line there as
    // the sign that the simulator is ready.
    QVERIFY(process.readAllStandardOutput().isEmpty());
}

void TestZevaSim::programOverTcp_data()
{
    QTest::addColumn<Protocol>("protocol");
    QTest::newRow("k") << Protocol::K;
    QTest::newRow("ccm2") << Protocol::Ccm2;
}

void TestZevaSim::programOverTcp()
{
    QFETCH(Protocol, protocol);
    QTemporaryFile memory;
    QVERIFY(memory.open());
    memory.write(memoryFile);
    // Without the flush the text could still be in this process's buffer when the program opens
    // the file. The QTemporaryFile has to stay alive as well, because its destructor deletes the
    // file.
    memory.flush();

    QProcess process;
    // Port 0 lets the system pick a free port, so runs side by side do not collide. The real
    // number is known only from the program's first line.
    const QString first = startProgram(process, {"--protocol", protocol == Protocol::K ? "k" : "ccm2",
                                                 "--tcp", "0", "--memory", memory.fileName(), "--verbose"});
    const QRegularExpressionMatch m = QRegularExpression("^listening on 127\\.0\\.0\\.1:(\\d+)$").match(first);
    QVERIFY2(m.hasMatch(), qPrintable(first + process.readAllStandardError()));

    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(m.captured(1).toUInt()));
    QVERIFY(socket.waitForConnected(5000));
    const Exchange exchange = tcpExchange(socket);
    QCOMPARE(readThrough(protocol, exchange), (QStringList{"1234", "5678"}));
    // A second read on the same connection shows that the closing byte left the PLC ready for a
    // new enquiry.
    QCOMPARE(readThrough(protocol, exchange), (QStringList{"1234", "5678"}));
    socket.disconnectFromHost();

    QVERIFY(stopProgram(process));
    // Read after the program has ended, so the log is complete. The rx and tx lines come from
    // --verbose.
    const QString log = QString::fromLocal8Bit(process.readAllStandardError());
    QVERIFY2(log.contains(" rx ") && log.contains(" tx "), qPrintable(log));
}

void TestZevaSim::programOverPty_data()
{
    QTest::addColumn<Protocol>("protocol");
    QTest::newRow("k") << Protocol::K;
    QTest::newRow("ccm2") << Protocol::Ccm2;
}

void TestZevaSim::programOverPty()
{
    QFETCH(Protocol, protocol);
    QTemporaryFile memory;
    QVERIFY(memory.open());
    memory.write(memoryFile);
    memory.flush();

    QProcess process;
    const QString first = startProgram(process, {"--protocol", protocol == Protocol::K ? "k" : "ccm2",
                                                 "--pty", "--memory", memory.fileName()});
    QVERIFY2(first.startsWith("pty /dev/"), qPrintable(first + process.readAllStandardError()));
    // Drops the leading "pty " and leaves the device path.
    const QByteArray path = first.mid(4).toLocal8Bit();

    int fd = -1;
    // Made while `fd` is still -1. This works because the exchange reads the variable anew at each
    // call.
    const Exchange exchange = fdExchange(fd);
    // The client may close the line and open it again.
    for (int open = 0; open < 2; ++open) {
        // The test sets no terminal modes, so binary bytes such as 04 get through only because the
        // line is already in a mode that passes them unchanged, on the second opening too.
        fd = ::open(path.constData(), O_RDWR | O_NOCTTY);
        QVERIFY2(fd >= 0, path.constData());
        QCOMPARE(readThrough(protocol, exchange), (QStringList{"1234", "5678"}));
        ::close(fd);
    }
    QVERIFY(stopProgram(process));
}

// Provides main() with an event loop but without a display, so the tests run on machines without a
// screen. The moc file is included below because the Q_OBJECT class is defined in this source file
// and not in a header.
QTEST_GUILESS_MAIN(TestZevaSim)
#include "tst_zevasim.moc"
