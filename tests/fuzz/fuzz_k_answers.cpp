// Any bytes as the PLC's answers to one K read transaction (read_cmd of the
// real CmdZEVA_K over the stand-in link), any station, word address, word
// count and area. The result must be exactly what the answer checks give,
// recomputed here from the frame layout: 0 only for an answer that passes
// them all, with the data converted and appended; the output untouched on
// every failure.
//
// Input: flags (bit 0: debug switch), station (i32), word address (i32),
// word count (u16, taken modulo 300: the read path asks for at most 255,
// the rest shows the count byte's wrap), area (u8), output prefix (chunk),
// address text (chunk, UTF-8), then the answers to the enquiry, the read
// request and the closing acknowledge (chunks; empty: nothing arrived).

#include "cmdzeva_k.h"
#include "fuzzinput.h"
#include "standin.h"

namespace {

struct Case
{
    bool debug = false;
    int station = 0;
    int wordAddress = 0;
    int wordCount = 0;
    int area = 0;
    QByteArray prefix;
    QByteArray addressText;
    QList<QByteArray> answers;
};

Case parse(FuzzInput &in)
{
    Case c;
    c.debug = in.u8() & 1;
    c.station = in.i32();
    c.wordAddress = in.i32();
    c.wordCount = in.u16() % 300;
    c.area = in.u8();
    c.prefix = in.chunk();
    c.addressText = in.chunk();
    for (int i = 0; i < 3; ++i)
        c.answers.append(in.chunk());
    return c;
}

QByteArray enquiryFor(int station)
{
    QByteArray e;
    e.append('\x04').append('K').append(char((quint32(station) + 0x20u) & 0xFFu)).append('\x05');
    return e;
}

QByteArray requestFor(int wordAddress, int wordCount, int area)
{
    QByteArray r = QByteArray::fromHex("014001");
    r.append(char(area != 0 ? area & 0xFF : (quint32(wordAddress) >> 8) & 0xFF));
    r.append(char(wordAddress & 0xFF));
    r.append(char(wordCount & 0xFF));
    r.append('\x17');
    r.append(char(xorRange(r, 1, 6)));
    return r;
}

// A data answer that passes every check.
QByteArray validAnswer(const QByteArray &request, const QByteArray &data)
{
    QByteArray a = QByteArray::fromHex("065a010208");
    a.append(request.at(3)).append(request.at(4)).append(data).append('\x03');
    a.append(char(xorRange(a, 2, a.size() - 1)));
    return a;
}

void writeSeeds(const char *dir)
{
    const auto seed = [&](const char *name, int station, int wordAddress, int wordCount, int area,
                          const QList<QByteArray> &answers) {
        SeedWriter w;
        w.u8(0).i32(station).i32(wordAddress).u16(quint16(wordCount)).u8(quint8(area));
        w.chunk("pre").chunk("M100");
        for (const QByteArray &a : answers)
            w.chunk(a);
        writeSeed(dir, QString::fromLatin1(name), w.out);
    };
    const QByteArray ack = QByteArray::fromHex("4b2106");
    // The documented exchange: I0, one word, data 12 34.
    seed("i0_one_word", 1, 0, 1, 0xE0,
         {ack, QByteArray::fromHex("0600000000e000123403c6"), QByteArray::fromHex("06")});
    seed("trailing_bytes", 1, 0, 1, 0xE0, {ack, QByteArray::fromHex("0600000000e000123403c604"), {}});
    seed("no_answer", 1, 0, 1, 0xE0, {ack, {}, {}});
    seed("enquiry_refused", 0, 0, 1, 0xF0, {QByteArray::fromHex("4b2015")});
    QByteArray data;
    for (int i = 0; i < 2 * 255; ++i)
        data.append(char(((i % 10) << 4) | ((i / 10) % 10)));
    for (int words : {0, 4, 124, 125, 255}) {
        const int address = words == 4 ? 513 : 0100;
        const int area = words == 4 ? 0 : 0xF0;
        const QByteArray request = requestFor(address, words, area);
        seed(qPrintable(QStringLiteral("valid_%1_words").arg(words)), 1, address, words, area,
             {ack, validAnswer(request, data.left(2 * words)), {}});
        QByteArray badCheck = validAnswer(request, data.left(2 * words));
        badCheck[badCheck.size() - 1] = char(badCheck.at(badCheck.size() - 1) ^ 0x40);
        seed(qPrintable(QStringLiteral("bad_check_%1_words").arg(words)), 1, address, words, area,
             {ack, badCheck, {}});
    }
    // A short answer that would pass the framing check.
    seed("short", 1, 0, 2, 0xE0, {ack, QByteArray::fromHex("0600000000e0001203c6"), {}});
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

    CmdZEVA_K link;
    link.debugFlag = c.debug;
    QByteArray output = c.prefix;
    const int r = link.read_cmd(c.station, c.wordAddress, c.wordCount, &output, c.area,
                                QString::fromUtf8(c.addressText));

    FUZZ_CHECK(r == 0 || r == -1 || r == -2);
    for (const QString &line : qAsConst(s.warnings))
        FUZZ_CHECK(line.startsWith(QLatin1String("lib[ZEVA_K]")));

    // Phase 1: the enquiry, acknowledged by ACK in byte 2 of the answer.
    FUZZ_CHECK(!s.sent.isEmpty());
    FUZZ_CHECK(s.sent.at(0).bytes == enquiryFor(c.station));
    FUZZ_CHECK(s.sent.at(0).viaSendData && s.sent.at(0).expectedLength == 3);
    const QByteArray &enquiryAnswer = c.answers.at(0);
    if (at(enquiryAnswer, 2) != 0x06 || enquiryAnswer.size() < 3) {
        FUZZ_CHECK(r == -1);
        FUZZ_CHECK(s.sent.size() == 1);
        FUZZ_CHECK(output == c.prefix);
        FUZZ_CHECK(s.warnings.size() == 1 && s.debugs.isEmpty());
        return 0;
    }

    // Phases 2 and 3: the request and the checks of its answer, in order.
    const QByteArray request = requestFor(c.wordAddress, c.wordCount, c.area);
    const int expected = 2 * c.wordCount + 9;
    FUZZ_CHECK(s.sent.size() >= 2);
    FUZZ_CHECK(s.sent.at(1).bytes == request);
    FUZZ_CHECK(s.sent.at(1).viaSendData && s.sent.at(1).expectedLength == expected);
    FUZZ_CHECK(s.debugs.size() == (c.debug ? 2 : 0));

    const QByteArray &received = c.answers.at(1);
    const QByteArray answer = received.left(expected);
    int expectedResult = 0;
    if (received.isEmpty())
        expectedResult = -2;
    else if (answer.size() != expected || at(answer, 0) != 0x06 || at(answer, expected - 2) != 0x03
             || at(answer, 5) != at(request, 3) || at(answer, 6) != at(request, 4)
             || xorRange(answer, 2, expected - 2) != at(answer, expected - 1))
        expectedResult = -1;
    FUZZ_CHECK(r == expectedResult);

    if (r != 0) {
        FUZZ_CHECK(s.sent.size() == 2);
        FUZZ_CHECK(output == c.prefix);
        FUZZ_CHECK(s.warnings.size() == 1);
        return 0;
    }
    // Phase 4: the closing acknowledge, whatever its answer.
    FUZZ_CHECK(s.sent.size() == 3);
    FUZZ_CHECK(s.sent.at(2).bytes == QByteArray(1, '\x06') && s.sent.at(2).viaSendData);
    FUZZ_CHECK(s.warnings.isEmpty());
    FUZZ_CHECK(output.size() == c.prefix.size() + 2 * c.wordCount);
    FUZZ_CHECK(output.startsWith(c.prefix));
    for (int i = 0; i < 2 * c.wordCount; ++i)
        FUZZ_CHECK(at(output, c.prefix.size() + i) == (bcd(at(answer, 7 + i)) & 0xFF));
    return 0;
}
