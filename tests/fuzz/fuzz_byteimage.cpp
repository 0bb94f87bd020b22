// Any byte image through the decoders, any element lists through the value
// encoders, and getBytelen (built once as in the K plug-in, with an unsigned
// char, and once as in the CCM2 plug-in). Each decoder gives exactly
// elementCount elements, each the value that the image layout gives,
// recomputed here; each encoder appends exactly its width for every element
// it is asked for and the list holds, one nibble a byte (bool: 0 or 1), and
// nothing else; a double goes through encoder and decoder bit for bit.
//
// Input: operation (u8 modulo 23: 0-10 a decoder, 11-21 an encoder, 22
// getBytelen), then
//   decoder:    element count (i16 modulo 129), start bit (i32), image (rest)
//   encoder:    element count (i16 modulo 129), list size (u8 modulo 65),
//               value kind (u8 modulo 4: 0 the encoder's list, 1 a text,
//               2 a list of another type, 3 no value), prefix (u8 modulo 8
//               bytes), then the elements (their bytes, in order)
//   getBytelen: data type (u8 modulo 64), element count (i32)

#include "byteimage.h"
#include "fuzzinput.h"

#include <climits>
#include <cmath>
#include <type_traits>

namespace {

// The image of the input under test, read by the layout helpers below.
QByteArray image; // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

int byteAt(qint64 k)
{
    return k >= 0 && k < image.size() ? quint8(image.at(int(k))) : 0;
}

// The byte as the platform's plain char.
int charAt(qint64 k)
{
    return k >= 0 && k < image.size() ? int(image.at(int(k))) : 0;
}

template <typename T>
quint64 bitsOf(T v)
{
    if constexpr (std::is_same_v<T, bool>) {
        return v ? 1 : 0;
    } else {
        using U = std::conditional_t<sizeof(T) == 1, quint8,
                                     std::conditional_t<sizeof(T) == 2, quint16,
                                                        std::conditional_t<sizeof(T) == 4, quint32, quint64>>>;
        U u;
        std::memcpy(&u, &v, sizeof u);
        return u;
    }
}

template <typename T>
T fromBits(quint64 bits)
{
    T v;
    if constexpr (sizeof(T) == 4) {
        const quint32 b = quint32(bits);
        std::memcpy(&v, &b, sizeof v);
    } else {
        std::memcpy(&v, &bits, sizeof v);
    }
    return v;
}

template <typename T>
bool sameBits(T a, T b)
{
    return bitsOf(a) == bitsOf(b);
}

// Element i of each decoder, from the layout of the image.
template <typename T>
T expectedElement(int op, qint64 i, int startBit)
{
    switch (op) {
    case 0: {
        const qint64 k = qint64(startBit) + i;
        return T(k >= 0 && ((byteAt(k / 8) >> (k % 8)) & 1));
    }
    case 1:
    case 2: return T(byteAt(i));
    case 3:
    case 4: return T(quint16(charAt(2 * i + 1) * 100 + charAt(2 * i)));
    case 5:
    case 6: {
        const qint64 b = 4 * i;
        return T(qint64(charAt(b + 3)) * 1000000 + qint64(charAt(b + 2)) * 10000 + qint64(charAt(b + 1)) * 100
                 + charAt(b));
    }
    case 7: {
        const qint64 b = 4 * i;
        return fromBits<T>(quint64(byteAt(b + 1)) << 24 | quint64(byteAt(b)) << 16
                           | quint64(byteAt(b + 3)) << 8 | quint64(byteAt(b + 2)));
    }
    case 8:
    case 9: {
        quint64 bits = 0;
        for (int k = 7; k >= 0; --k)
            bits = bits << 8 | quint64(byteAt(8 * i + k));
        return fromBits<T>(bits);
    }
    case 10: {
        quint64 bits = 0;
        for (int k = 0; k < 4; ++k) {
            const qint64 g = 16 * i + 4 * qint64(k);
            const quint64 high = quint64(16 * byteAt(g) + byteAt(g + 1)) & 0xFF;
            const quint64 low = quint64(16 * byteAt(g + 2) + byteAt(g + 3)) & 0xFF;
            bits |= (high << 8 | low) << (16 * k);
        }
        return fromBits<T>(bits);
    }
    }
    abort();
}

template <typename T>
void checkDecoded(int op, const QVariant &v, int count, int startBit)
{
    FUZZ_CHECK(v.userType() == qMetaTypeId<QList<T>>());
    const QList<T> list = v.value<QList<T>>();
    FUZZ_CHECK(list.size() == qMax(count, 0));
    for (int i = 0; i < list.size(); ++i)
        FUZZ_CHECK(sameBits(list.at(i), expectedElement<T>(op, i, startBit)));
}

void fuzzDecoder(int op, FuzzInput &in)
{
    const int count = int(int16_t(in.u16())) % 129;
    const int startBit = in.i32();
    image = in.rest();
    switch (op) {
    case 0: checkDecoded<bool>(op, ByteImage::set_variant_bool(startBit, image, count), count, startBit); break;
    case 1: checkDecoded<char>(op, ByteImage::set_variant_Int8(image, count), count, 0); break;
    case 2: checkDecoded<unsigned char>(op, ByteImage::set_variant_UInt8(image, count), count, 0); break;
    case 3: checkDecoded<short>(op, ByteImage::set_variant_Int16(image, count), count, 0); break;
    case 4: checkDecoded<unsigned short>(op, ByteImage::set_variant_UInt16(image, count), count, 0); break;
    case 5: checkDecoded<int>(op, ByteImage::set_variant_Int32(image, count), count, 0); break;
    case 6: checkDecoded<unsigned int>(op, ByteImage::set_variant_UInt32(image, count), count, 0); break;
    case 7: checkDecoded<float>(op, ByteImage::set_variant_fload(image, count), count, 0); break;
    case 8: checkDecoded<long long>(op, ByteImage::set_variant_Int64(image, count), count, 0); break;
    case 9: checkDecoded<unsigned long long>(op, ByteImage::set_variant_UInt64(image, count), count, 0); break;
    case 10: checkDecoded<double>(op, ByteImage::set_variant_double(image, count), count, 0); break;
    }
}

template <typename T>
T elementFrom(FuzzInput &in)
{
    if constexpr (std::is_same_v<T, bool>) {
        return (in.u8() & 1) != 0;
    } else {
        const QByteArray b = in.bytes(sizeof(T)).leftJustified(int(sizeof(T)), '\0');
        T v;
        std::memcpy(&v, b.constData(), sizeof v);
        return v;
    }
}

using Encoder = int (*)(CLabelVariable, int, QByteArray *);

// groups: 16-bit nibble groups per element; 0 for the two nibbles of a byte;
// -1 for bool's one byte.
template <typename T>
void fuzzEncoder(FuzzInput &in, Encoder encode, int groups, int expectedResult)
{
    const int count = int(int16_t(in.u16())) % 129;
    const int size = in.u8() % 65;
    const int kind = in.u8() % 4;
    const QByteArray prefix = in.bytes(in.u8() % 8);
    QList<T> list;
    for (int i = 0; i < size; ++i)
        list.append(elementFrom<T>(in));

    CLabelVariable label;
    switch (kind) {
    case 0: label.value = QVariant::fromValue(list); break;
    case 1: label.value = QString::fromLatin1(prefix.toHex()); break;
    case 2:
        if constexpr (std::is_same_v<T, int>)
            label.value = QVariant::fromValue(QList<short>{1, 2, 3});
        else
            label.value = QVariant::fromValue(QList<int>{1, -2, 3, 0x12345678});
        break;
    default: break;
    }

    QByteArray out = prefix;
    FUZZ_CHECK(encode(label, count, &out) == expectedResult);
    FUZZ_CHECK(out.startsWith(prefix));
    const int width = groups < 0 ? 1 : groups == 0 ? 2 : 4 * groups;
    const QByteArray written = out.mid(prefix.size());
    for (char b : written)
        FUZZ_CHECK(quint8(b) <= (groups < 0 ? 0x01 : 0x0F));
    if (kind != 0) {
        FUZZ_CHECK(written.size() % width == 0 && written.size() <= width * qMax(count, 0));
        return;
    }

    const int elements = qMin(qMax(count, 0), size);
    FUZZ_CHECK(written.size() == width * elements);
    QByteArray expected;
    for (int i = 0; i < elements; ++i) {
        const quint64 v = bitsOf(list.at(i));
        if (groups < 0)
            expected.append(char(v));
        if (groups == 0)
            expected.append(char((v >> 4) & 0xF)).append(char(v & 0xF));
        for (int g = 0; g < groups; ++g) {
            for (int shift = 12; shift >= 0; shift -= 4)
                expected.append(char((v >> (16 * g + shift)) & 0xF));
        }
    }
    FUZZ_CHECK(written == expected);

    if constexpr (std::is_same_v<T, double>) {
        const QList<double> back = ByteImage::set_variant_double(written, elements).value<QList<double>>();
        FUZZ_CHECK(back.size() == elements);
        for (int i = 0; i < elements; ++i)
            FUZZ_CHECK(sameBits(back.at(i), list.at(i)));
    }
}

void fuzzGetBytelen(FuzzInput &in)
{
    const int type = in.u8() % 64;
    const qint64 n = in.i32();
    qint64 bytes = 0;
    switch (type) {
    case DT_BOOL: bytes = 2 * ((n + 7) / 8); break;
    case DT_INT8:
    case DT_UINT8: bytes = 2 * ((n + 1) / 2); break;
    case DT_INT16:
    case DT_UINT16: bytes = 2 * n; break;
    case DT_INT32:
    case DT_UINT32:
    case DT_FLOAT: bytes = 4 * n; break;
    case DT_INT64:
    case DT_UINT64: bytes = 8 * n; break;
    case DT_DOUBLE: bytes = 16 * n; break;
    default: break;
    }
    if (n < 1)
        bytes = 0;
    FUZZ_CHECK(ByteImage::getBytelen(DataType(type), int(n)) == qMin<qint64>(bytes, INT_MAX));
}

void writeSeeds(const char *dir)
{
    // The documented images, for every decoder.
    const QList<QByteArray> images = {
        QByteArray::fromHex("220c05"), QByteArray::fromHex("a500"), QByteArray::fromHex("803f0000"),
        QByteArray::fromHex("0100000000000080"), QByteArray::fromHex("000000000000000000000000030f0f00"),
        QByteArray::fromHex("4e38220c"), QByteArray::fromHex("ff7f0080")};
    for (int op = 0; op <= 10; ++op) {
        for (int k = 0; k < images.size(); ++k) {
            SeedWriter w;
            w.u8(quint8(op)).u16(quint16(op == 0 ? 13 : 2)).i32(op == 0 ? 3 : 0).bytes(images.at(k));
            writeSeed(dir, QStringLiteral("decode_%1_%2").arg(op).arg(k), w.out);
        }
    }
    // Every encoder with three elements, asked for 0, 2 and 5 of them.
    for (int op = 11; op <= 21; ++op) {
        for (int count : {0, 2, 5}) {
            SeedWriter w;
            w.u8(quint8(op)).u16(quint16(count)).u8(3).u8(0).u8(2).bytes("pp");
            w.u64(0x0123456789ABCDEFull).u64(0x3FF0000000000000ull).u64(0xC004000000000000ull);
            writeSeed(dir, QStringLiteral("encode_%1_%2").arg(op).arg(count), w.out);
        }
    }
    for (int type : {1, 2, 4, 6, 9, 11, 12}) {
        SeedWriter w;
        w.u8(22).u8(quint8(type)).i32(17);
        writeSeed(dir, QStringLiteral("bytelen_%1").arg(type), w.out);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    return writeSeedsIfAsked(writeSeeds);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    FuzzInput in(bytes, size);
    const int op = in.u8() % 23;
    switch (op) {
    case 11: fuzzEncoder<bool>(in, ByteImage::Wset_variant_bool, -1, 0); break;
    case 12: fuzzEncoder<char>(in, ByteImage::Wset_variant_Int8, 0, 0); break;
    case 13: fuzzEncoder<unsigned char>(in, ByteImage::Wset_variant_UInt8, 0, 0); break;
    case 14: fuzzEncoder<short>(in, ByteImage::Wset_variant_Int16, 1, 1); break;
    case 15: fuzzEncoder<unsigned short>(in, ByteImage::Wset_variant_uInt16, 1, 0); break;
    case 16: fuzzEncoder<int>(in, ByteImage::Wset_variant_Int32, 2, 0); break;
    case 17: fuzzEncoder<unsigned int>(in, ByteImage::Wset_variant_UInt32, 2, 0); break;
    case 18: fuzzEncoder<float>(in, ByteImage::Wset_variant_float, 2, 0); break;
    case 19: fuzzEncoder<long long>(in, ByteImage::Wset_variant_Int64, 4, 0); break;
    case 20: fuzzEncoder<unsigned long long>(in, ByteImage::Wset_variant_UInt64, 4, 0); break;
    case 21: fuzzEncoder<double>(in, ByteImage::Wset_variant_double, 4, 0); break;
    case 22: fuzzGetBytelen(in); break;
    default: fuzzDecoder(op, in); break;
    }
    return 0;
}
