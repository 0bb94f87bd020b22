// Any address text, data type and count through the address model and the
// read path of one driver (built once as the K driver, once as the CCM2
// driver; ZEVA_FUZZ_K selects K), over the stand-in link. The address model
// must give what its rules give, recomputed here; the read path must refuse
// exactly the requests its protocol cannot carry, before any traffic, and
// otherwise send a request for exactly that word address and length and
// return exactly `count` elements made of the PLC's bytes.
//
// Input: type (u8 modulo 64), count (i32), answer mode (u8 modulo 3:
// 0 enquiry acknowledged, read request unanswered; 1 a valid data answer,
// for reads of at most 4096 bytes, so that the fuzzer keeps its pace; the
// longer ones go unanswered; 2 enquiry refused), station (u8), data seed
// (u32), then the address text (the rest, UTF-8).

#include "fuzzinput.h"
#include "standin.h"

#include <QStringList>

#ifdef ZEVA_FUZZ_K
#include "libzeva_k.h"
using Driver = LibZEVA_K;
const bool isK = true;
#else
#include "libzeva_ccm2.h"
using Driver = LibZEVA_CCM2;
const bool isK = false;
#endif

namespace {

enum Mode { Unanswered = 0, Valid = 1, Refused = 2 };

// The area search: the first of the letter strings, in this order, found
// anywhere in the text ignoring case; 0 when none is found.
int areaOf(const QString &text)
{
    static const struct {
        const char *letters;
        int area;
    } order[] = {{"i", 0xE0}, {"q", 0xE8}, {"m", 0xF0}, {"sp", 0xFE},
                 {"t", 0xFC}, {"c", 0xFD}, {"s", 0xF8}, {"r", 0}};
    for (const auto &entry : order) {
        const QLatin1String letters(entry.letters);
        const int n = letters.size();
        for (int i = 0; i + n <= text.size(); ++i) {
            bool match = true;
            for (int j = 0; j < n && match; ++j)
                match = QChar::toCaseFolded(text.at(i + j).unicode()) == letters.at(j).unicode();
            if (match)
                return entry.area;
        }
    }
    return 0;
}

// The number part of the text: after the area prefix, before the point when
// there is exactly one.
QString numberPartOf(const QString &text, int area)
{
    const QString rest = text.mid(area == 0xFE ? 2 : 1);
    const QStringList parts = rest.split(QLatin1Char('.'));
    return parts.size() == 2 ? parts.at(0) : rest;
}

int bitOf(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    return parts.size() == 2 ? parts.at(1).toInt(nullptr, 10) : 0;
}

// Bytes that a read of n elements fetches: whole words, and for bool the
// words up to the last bit asked for from the bit number on.
qint64 fetchOf(int type, qint64 n, qint64 bit)
{
    switch (type) {
    case DT_BOOL: return qMax(2 * ((n + 7) / 8), 2 * ((bit + n + 15) / 16));
    case DT_INT8:
    case DT_UINT8: return 2 * ((n + 1) / 2);
    case DT_INT16:
    case DT_UINT16: return 2 * n;
    case DT_INT32:
    case DT_UINT32:
    case DT_FLOAT: return 4 * n;
    case DT_INT64:
    case DT_UINT64: return 8 * n;
    case DT_DOUBLE: return 16 * n;
    default: return 0;
    }
}

bool addressFits(int area, int wordAddress)
{
    if (isK)
        return wordAddress <= (area != 0 ? 0xFF : 0xFFFF);
    return wordAddress <= 0xFFFE;
}
const qint64 maxReadBytes = isK ? 510 : 0xFFFF;
const quint32 maxAnswered = 4096;

quint32 nextRandom(quint32 &state)
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// The fake PLC: answers the enquiry, and the read request as the mode says.
// The data bytes of a valid answer are kept in `data`.
struct Plc
{
    Mode mode = Unanswered;
    int stationByte = 0x20;
    quint32 random = 1;
    QByteArray data;

    QByteArray answer(const QByteArray &frame)
    {
        if (isK) {
            if (frame.size() == 4 && at(frame, 0) == 0x04)
                return mode == Refused ? QByteArray::fromHex("4b2115") : QByteArray::fromHex("4b2106");
            if (frame.size() != 8 || mode != Valid)
                return QByteArray();
            makeData(2 * at(frame, 5));
            QByteArray a = QByteArray::fromHex("065a010208");
            a.append(frame.at(3)).append(frame.at(4)).append(data).append('\x03');
            a.append(char(xorRange(a, 2, a.size() - 1)));
            return a;
        }
        if (frame.size() == 3 && at(frame, 0) == 'N') {
            QByteArray a(1, 'N');
            a.append(char(stationByte)).append(mode == Refused ? '\x15' : '\x06');
            return a;
        }
        if (frame.size() != 17 || mode != Valid || nibbleField(frame, 9) > maxAnswered)
            return QByteArray();
        makeData(int(nibbleField(frame, 9)));
        QByteArray a = QByteArray::fromHex("0602");
        a.append(data).append('\x03');
        a.append(char(data.isEmpty() ? 0x03 : xorRange(data, 0, data.size())));
        return a;
    }

