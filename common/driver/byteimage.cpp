/*
 * Turns PLC byte images into typed lists inside a QVariant, and typed lists into nibble bytes,
 * without keeping any state between calls. A read takes its length from getBytelen and later hands
 * the fetched bytes to the decoder of the same type. The decoders share decode, which walks the
 * elements and passes each offset to a lambda that knows the layout: decimal pairs for 16-bit and
 * 32-bit integers, binary patterns for wider integers and floating point. Except for bool, the
 * encoders go through encode, which splits the bit pattern from toPattern and appends to the
 * caller's buffer.
 */
#include "byteimage.h"

#include <QList>

#include <climits>
#include <cstring>

namespace {

// Byte k of the image as the platform's plain char (the integer decoders do
// their digit arithmetic on it), 0 past the end.
int charAt(const QByteArray &image, qint64 k)
{
    return k >= 0 && k < image.size() ? image.at(int(k)) : 0;
}

// Byte k of the image as 0..255, 0 past the end.
quint64 byteAt(const QByteArray &image, qint64 k)
{
    return k >= 0 && k < image.size() ? quint8(image.at(int(k))) : 0;
}

// Builds the list of n elements, element i made by make(image, first byte of i).
template <typename T, int width, typename Make>
QVariant decode(const QByteArray &image, int elementCount, Make make)
{
    QList<T> list;
    // The offset is formed in 64 bits because 16 bytes per element would overflow int from element
    // 134217728 on. A count of zero or less gives an empty list.
    for (int i = 0; i < elementCount; ++i)
        list.append(make(image, qint64(i) * width));
    QVariant result;
    // The variant holds exactly QList<T>, the type that the encoder for the same element type asks
    // for.
    result.setValue(list);
    return result;
}

// Pairs of decimal digits, the lower pair first.
int decimalPairs(const QByteArray &image, qint64 base, int pairs)
{
    int value = 0;
    // Works down from the highest pair: bytes 34, 12 give 12, then 12 * 100 + 34 = 1234. Even four
    // pairs of arbitrary bytes stay within int.
    for (int k = pairs - 1; k >= 0; --k)
        value = value * 100 + charAt(image, base + k);
    return value;
}

// Eight bytes, least significant first.
quint64 littleEndian64(const QByteArray &img, qint64 b)
{
    quint64 pattern = 0;
    // byteAt returns an unsigned value, so a byte of 0x80 or more cannot spread a sign over the
    // bytes above it.
    for (int k = 7; k >= 0; --k)
        pattern = pattern << 8 | byteAt(img, b + k);
    return pattern;
}

// Reinterprets the bits instead of converting the number: 0x3F800000 becomes 1.0f, not
// 1065353216.0f. Narrowing to 32 bits first makes the copy take the low half whatever the host's
// byte order.
template <typename T>
T fromPattern(quint64 pattern)
{
    T value;
    if constexpr (sizeof(T) == 4) {
        const quint32 bits = quint32(pattern);
        std::memcpy(&value, &bits, sizeof value);
    } else {
        std::memcpy(&value, &pattern, sizeof value);
    }
    return value;
}

// Inverse of fromPattern. Going through an unsigned type of the same width leaves the upper bits
// zero, so a short of -1 becomes 0xFFFF.
template <typename T>
quint64 toPattern(T value)
{
    if constexpr (sizeof(T) == 8) {
        quint64 bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        return bits;
    } else if constexpr (sizeof(T) == 4) {
        quint32 bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        return bits;
    } else if constexpr (sizeof(T) == 2) {
        quint16 bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        return bits;
    } else {
        return quint8(value);
    }
}

// Appends elementCount elements of the label's list, each as groups 16-bit
// nibble groups (or, with groups 0, the two nibbles of a byte); elements past
// the end of the list are not written.
template <typename T>
int encode(const CLabelVariable &label, int elementCount, QByteArray *out, int groups, int result)
{
    // The same result is returned whether or not anything is appended, so callers cannot tell from
    // it that the value had the wrong type.
    if (!out || !label.value.canConvert(qMetaTypeId<QList<T>>()))
        return result;
    const QList<T> list = label.value.value<QList<T>>();
    for (int i = 0; i < elementCount && i < list.size(); ++i) {
        const quint64 v = toPattern(list.at(i));
        if (groups == 0) {
            out->append(char((v >> 4) & 0xF));
            out->append(char(v & 0xF));
        }
        for (int g = 0; g < groups; ++g) {
            // With two groups 0x12345678 is appended as 5 6 7 8 1 2 3 4.
            for (int shift = 12; shift >= 0; shift -= 4)
                out->append(char((v >> (16 * g + shift)) & 0xF));
        }
    }
    return result;
}

} // namespace

