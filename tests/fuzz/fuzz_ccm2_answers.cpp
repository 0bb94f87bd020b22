// Any bytes as the PLC's answers to one CCM2 read transaction (read_cmd of
// the real CmdZEVA_CCM2 over the stand-in link), any station, word address
// and byte count the read path lets through. The result must be exactly what
// the answer checks give, recomputed here from the frame layout: 0 only for
// an answer from our station, of length count + 4, with a framing byte in
// place and the checksum over all data bytes; the output untouched on every
// failure.
//
// Input: flags (bit 0: debug switch, bit 1: byte count over the whole 16
// bits, else modulo 600), station (i32), word address (u16 modulo 0xFFFF:
// the read path refuses higher ones), byte count (u16), area (u8, unused by
// the protocol), output prefix (chunk), address text (chunk, UTF-8), then
// the answers to the enquiry and the read header (chunks; empty: nothing
// arrived).

#include "cmdzeva_ccm2.h"
#include "fuzzinput.h"
#include "standin.h"

namespace {

struct Case
{
    bool debug = false;
    int station = 0;
    int wordAddress = 0;
    int byteCount = 0;
    int area = 0;
    QByteArray prefix;
    QByteArray addressText;
    QList<QByteArray> answers;
};

Case parse(FuzzInput &in)
{
    Case c;
    const int flags = in.u8();
    c.debug = flags & 1;
    c.station = in.i32();
    c.wordAddress = in.u16() % 0xFFFF;
    const int count = in.u16();
    c.byteCount = (flags & 2) ? count : count % 600;
    c.area = in.u8();
    c.prefix = in.chunk();
    c.addressText = in.chunk();
    for (int i = 0; i < 2; ++i)
        c.answers.append(in.chunk());
    return c;
}

int stationByte(int station)
{
    return int((quint32(station) + 0x20u) & 0xFFu);
}

QByteArray enquiryFor(int station)
{
    QByteArray e;
    e.append('N').append(char(stationByte(station))).append('\x05');
    return e;
}

void nibbles(QByteArray &frame, quint32 value, int count)
{
    for (int k = count - 1; k >= 0; --k)
        frame.append(char(0x30 + ((value >> (4 * k)) & 0xF)));
}

QByteArray headerFor(int station, int wordAddress, int byteCount)
{
    QByteArray h(1, '\x01');
    nibbles(h, quint32(station), 2);
    h.append("01");
    nibbles(h, quint32(wordAddress) + 1, 4);
    nibbles(h, quint32(byteCount), 4);
    h.append("01");
    h.append('\x17');
    h.append(char(xorRange(h, 1, 15)));
    return h;
}

QByteArray validAnswer(const QByteArray &data)
{
    QByteArray a = QByteArray::fromHex("0602");
    a.append(data).append('\x03');
    // The checksum of an answer without data is its ETX byte.
    a.append(char(data.isEmpty() ? 0x03 : xorRange(data, 0, data.size())));
    return a;
}

void writeSeeds(const char *dir)
{
    const auto seed = [&](const char *name, int station, int wordAddress, int byteCount,
                          const QList<QByteArray> &answers) {
        SeedWriter w;
        w.u8(0).i32(station).u16(quint16(wordAddress)).u16(quint16(byteCount)).u8(0xF0);
        w.chunk("pre").chunk("V2000");
        for (const QByteArray &a : answers)
            w.chunk(a);
        writeSeed(dir, QString::fromLatin1(name), w.out);
    };
    const QByteArray ack = QByteArray::fromHex("4e2106");
    // The documented one-byte exchange: data 25 becomes 25.
    seed("one_byte", 1, 1024, 1, {ack, QByteArray::fromHex("0602250325")});
    seed("bad_checksum", 1, 1024, 1, {ack, QByteArray::fromHex("0602250326")});
    seed("other_station", 1, 1024, 1, {QByteArray::fromHex("4e2206"), {}});
    seed("no_answer", 1, 1024, 4, {ack, {}});
    seed("no_ack_but_etx", 1, 1024, 1, {ack, QByteArray::fromHex("1502250325")});
    QByteArray data;
    for (int i = 0; i < 300; ++i)
        data.append(char(((i % 10) << 4) | ((i / 10) % 10)));
    for (int count : {0, 4, 254, 255, 300}) {
        seed(qPrintable(QStringLiteral("valid_%1_bytes").arg(count)), 1, 1024, count,
             {ack, validAnswer(data.left(count))});
        // The same answer in two pieces: only the first has arrived.
        seed(qPrintable(QStringLiteral("split_%1_bytes").arg(count)), 1, 1024, count,
             {ack, validAnswer(data.left(count)).left(count / 2 + 2)});
    }
    seed("station_31", 0x1F, 0x0A3E, 2, {QByteArray::fromHex("4e3f06"), validAnswer(data.left(2))});
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    return writeSeedsIfAsked(writeSeeds);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    const Case c = parse(in);
    standin::reset();
    standin::Script &s = standin::script();
    s.answers = c.answers;

    CmdZEVA_CCM2 link;
    link.debugFlag = c.debug;
    QByteArray output = c.prefix;
    const int r = link.read_cmd(c.station, c.wordAddress, c.byteCount, &output, c.area,
                                QString::fromUtf8(c.addressText));

    FUZZ_CHECK(r == 0 || r == -1 || r == -2);
    for (const QString &line : qAsConst(s.warnings))
        FUZZ_CHECK(line.startsWith(QLatin1String("lib[ZEVA_CCM2]")));

    // The enquiry, acknowledged by our own station.
    FUZZ_CHECK(!s.sent.isEmpty());
    FUZZ_CHECK(s.sent.at(0).bytes == enquiryFor(c.station));
    FUZZ_CHECK(s.sent.at(0).viaSendData && s.sent.at(0).expectedLength == 3);
    const QByteArray &enquiryAnswer = c.answers.at(0);
    if (enquiryAnswer.size() < 3 || at(enquiryAnswer, 2) != 0x06
        || at(enquiryAnswer, 1) != stationByte(c.station)) {
        FUZZ_CHECK(r == -1);
        FUZZ_CHECK(s.sent.size() == 1);
        FUZZ_CHECK(output == c.prefix);
        FUZZ_CHECK(s.warnings.size() == 2 && s.debugs.isEmpty());
        return 0;
    }

    // The read header and the checks of its answer.
    const int expected = c.byteCount + 4;
    FUZZ_CHECK(s.sent.size() >= 2);
    FUZZ_CHECK(s.sent.at(1).bytes == headerFor(c.station, c.wordAddress, c.byteCount));
    FUZZ_CHECK(s.sent.at(1).viaSendData && s.sent.at(1).expectedLength == expected);
    FUZZ_CHECK(s.debugs.size() == (c.debug ? 2 : 0));

    const QByteArray &answer = c.answers.at(1);
    const int n = answer.size();
    const bool framed = at(answer, 0) == 0x06 || (n >= 2 && at(answer, n - 2) == 0x03);
    const int checksum = c.byteCount == 0 ? at(answer, 2) : xorRange(answer, 2, 2 + c.byteCount);
    int expectedResult = 0;
    if (answer.isEmpty())
        expectedResult = -2;
    else if (!framed || n != expected || checksum != at(answer, n - 1))
        expectedResult = -1;
    FUZZ_CHECK(r == expectedResult);

    if (r != 0) {
        FUZZ_CHECK(s.sent.size() == 2);
        FUZZ_CHECK(output == c.prefix);
        FUZZ_CHECK(s.warnings.size() == 1);
        return 0;
    }
    // The closing EOT, sent without waiting for an answer.
    FUZZ_CHECK(s.sent.size() == 3);
    FUZZ_CHECK(s.sent.at(2).bytes == QByteArray(1, '\x04') && !s.sent.at(2).viaSendData);
    FUZZ_CHECK(s.warnings.isEmpty());
    FUZZ_CHECK(output.size() == c.prefix.size() + c.byteCount);
    FUZZ_CHECK(output.startsWith(c.prefix));
    for (int j = 0; j < c.byteCount; ++j)
        FUZZ_CHECK(at(output, c.prefix.size() + j) == (bcd(at(answer, 2 + j)) & 0xFF));
    return 0;
}