    void makeData(int n)
    {
        data.clear();
        for (int i = 0; i < n; ++i)
            data.append(char(nextRandom(random)));
    }

    static quint32 nibbleField(const QByteArray &frame, int from)
    {
        quint32 v = 0;
        for (int i = from; i < from + 4; ++i)
            v = v << 4 | quint32(at(frame, i) - 0x30);
        return v;
    }
};

template <typename T>
bool holdsListOf(const QVariant &value, int count)
{
    return value.userType() == qMetaTypeId<QList<T>>() && value.value<QList<T>>().size() == count;
}

bool holdsList(const QVariant &value, int type, int count)
{
    switch (type) {
    case DT_BOOL: return holdsListOf<bool>(value, count);
    case DT_INT8: return holdsListOf<char>(value, count);
    case DT_UINT8: return holdsListOf<unsigned char>(value, count);
    case DT_INT16: return holdsListOf<short>(value, count);
    case DT_UINT16: return holdsListOf<unsigned short>(value, count);
    case DT_INT32: return holdsListOf<int>(value, count);
    case DT_UINT32: return holdsListOf<unsigned int>(value, count);
    case DT_FLOAT: return holdsListOf<float>(value, count);
    case DT_INT64: return holdsListOf<long long>(value, count);
    case DT_UINT64: return holdsListOf<unsigned long long>(value, count);
    case DT_DOUBLE: return holdsListOf<double>(value, count);
    default: return false;
    }
}

void writeSeeds(const char *dir)
{
    const auto seed = [&](int type, int count, int mode, const char *text) {
        SeedWriter w;
        w.u8(quint8(type)).i32(count).u8(quint8(mode)).u8(1).u32(0x12345678).bytes(text);
        writeSeed(dir, QStringLiteral("t%1_n%2_m%3_%4").arg(type).arg(count).arg(mode).arg(
                           QString::fromLatin1(QByteArray(text).toHex())),
                  w.out);
    };
    // The address tables of both models, read as one word.
    for (const char *text : {"I0", "Q17", "M100.7", "m100.7", "M100.12", "SP20", "sp20", "T37", "C10",
                             "S5", "R2000", "R177777", "V2000", "M377", "M400", "M8", "M10.", "M1.2.3",
                             "ST4", "I-1", "V40400", "c10", "SP7", "T5.3", "V2000.15", "V208", "V-5",
                             "", "R100", "V177776", "V177777"})
        seed(DT_INT16, 1, Valid, text);
    // Every data type, counts at the edges of the limits.
    for (int type = 0; type <= 12; ++type) {
        for (int count : {0, 1, 3, 17})
            seed(type, count, Valid, "V2000");
    }
    seed(DT_BOOL, 16, Valid, "M10.9");
    seed(DT_BOOL, 4080, Valid, "R0");
    seed(DT_BOOL, 4073, Valid, "R0.8");
    seed(DT_INT16, 255, Valid, "R0");
    seed(DT_INT16, 256, Valid, "R0");
    seed(DT_DOUBLE, 31, Valid, "R0");
    seed(DT_DOUBLE, 4095, Valid, "R0");
    seed(DT_UINT8, 65535, Valid, "R0");
    seed(DT_UINT8, 4096, Valid, "R0");
    seed(DT_DOUBLE, 256, Valid, "R0");
    seed(DT_INT32, 2, Unanswered, "T5.3");
    seed(DT_INT32, 2, Refused, "T5.3");
    seed(DT_BOOL, 1, Valid, "M1.-1");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    return writeSeedsIfAsked(writeSeeds);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    FuzzInput in(bytes, size);
    const int type = in.u8() % 64;
    const int count = in.i32();
    Plc plc;
    plc.mode = Mode(in.u8() % 3);
    const int station = in.u8();
    plc.stationByte = (station + 0x20) & 0xFF;
    plc.random = in.u32() | 1;
    const QString text = QString::fromUtf8(in.rest());

    // The address model.
    const int area = areaOf(text);
    FUZZ_CHECK(int(Driver::getArea(text)) == area);
    const QString numberPart = numberPartOf(text, area);
    const int wordAddress = numberPart.toInt(nullptr, 8);
    FUZZ_CHECK(Driver::getAddr(text, Driver::AreaType(area)) == wordAddress);
    if (wordAddress != 0) {
        // The digits of the address are in the text, and only a minus sign
        // makes it negative.
        FUZZ_CHECK(numberPart.contains(QString::number(qAbs(qint64(wordAddress)), 8)));
        FUZZ_CHECK((wordAddress < 0) == numberPart.contains(QLatin1Char('-')));
    }
    const int bit = bitOf(text);
    FUZZ_CHECK(Driver::getbit(text) == bit);
    if (text.count(QLatin1Char('.')) != 1)
        FUZZ_CHECK(bit == 0);

    // The read path.
    standin::reset();
    standin::Script &s = standin::script();
    s.responder = [&plc](const QByteArray &frame) { return plc.answer(frame); };
    Driver driver;
    driver.SetConnectPar(QString::number(station));
    const QDateTime before = QDateTime::currentDateTime();
    const CLabelVariable result = driver.ReadVariable(text, DataType(type), count);

    FUZZ_CHECK(result.address == text && result.count == count && int(result.dataType) == type);
    FUZZ_CHECK(result.accessStatus == LV_UNSET && result.auxInt == 0 && result.auxText.isEmpty());

    const qint64 fetch = fetchOf(type, count, bit);
    int refusal = LV_OK;
    if (wordAddress < 0 || !addressFits(area, wordAddress) || (type == DT_BOOL && bit < 0))
        refusal = LV_BAD_ADDRESS;
    else if (count < 1)
        refusal = LV_BAD_COUNT; // NOLINT(bugprone-branch-clone): the type is checked between the two count checks
    else if (type == DT_NONE)
        refusal = LV_BAD_TYPE;
    else if (fetch > maxReadBytes)
        refusal = LV_BAD_COUNT;
    if (refusal != LV_OK) {
        FUZZ_CHECK(result.status == refusal);
        FUZZ_CHECK(s.sent.isEmpty());
        FUZZ_CHECK(!result.value.isValid());
        FUZZ_CHECK(result.timestamp.isValid() && result.timestamp >= before);
        return 0;
    }

    FUZZ_CHECK(!s.sent.isEmpty());
    if (plc.mode == Refused) {
        FUZZ_CHECK(result.status == LV_REPLY_ERROR && s.sent.size() == 1);
        FUZZ_CHECK(!result.value.isValid() && result.timestamp.isNull());
        return 0;
    }
    // The request carries exactly this word address and this length.
    FUZZ_CHECK(s.sent.size() >= 2);
    const QByteArray request = s.sent.at(1).bytes;
    if (isK) {
        FUZZ_CHECK(request.size() == 8);
        if (area != 0)
            FUZZ_CHECK(at(request, 3) == area && at(request, 4) == wordAddress);
        else
            FUZZ_CHECK((at(request, 3) << 8 | at(request, 4)) == wordAddress);
        FUZZ_CHECK(fetch % 2 == 0 && at(request, 5) == fetch / 2);
    } else {
        FUZZ_CHECK(request.size() == 17);
        FUZZ_CHECK(Plc::nibbleField(request, 5) == quint32(wordAddress) + 1);
        FUZZ_CHECK(qint64(Plc::nibbleField(request, 9)) == fetch);
    }
    if (plc.mode == Unanswered || fetch > maxAnswered) {
        FUZZ_CHECK(result.status == LV_NO_REPLY);
        FUZZ_CHECK(!result.value.isValid() && result.timestamp.isNull());
        return 0;
    }

    FUZZ_CHECK(plc.data.size() == fetch);
    FUZZ_CHECK(result.timestamp.isValid() && result.timestamp >= before);
    if (type < DT_BOOL || type > DT_DOUBLE) {
        FUZZ_CHECK(result.status == LV_BAD_TYPE && !result.value.isValid());
        return 0;
    }
    FUZZ_CHECK(result.status == LV_OK);
    FUZZ_CHECK(holdsList(result.value, type, count));
    if (type == DT_BOOL) {
        // Every bit asked for is one the PLC sent.
        const QList<bool> bits = result.value.value<QList<bool>>();
        for (int i = 0; i < count; ++i) {
            const qint64 k = qint64(bit) + i;
            FUZZ_CHECK(k / 8 < plc.data.size());
            FUZZ_CHECK(bits.at(i) == (((bcd(at(plc.data, int(k / 8))) & 0xFF) >> (k % 8) & 1) != 0));
        }
    }
    return 0;
}