int ByteImage::getBytelen(DataType type, int n)
{
    const qint64 count = n;
    qint64 bytes = 0;
    // The roundings work on pairs of bytes: 9 bools need (9 + 7) / 8 = 2, doubled to 4 bytes; 3
    // eight-bit elements need (3 + 1) / 2 = 2, also 4 bytes.
    switch (type) {
    case DT_BOOL: bytes = 2 * ((count + 7) / 8); break;
    case DT_INT8:
    case DT_UINT8: bytes = 2 * ((count + 1) / 2); break;
    case DT_INT16:
    case DT_UINT16: bytes = 2 * count; break;
    case DT_INT32:
    case DT_UINT32:
    case DT_FLOAT: bytes = 4 * count; break;
    case DT_INT64:
    case DT_UINT64: bytes = 8 * count; break;
    case DT_DOUBLE: bytes = 16 * count; break;
    default: break;
    }
    if (n < 1)
        return 0;
    // A wrapped product could look like a short read and pass the caller's comparison with its
    // longest allowed length; INT_MAX cannot.
    return bytes > INT_MAX ? INT_MAX : int(bytes);
}

QVariant ByteImage::set_variant_bool(int startBit, QByteArray image, int elementCount)
{
    // With width 1 the lambda receives the element index, not a byte offset. From startBit 7,
    // element 2 is bit 9, which is bit 1 of byte 1. The sign test must come first, since a
    // negative bit would give a negative shift count.
    return decode<bool, 1>(image, elementCount, [startBit](const QByteArray &img, qint64 i) {
        const qint64 bit = qint64(startBit) + i;
        return bit >= 0 && ((byteAt(img, bit / 8) >> (bit % 8)) & 1) != 0;
    });
}

QVariant ByteImage::set_variant_Int8(QByteArray image, int elementCount)
{
    return decode<char, 1>(image, elementCount,
                           [](const QByteArray &img, qint64 b) { return char(byteAt(img, b)); });
}

QVariant ByteImage::set_variant_UInt8(QByteArray image, int elementCount)
{
    return decode<unsigned char, 1>(image, elementCount,
                                    [](const QByteArray &img, qint64 b) { return quint8(byteAt(img, b)); });
}

QVariant ByteImage::set_variant_Int16(QByteArray image, int elementCount)
{
    return decode<short, 2>(image, elementCount,
                            [](const QByteArray &img, qint64 b) { return short(decimalPairs(img, b, 2)); });
}

QVariant ByteImage::set_variant_UInt16(QByteArray image, int elementCount)
{
    return decode<unsigned short, 2>(image, elementCount, [](const QByteArray &img, qint64 b) {
        return quint16(decimalPairs(img, b, 2));
    });
}

QVariant ByteImage::set_variant_Int32(QByteArray image, int elementCount)
{
    // Bytes 78, 56, 34, 12 give 12345678.
    return decode<int, 4>(image, elementCount,
                          [](const QByteArray &img, qint64 b) { return decimalPairs(img, b, 4); });
}

QVariant ByteImage::set_variant_UInt32(QByteArray image, int elementCount)
{
    return decode<unsigned int, 4>(image, elementCount, [](const QByteArray &img, qint64 b) {
        return quint32(decimalPairs(img, b, 4));
    });
}

QVariant ByteImage::set_variant_fload(QByteArray image, int elementCount)
{
    // Most significant byte first the pattern is b1 b0 b3 b2.
    return decode<float, 4>(image, elementCount, [](const QByteArray &img, qint64 b) {
        // The first word is the high half here, unlike in the other multi-word decoders. Hex bytes
        // 80 3F 00 00 give 0x3F800000, which is 1.0f.
        const quint64 pattern = byteAt(img, b + 1) << 24 | byteAt(img, b) << 16
            | byteAt(img, b + 3) << 8 | byteAt(img, b + 2);
        return fromPattern<float>(pattern);
    });
}

