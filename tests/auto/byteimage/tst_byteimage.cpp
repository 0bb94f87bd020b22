// Byte images to element lists and element lists to nibble images, through
// the driver class of one plug-in (this source is built once per plug-in).
#include <QtTest>

#include <cfloat>
#include <climits>
#include <cstring>
#include <initializer_list>
#include <type_traits>

#ifdef BYTEIMAGE_TEST_K
#include "libzeva_k.h"
using Lib = LibZEVA_K;
// The K plug-in runs where plain char is unsigned and is built that way here.
static_assert(!std::is_signed<char>::value, "the K code must be built with plain char unsigned");
#else
#include "libzeva_ccm2.h"
using Lib = LibZEVA_CCM2;
#endif

namespace {

// Where a decoder does arithmetic on a byte it takes it as plain char.
constexpr bool charSigned = std::is_signed<char>::value;

// QByteArray::fromHex passes over characters that are not hex digits, so a typing slip shortens
// the image instead of failing.
QByteArray bytes(const char *hex)
{
    return QByteArray::fromHex(hex); // spaces are skipped
}

// Copies the representation instead of converting the value, so 1.0 gives 0x3ff0000000000000.
// Going through memcpy also keeps clear of the aliasing rules that a pointer cast would break.
quint64 bitsOf(double x)
{
    quint64 b = 0;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

quint32 bitsOf(float x)
{
    quint32 b = 0;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

// The inverse of bitsOf, for doubles that have no handy literal, such as a NaN with a chosen
// payload.
double doubleFrom(quint64 b)
{
    double x = 0;
    std::memcpy(&x, &b, sizeof x);
    return x;
}

// Lets a row state a float by its pattern, such as 0xc1200001, one last-place bit away from
// -10.0f.
float floatFrom(quint32 b)
{
    float x = 0;
    std::memcpy(&x, &b, sizeof x);
    return x;
}

// Elements as text; floating values with their bit pattern, so that -0, NaN
// payloads and the last bit all count.
template <typename T>
QString elem(T x)
{
    return QString::number(x);
}
// Shown as a number, not a character. The sign follows the build: byte 0xfe reads -2 where plain
// char is signed and 254 where it is not.
QString elem(char x) { return QString::number(int(x)); }
// Nine significant digits tell two floats apart, and the pattern after the slash covers what
// digits cannot. 1.0f shows as 1/3f800000.
QString elem(float x) { return QString::number(double(x), 'g', 9) + '/' + QString::number(bitsOf(x), 16); }
QString elem(double x) { return QString::number(x, 'g', 17) + '/' + QString::number(bitsOf(x), 16); }

// Matches the variant's exact type id, with no conversion, so a QList<int> is not taken for a
// QList<short>. On a mismatch it returns false and leaves text alone; a match gives for example
// short{1234, 5}.
template <typename T>
bool showAs(const QVariant &v, const char *name, QString *text)
{
    if (v.userType() != qMetaTypeId<QList<T>>())
        return false;
    QStringList parts;
    for (const T &x : v.value<QList<T>>())
        parts << elem(x);
    *text = QString::fromLatin1(name) + '{' + parts.join(QStringLiteral(", ")) + '}';
    return true;
}

// The list type held by the variant and its elements, for comparing results.
QString show(const QVariant &v)
{
    // The element types are distinct, so at most one attempt succeeds and their order does not
    // matter. The type name at the front makes right numbers in a wrong list type fail the
    // comparison.
    QString t;
    if (showAs<bool>(v, "bool", &t) || showAs<char>(v, "char", &t) || showAs<unsigned char>(v, "uchar", &t)
        || showAs<short>(v, "short", &t) || showAs<unsigned short>(v, "ushort", &t) || showAs<int>(v, "int", &t)
        || showAs<unsigned int>(v, "uint", &t) || showAs<float>(v, "float", &t)
        || showAs<long long>(v, "longlong", &t) || showAs<unsigned long long>(v, "ulonglong", &t)
        || showAs<double>(v, "double", &t))
        return t;
    // Two variants without an element list compare equal if their type names agree, so an expected
    // value must itself be a list for the comparison to mean anything.
    return QStringLiteral("no element list: ") + QString::fromLatin1(v.typeName());
}

// The explicit T at the call fixes the list type: listOf<short>({5}) holds a QList<short>, not a
// QList<int>.
template <typename T>
QVariant listOf(std::initializer_list<T> xs)
{
    return QVariant::fromValue(QList<T>(xs));
}

// T() is false or 0, which is what reading past the end of an image has to give. With n at 0 the
// list is empty but keeps its element type.
template <typename T>
QVariant zeros(int n)
{
    QList<T> list;
    for (int i = 0; i < n; ++i)
        list.append(T());
    return QVariant::fromValue(list);
}

QVariant boolList(const QString &bits)
{
    QList<bool> list;
    for (QChar c : bits)
        list.append(c == QLatin1Char('1'));
    return QVariant::fromValue(list);
}

// One entry per decoder that takes an image and a count. The bool decoder has a start bit in
// front, so its signature does not fit here and decodeBool() tests it apart.
struct Decoder
{
    const char *name;
    QVariant (*decode)(QByteArray, int);
    QVariant (*zeros)(int);
};

// The names are the keys that decode_data() puts in its member column, so they have to match
// letter for letter.
const Decoder decoders[] = {
    {"Int8", &Lib::set_variant_Int8, &zeros<char>},
    {"UInt8", &Lib::set_variant_UInt8, &zeros<unsigned char>},
    {"Int16", &Lib::set_variant_Int16, &zeros<short>},
    {"UInt16", &Lib::set_variant_UInt16, &zeros<unsigned short>},
    {"Int32", &Lib::set_variant_Int32, &zeros<int>},
    {"UInt32", &Lib::set_variant_UInt32, &zeros<unsigned int>},
    {"fload", &Lib::set_variant_fload, &zeros<float>},
    {"Int64", &Lib::set_variant_Int64, &zeros<long long>},
    {"UInt64", &Lib::set_variant_UInt64, &zeros<unsigned long long>},
    {"double", &Lib::set_variant_double, &zeros<double>},
};

// Returns nullptr for an unknown name. decode() checks that with QVERIFY before it uses the
// pointer, so a misspelt row fails instead of crashing.
const Decoder *decoder(const QString &name)
{
    for (const Decoder &d : decoders) {
        if (name == QLatin1String(d.name))
            return &d;
    }
    return nullptr;
}

// Pairs an encoder with a sample and the bytes it must produce, from which encode_data() derives
// the edge cases that the encoders share.
struct Encoder
{
    const char *name;
    int (*encode)(CLabelVariable, int, QByteArray *);
    int result;           // what the encoder returns, written or not
    QVariant sample;      // a list of the encoder's element type
    QByteArray sampleOut; // what the whole sample encodes to
    QVariant empty;       // an empty list of that type
};

const QVector<Encoder> &encoders()
{
    // Built on the first call and kept for the whole run, which is why encoder() may return
    // pointers into it. Numbers go out as one nibble per byte, high nibble first within a 16-bit
    // word and low word first: 0x12345678 becomes 05 06 07 08 01 02 03 04. Bool writes one whole
    // byte per element, and Int16 is the one encoder that returns 1.
    static const QVector<Encoder> all = {
        {"bool", &Lib::Wset_variant_bool, 0, listOf<bool>({true, false, true}), bytes("01 00 01"), zeros<bool>(0)},
        {"Int8", &Lib::Wset_variant_Int8, 0, listOf<char>({char(-1)}), bytes("0f 0f"), zeros<char>(0)},
        {"UInt8", &Lib::Wset_variant_UInt8, 0, listOf<unsigned char>({0xa5, 0x0f}), bytes("0a 05 00 0f"),
         zeros<unsigned char>(0)},
        {"Int16", &Lib::Wset_variant_Int16, 1, listOf<short>({0x1234}), bytes("01 02 03 04"), zeros<short>(0)},
        {"uInt16", &Lib::Wset_variant_uInt16, 0, listOf<unsigned short>({0xabcd}), bytes("0a 0b 0c 0d"),
         zeros<unsigned short>(0)},
        {"Int32", &Lib::Wset_variant_Int32, 0, listOf<int>({0x12345678}), bytes("05 06 07 08 01 02 03 04"),
         zeros<int>(0)},
        {"UInt32", &Lib::Wset_variant_UInt32, 0, listOf<unsigned int>({0xfedcba98u}), bytes("0b 0a 09 08 0f 0e 0d 0c"),
         zeros<unsigned int>(0)},
        {"float", &Lib::Wset_variant_float, 0, listOf<float>({1.0f}), bytes("00 00 00 00 03 0f 08 00"), zeros<float>(0)},
        {"Int64", &Lib::Wset_variant_Int64, 0, listOf<long long>({0x0123456789abcdefLL}),
         bytes("0c 0d 0e 0f 08 09 0a 0b 04 05 06 07 00 01 02 03"), zeros<long long>(0)},
        {"UInt64", &Lib::Wset_variant_UInt64, 0, listOf<unsigned long long>({0xfedcba9876543210ULL}),
         bytes("03 02 01 00 07 06 05 04 0b 0a 09 08 0f 0e 0d 0c"), zeros<unsigned long long>(0)},
        {"double", &Lib::Wset_variant_double, 0, listOf<double>({1.0}),
         bytes("00 00 00 00 00 00 00 00 00 00 00 00 03 0f 0f 00"), zeros<double>(0)},
    };
    return all;
}

const Encoder *encoder(const QString &name)
{
    for (const Encoder &e : encoders()) {
        if (name == QLatin1String(e.name))
            return &e;
    }
    return nullptr;
}

// Sixteen nibble bytes of one double: groups of bits 0-15, 16-31, 32-47, 48-63.
const char *const doubleOne = "00 00 00 00 00 00 00 00 00 00 00 00 03 0f 0f 00";
// -2.5 has the pattern 0xc004000000000000, so its top group c 0 0 4 comes last.
const char *const doubleMinus2_5 = "00 00 00 00 00 00 00 00 00 00 00 00 0c 00 00 04";

} // namespace

// A test slot with a _data slot of the same name runs once per row. Decoders are compared through
// show(), so list type and bit pattern count, and encoders through the hex text of their output.
// The functions under test are static members of Lib, so no driver object or link is needed.
class tst_ByteImage : public QObject
{
    Q_OBJECT
private slots:
    void getBytelen_data();
    void getBytelen();
    void decode_data();
    void decode();
    void decodeBool_data();
    void decodeBool();
    void encode_data();
    void encode();
    void encodersOnlyAppend();
    void encodersWithoutOutput();
    void doubleRoundTrip_data();
    void doubleRoundTrip();
};

void tst_ByteImage::getBytelen_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("length");

    // Bool: whole 16-bit words, 8 elements a byte.
    QTest::newRow("bool 1") << int(DT_BOOL) << 1 << 2;
    QTest::newRow("bool 8") << int(DT_BOOL) << 8 << 2;
    // Two bytes are counted for each started group of eight: 9 elements make two groups and so 4
    // bytes, although 9 bits would fit in one word.
    QTest::newRow("bool 9") << int(DT_BOOL) << 9 << 4;
    QTest::newRow("bool 16") << int(DT_BOOL) << 16 << 4;
    QTest::newRow("bool 17") << int(DT_BOOL) << 17 << 6;
    // 8-bit types: whole words, so that an odd count still gets its last byte.
    QTest::newRow("Int8 1") << int(DT_INT8) << 1 << 2;
    QTest::newRow("Int8 2") << int(DT_INT8) << 2 << 2;
    QTest::newRow("Int8 3") << int(DT_INT8) << 3 << 4;
    QTest::newRow("UInt8 1") << int(DT_UINT8) << 1 << 2;
    QTest::newRow("UInt8 4") << int(DT_UINT8) << 4 << 4;
    QTest::newRow("Int16 3") << int(DT_INT16) << 3 << 6;
    QTest::newRow("UInt16 1") << int(DT_UINT16) << 1 << 2;
    QTest::newRow("Int32 2") << int(DT_INT32) << 2 << 8;
    QTest::newRow("UInt32 1") << int(DT_UINT32) << 1 << 4;
    QTest::newRow("float 10") << int(DT_FLOAT) << 10 << 40;
    QTest::newRow("Int64 1") << int(DT_INT64) << 1 << 8;
    QTest::newRow("UInt64 3") << int(DT_UINT64) << 3 << 24;
    // A double is sixteen nibble bytes.
    QTest::newRow("double 1") << int(DT_DOUBLE) << 1 << 16;
    QTest::newRow("double 2") << int(DT_DOUBLE) << 2 << 32;
    // Types without a decoder.
    QTest::newRow("none") << int(DT_NONE) << 5 << 0;
    QTest::newRow("string") << int(DT_STRING) << 1 << 0;
    QTest::newRow("Int16 alt") << int(DT_INT16_ALT1) << 1 << 0;
    QTest::newRow("double alt") << int(DT_DOUBLE_ALT4) << 1 << 0;
    QTest::newRow("reserved 25") << int(DT_RESERVED_25) << 1 << 0;
    // Counts below one, and counts whose length does not fit an int.
    QTest::newRow("Int16 0") << int(DT_INT16) << 0 << 0;
    QTest::newRow("bool -4") << int(DT_BOOL) << -4 << 0;
    // Multiplying INT_MIN by the element size would overflow; a negative count has to give 0.
    QTest::newRow("double INT_MIN") << int(DT_DOUBLE) << INT_MIN << 0;
    // 2147483647 elements make 268435456 groups of eight, and twice that still fits an int.
    QTest::newRow("bool INT_MAX") << int(DT_BOOL) << INT_MAX << 536870912;
    // Rounding up to an even length would give 2147483648, one more than an int holds, so the
    // length stops at INT_MAX.
    QTest::newRow("Int8 INT_MAX") << int(DT_INT8) << INT_MAX << INT_MAX;
    // INT_MAX / 16 is 134217727, and 16 times that is 2147483632. One double more would need
    // 2147483648 bytes, so the next row expects INT_MAX.
    QTest::newRow("double largest") << int(DT_DOUBLE) << INT_MAX / 16 << 2147483632;
    QTest::newRow("double one more") << int(DT_DOUBLE) << INT_MAX / 16 + 1 << INT_MAX;
    QTest::newRow("Int64 INT_MAX") << int(DT_INT64) << INT_MAX << INT_MAX;
}

void tst_ByteImage::getBytelen()
{
    QFETCH(int, type);
    QFETCH(int, n);
    QFETCH(int, length);
    QCOMPARE(Lib::getBytelen(DataType(type), n), length);
}

void tst_ByteImage::decode_data()
{
    QTest::addColumn<QString>("member");
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<int>("count");
    QTest::addColumn<QVariant>("expected");

    // Sixteen bytes hold at least one whole element of each decoder's type and none of them is 0,
    // so a decoder that ignored the count would be caught.
    const QByteArray sixteen = bytes("01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10");
    for (const Decoder &d : decoders) {
        // No elements asked for: an empty list, still of the member's type.
        for (int count : {0, -1, INT_MIN})
            QTest::addRow("%s count %d", d.name, count) << d.name << sixteen << count << d.zeros(0);
        // Bytes past the end read as 0.
        QTest::addRow("%s empty image", d.name) << d.name << QByteArray() << 3 << d.zeros(3);
    }

    // The casts make the expected chars follow the build, so the row holds whether plain char is
    // signed or not.
    QTest::newRow("Int8") << "Int8" << bytes("05 fe 80") << 3 << listOf<char>({5, char(0xfe), char(0x80)});
    QTest::newRow("UInt8") << "UInt8" << bytes("05 fe 80") << 3 << listOf<unsigned char>({5, 254, 128});

    // Bytes are pairs of decimal digits, the lower pair first.
    QTest::newRow("Int16 short image") << "Int16" << bytes("22 0c 05") << 2 << listOf<short>({1234, 5});
    // 0x63 is 99, so the first pair gives 99 * 100 + 99 = 9999. The trailing ff ff lies beyond the
    // two elements asked for.
    QTest::newRow("Int16 only count elements") << "Int16" << bytes("63 63 01 00 ff ff") << 2
                                               << listOf<short>({9999, 1});
    // A byte of 0x80 and above is a plain char: its sign depends on the plug-in.
    QTest::newRow("Int16 a5") << "Int16" << bytes("a5 00") << 1 << listOf<short>({short(charSigned ? -91 : 165)});
    // As signed char 0xa5 is -91, which wraps to 65536 - 91 = 65445 in an unsigned short.
    QTest::newRow("UInt16 a5") << "UInt16" << bytes("a5 00") << 1
                               << listOf<unsigned short>({(unsigned short)(charSigned ? 65445 : 165)});
    // Both bytes carry their own sign: -128 * 100 - 128 = -12928. In the next row the same number
    // wraps to 52608.
    QTest::newRow("Int16 80 80") << "Int16" << bytes("80 80") << 1
                                 << listOf<short>({short(charSigned ? -12928 : 12928)});
    QTest::newRow("UInt16 80 80") << "UInt16" << bytes("80 80") << 1
                                  << listOf<unsigned short>({(unsigned short)(charSigned ? 52608 : 12928)});

    // The bytes are 78, 56, 34 and 12 in decimal, weighted 1, 100, 10000 and 1000000.
    QTest::newRow("Int32") << "Int32" << bytes("4e 38 22 0c") << 1 << listOf<int>({12345678});
    QTest::newRow("Int32 three, short image") << "Int32" << bytes("4e 38 22 0c 63 63 63 63 07") << 3
                                              << listOf<int>({12345678, 99999999, 7});
    QTest::newRow("Int32 top byte 80") << "Int32" << bytes("00 00 00 80") << 1
                                       << listOf<int>({charSigned ? -128000000 : 128000000});
    // Each byte is -1 when signed, which sums to -(1 + 100 + 10000 + 1000000) = -1010101; unsigned
    // it is 255 * 1010101.
    QTest::newRow("Int32 ff") << "Int32" << bytes("ff ff ff ff") << 1
                              << listOf<int>({charSigned ? -1010101 : 257575755});
    QTest::newRow("UInt32") << "UInt32" << bytes("4e 38 22 0c") << 1 << listOf<unsigned int>({12345678u});
    QTest::newRow("UInt32 top byte 80") << "UInt32" << bytes("00 00 00 80") << 1
                                        << listOf<unsigned int>({charSigned ? 4166967296u : 128000000u});
    QTest::newRow("UInt32 ff") << "UInt32" << bytes("ff ff ff ff") << 1
                               << listOf<unsigned int>({charSigned ? 4293957195u : 257575755u});

    // Single: the pattern, most significant byte first, is b1 b0 b3 b2.
    QTest::newRow("fload 1.0") << "fload" << bytes("80 3f 00 00") << 1 << listOf<float>({1.0f});
    // The bytes 20 c1 01 00 reorder to c1 20 00 01. With four different bytes no swap goes
    // unnoticed.
    QTest::newRow("fload byte order") << "fload" << bytes("20 c1 01 00") << 1
                                      << listOf<float>({floatFrom(0xc1200001u)});
    QTest::newRow("fload two") << "fload" << bytes("80 3f 00 00 20 c1 00 00") << 2 << listOf<float>({1.0f, -10.0f});
    // The missing fourth byte counts as 0 and lands in the third place of the pattern: 3f 80 00
    // 01.
    QTest::newRow("fload short image") << "fload" << bytes("80 3f 01") << 1 << listOf<float>({floatFrom(0x3f800001u)});

    // 64-bit: little-endian bytes, no digit weighting.
    QTest::newRow("Int64") << "Int64" << bytes("01 00 00 00 00 00 00 80") << 1
                           << listOf<long long>({-9223372036854775807LL});
    QTest::newRow("Int64 two") << "Int64" << bytes("ef cd ab 89 67 45 23 01 ff ff ff ff ff ff ff ff") << 2
                               << listOf<long long>({0x0123456789abcdefLL, -1});
    QTest::newRow("UInt64") << "UInt64" << bytes("01 00 00 00 00 00 00 80") << 1
                            << listOf<unsigned long long>({0x8000000000000001ULL});
    QTest::newRow("UInt64 ff") << "UInt64" << bytes("ff ff ff ff ff ff ff ff") << 1
                               << listOf<unsigned long long>({ULLONG_MAX});

    // Double: sixteen nibble bytes.
    QTest::newRow("double 1.0") << "double" << bytes(doubleOne) << 1 << listOf<double>({1.0});
    QTest::newRow("double two") << "double" << bytes(doubleOne) + bytes(doubleMinus2_5) << 2
                                << listOf<double>({1.0, -2.5});
    // A byte above 0x0f still makes one byte of the pattern: the carry is dropped.
    QTest::newRow("double wide nibble") << "double" << bytes("1f 00 00 00 00 00 00 00 00 00 00 00 03 0f 0f 00")
                                        << 1 << listOf<double>({doubleFrom(0x3ff000000000f000ULL)});
    // The two missing nibbles count as 0, so the top group 3 f f 0 shrinks to 3 f 0 0.
    QTest::newRow("double short image") << "double" << bytes("00 00 00 00 00 00 00 00 00 00 00 00 03 0f") << 1
                                        << listOf<double>({doubleFrom(0x3f00000000000000ULL)});
}

void tst_ByteImage::decode()
{
    QFETCH(QString, member);
    QFETCH(QByteArray, image);
    QFETCH(int, count);
    QFETCH(QVariant, expected);
    const Decoder *d = decoder(member);
    QVERIFY(d);
    // Comparing text avoids operator== on doubles, under which -0 equals 0 and a NaN differs from
    // itself.
    QCOMPARE(show(d->decode(image, count)), show(expected));
}

void tst_ByteImage::decodeBool_data()
{
    QTest::addColumn<int>("startBit");
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("bits");

    // a5 3c: bits 0-7 are 1 0 1 0 0 1 0 1, bits 8-15 are 0 0 1 1 1 1 0 0.
    QTest::newRow("start 0") << 0 << bytes("a5 3c") << 8 << "10100101";
    QTest::newRow("two bytes") << 0 << bytes("a5 3c") << 16 << "1010010100111100";
    QTest::newRow("start 7 across bytes") << 7 << bytes("a5 3c") << 4 << "1001";
    QTest::newRow("start 12") << 12 << bytes("a5 3c") << 4 << "1100";
    // Bits 20 to 23 are the set half of f0, and bits 24 and 25 lie past the image and read false.
    // The start bit counts from the image's first bit and is not reduced to a position within a
    // word.
    QTest::newRow("start 20") << 20 << bytes("a5 3c f0") << 6 << "111100";
    QTest::newRow("start 20 past the image") << 20 << bytes("a5 3c") << 3 << "000";
    QTest::newRow("runs past the image") << 14 << bytes("ff ff") << 4 << "1100";
    QTest::newRow("bits before the image") << -2 << bytes("ff") << 4 << "0011";
    // Start plus index passes INT_MAX at the second element, so the sum needs more than an int.
    QTest::newRow("start INT_MAX") << INT_MAX << bytes("ff") << 2 << "00";
    // 0x63 is what 99 on the wire becomes; its binary form 01100011 is read from the lowest bit
    // up.
    QTest::newRow("BCD-converted 99") << 0 << bytes("63") << 8 << "11000110";
    QTest::newRow("empty image") << 0 << QByteArray() << 3 << "000";
    QTest::newRow("count 0") << 0 << bytes("ff") << 0 << "";
    QTest::newRow("count -1") << 0 << bytes("ff") << -1 << "";
}

void tst_ByteImage::decodeBool()
{
    QFETCH(int, startBit);
    QFETCH(QByteArray, image);
    QFETCH(int, count);
    QFETCH(QString, bits);
    QCOMPARE(show(Lib::set_variant_bool(startBit, image, count)), show(boolList(bits)));
}

void tst_ByteImage::encode_data()
{
    QTest::addColumn<QString>("member");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("count");
    QTest::addColumn<QByteArray>("expected");

    // Each encoder gets the same edge cases, so a new entry in encoders() is covered without rows
    // of its own.
    for (const Encoder &e : encoders()) {
        // QSequentialIterable gives the length without naming the element type.
        const int n = e.sample.value<QSequentialIterable>().size();
        QTest::addRow("%s", e.name) << e.name << e.sample << n << e.sampleOut;
        QTest::addRow("%s count 0", e.name) << e.name << e.sample << 0 << QByteArray();
        QTest::addRow("%s count -1", e.name) << e.name << e.sample << -1 << QByteArray();
        // Only the elements that exist are written.
        QTest::addRow("%s beyond the list", e.name) << e.name << e.sample << n + 2 << e.sampleOut;
        QTest::addRow("%s empty list", e.name) << e.name << e.empty << 2 << QByteArray();
        // A text does not convert to an element list.
        QTest::addRow("%s text", e.name) << e.name << QVariant(QStringLiteral("1234")) << 1 << QByteArray();
        QTest::addRow("%s invalid", e.name) << e.name << QVariant() << 1 << QByteArray();
    }

    QTest::newRow("Int8 nibbles") << "Int8" << listOf<char>({0x5a, char(0xa5)}) << 2 << bytes("05 0a 0a 05");
    QTest::newRow("Int16 -1") << "Int16" << listOf<short>({-1}) << 1 << bytes("0f 0f 0f 0f");
    QTest::newRow("Int16 extremes") << "Int16" << listOf<short>({SHRT_MIN, SHRT_MAX}) << 2
                                    << bytes("08 00 00 00 07 0f 0f 0f");
    // -2 is 0xfffffffe. Its low word fffe goes first, so the 0e stands in fourth place.
    QTest::newRow("Int32 -2") << "Int32" << listOf<int>({-2}) << 1 << bytes("0f 0f 0f 0e 0f 0f 0f 0f");
    // -2.5f has the pattern 0xc0200000: low word 0000 first, then c020.
    QTest::newRow("float -2.5") << "float" << listOf<float>({-2.5f}) << 1 << bytes("00 00 00 00 0c 00 02 00");
    QTest::newRow("Int64 min") << "Int64" << listOf<long long>({LLONG_MIN}) << 1
                               << bytes("00 00 00 00 00 00 00 00 00 00 00 00 08 00 00 00");
    QTest::newRow("double 1.0 -2.5") << "double" << listOf<double>({1.0, -2.5}) << 2
                                     << bytes(doubleOne) + bytes(doubleMinus2_5);
    QTest::newRow("double first of two") << "double" << listOf<double>({1.0, -2.5}) << 1 << bytes(doubleOne);
}

void tst_ByteImage::encode()
{
    QFETCH(QString, member);
    QFETCH(QVariant, value);
    QFETCH(int, count);
    QFETCH(QByteArray, expected);
    const Encoder *e = encoder(member);
    QVERIFY(e);
    CLabelVariable label;
    label.value = value;
    // What the output already holds stays in front.
    QByteArray out = bytes("7e");
    // The result has to be the encoder's fixed value in each row, so it does not tell whether
    // anything was written.
    QCOMPARE(e->encode(label, count, &out), e->result);
    QCOMPARE(out.toHex(' '), (bytes("7e") + expected).toHex(' '));
}

// Three calls on one array: 01 02 03 04, then 01 00, then 01 02 03 04 again, each behind what is
// already there.
void tst_ByteImage::encodersOnlyAppend()
{
    CLabelVariable first;
    first.value = listOf<short>({0x1234});
    CLabelVariable second;
    second.value = listOf<bool>({true, false});
    QByteArray out;
    QCOMPARE(Lib::Wset_variant_Int16(first, 1, &out), 1);
    QCOMPARE(Lib::Wset_variant_bool(second, 2, &out), 0);
    QCOMPARE(Lib::Wset_variant_Int16(first, 1, &out), 1);
    QCOMPARE(out.toHex(' '), bytes("01 02 03 04 01 00 01 02 03 04").toHex(' '));
}

// No output array: nothing to write to, and no crash.
void tst_ByteImage::encodersWithoutOutput()
{
    for (const Encoder &e : encoders()) {
        CLabelVariable label;
        label.value = e.sample;
        QCOMPARE(e.encode(label, 1, nullptr), e.result);
    }
}

void tst_ByteImage::doubleRoundTrip_data()
{
    QTest::addColumn<quint64>("pattern");
    QTest::newRow("0") << bitsOf(0.0);
    QTest::newRow("-0") << bitsOf(-0.0);
    QTest::newRow("1.0") << bitsOf(1.0);
    QTest::newRow("-2.5") << bitsOf(-2.5);
    QTest::newRow("1e300") << bitsOf(1e300);
    QTest::newRow("largest") << bitsOf(DBL_MAX);
    QTest::newRow("-infinity") << 0xfff0000000000000ULL;
    QTest::newRow("NaN with payload") << 0x7ff80000deadbeefULL;
    QTest::newRow("smallest denormal") << 0x0000000000000001ULL;
    QTest::newRow("largest denormal") << 0x000fffffffffffffULL;
    QTest::newRow("every nibble") << 0x0123456789abcdefULL;
}

// The double encoder writes the layout that the double decoder reads: every
// pattern comes back bit for bit, also as the second element of a list.
void tst_ByteImage::doubleRoundTrip()
{
    QFETCH(quint64, pattern);
    const double x = doubleFrom(pattern);
    CLabelVariable label;
    // -2.5 comes first so that the pattern under test starts at byte 16, where a wrong element
    // stride would show.
    label.value = listOf<double>({-2.5, x});
    QByteArray image;
    QCOMPARE(Lib::Wset_variant_double(label, 2, &image), 0);
    QCOMPARE(image.size(), 32);
    // A byte above 0x0f might still decode to the right value, so the round trip alone would not
    // notice it.
    for (char b : image)
        QVERIFY2(quint8(b) <= 0x0f, qPrintable(image.toHex(' ')));
    // getBytelen has to agree with the encoder on 16 bytes per double, or a length taken from it
    // would cut the image short or overrun it.
    QCOMPARE(Lib::getBytelen(DT_DOUBLE, 2), image.size());
    const QVariant back = Lib::set_variant_double(image, 2);
    QCOMPARE(show(back), show(listOf<double>({-2.5, x})));
}

// Runs the slots without a GUI. The moc file is included below because the Q_OBJECT class is
// defined in this source file.
QTEST_GUILESS_MAIN(tst_ByteImage)
#include "tst_byteimage.moc"