QVariant ByteImage::set_variant_Int64(QByteArray image, int elementCount)
{
    // Binary, not decimal pairs: bytes 1, 2 followed by zeros give 2 * 256 + 1 = 513, where the
    // 16-bit decoder makes 201 of the first two.
    return decode<long long, 8>(image, elementCount, [](const QByteArray &img, qint64 b) {
        return fromPattern<long long>(littleEndian64(img, b));
    });
}

QVariant ByteImage::set_variant_UInt64(QByteArray image, int elementCount)
{
    return decode<unsigned long long, 8>(image, elementCount,
                                         [](const QByteArray &img, qint64 b) { return littleEndian64(img, b); });
}

QVariant ByteImage::set_variant_double(QByteArray image, int elementCount)
{
    // Sixteen nibble bytes: four 16-bit groups, least significant first, each
    // most significant nibble first.
    return decode<double, 16>(image, elementCount, [](const QByteArray &img, qint64 b) {
        quint64 pattern = 0;
        for (int k = 0; k < 4; ++k) {
            const qint64 g = b + 4 * qint64(k);
            // The mask keeps a byte above 15 in the nibble's place from spilling into the
            // neighbouring byte of the pattern.
            const quint64 high = (16 * byteAt(img, g) + byteAt(img, g + 1)) & 0xFF;
            const quint64 low = (16 * byteAt(img, g + 2) + byteAt(img, g + 3)) & 0xFF;
            pattern |= (high << 8 | low) << (16 * k);
        }
        return fromPattern<double>(pattern);
    });
}

int ByteImage::Wset_variant_bool(CLabelVariable label, int elementCount, QByteArray *out)
{
    if (!out || !label.value.canConvert(qMetaTypeId<QList<bool>>()))
        return 0;
    const QList<bool> list = label.value.value<QList<bool>>();
    // Each element becomes a whole byte of 0 or 1, whereas the bool decoder takes eight elements
    // from a byte.
    for (int i = 0; i < elementCount && i < list.size(); ++i)
        out->append(list.at(i) ? '\x01' : '\x00');
    return 0;
}

int ByteImage::Wset_variant_Int8(CLabelVariable label, int elementCount, QByteArray *out)
{
    return encode<char>(label, elementCount, out, 0, 0);
}

int ByteImage::Wset_variant_UInt8(CLabelVariable label, int elementCount, QByteArray *out)
{
    return encode<unsigned char>(label, elementCount, out, 0, 0);
}

int ByteImage::Wset_variant_Int16(CLabelVariable label, int elementCount, QByteArray *out)
{
    // The last argument is only the return value, 1 here and 0 in the other encoders. The nibbles
    // are binary: 1234 is 0x04D2 and goes out as 0 4 13 2.
    return encode<short>(label, elementCount, out, 1, 1);
}

int ByteImage::Wset_variant_uInt16(CLabelVariable label, int elementCount, QByteArray *out)
{
    return encode<unsigned short>(label, elementCount, out, 1, 0);
}

int ByteImage::Wset_variant_Int32(CLabelVariable label, int elementCount, QByteArray *out)
{
    return encode<int>(label, elementCount, out, 2, 0);
}

int ByteImage::Wset_variant_UInt32(CLabelVariable label, int elementCount, QByteArray *out)
{
    return encode<unsigned int>(label, elementCount, out, 2, 0);
}

int ByteImage::Wset_variant_float(CLabelVariable label, int elementCount, QByteArray *out)
{
    return encode<float>(label, elementCount, out, 2, 0);
}

int ByteImage::Wset_variant_Int64(CLabelVariable label, int elementCount, QByteArray *out)
{
    return encode<long long>(label, elementCount, out, 4, 0);
}

int ByteImage::Wset_variant_UInt64(CLabelVariable label, int elementCount, QByteArray *out)
{
    return encode<unsigned long long>(label, elementCount, out, 4, 0);
}

int ByteImage::Wset_variant_double(CLabelVariable label, int elementCount, QByteArray *out)
{
    // Produces the sixteen-byte layout that set_variant_double reads, so a value survives the
    // round trip bit for bit.
    return encode<double>(label, elementCount, out, 4, 0);
}
