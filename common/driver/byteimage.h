#ifndef BYTEIMAGE_H
#define BYTEIMAGE_H

#include <QByteArray>
#include <QVariant>

#include "CLabelVariable"

// Conversions between PLC byte images and element lists.
//
// Decoders read an image whose bytes the transaction has already turned from
// two BCD digits into their value; a byte past the end of the image reads as
// 0. Encoders write one nibble per byte, most significant nibble first within
// each 16-bit group, least significant group first.
class ByteImage
{
public:
    // Bytes that a read of n elements of the type fetches: whole 16-bit words
    // for bool (8 elements a byte) and the 8-bit types, 16 bytes per double
    // (one nibble per byte), else the element width; 0 for types outside
    // DT_BOOL..DT_DOUBLE. Saturates at INT_MAX.
    static int getBytelen(DataType type, int n);

    // Bit k of the image is bit (k mod 8) of byte (k div 8); the list holds
    // the n bits from startBit on, bits outside the image reading as false.
    static QVariant set_variant_bool(int startBit, QByteArray image, int elementCount);
    static QVariant set_variant_Int8(QByteArray image, int elementCount);
    static QVariant set_variant_UInt8(QByteArray image, int elementCount);
    static QVariant set_variant_Int16(QByteArray image, int elementCount);
    static QVariant set_variant_UInt16(QByteArray image, int elementCount);
    static QVariant set_variant_Int32(QByteArray image, int elementCount);
    static QVariant set_variant_UInt32(QByteArray image, int elementCount);
    static QVariant set_variant_fload(QByteArray image, int elementCount);
    static QVariant set_variant_Int64(QByteArray image, int elementCount);
    static QVariant set_variant_UInt64(QByteArray image, int elementCount);
    static QVariant set_variant_double(QByteArray image, int elementCount);

    static int Wset_variant_bool(CLabelVariable label, int elementCount, QByteArray *out);
    static int Wset_variant_Int8(CLabelVariable label, int elementCount, QByteArray *out);
    static int Wset_variant_UInt8(CLabelVariable label, int elementCount, QByteArray *out);
    static int Wset_variant_Int16(CLabelVariable label, int elementCount, QByteArray *out);
    static int Wset_variant_uInt16(CLabelVariable label, int elementCount, QByteArray *out);
    static int Wset_variant_Int32(CLabelVariable label, int elementCount, QByteArray *out);
    static int Wset_variant_UInt32(CLabelVariable label, int elementCount, QByteArray *out);
    static int Wset_variant_float(CLabelVariable label, int elementCount, QByteArray *out);
    static int Wset_variant_Int64(CLabelVariable label, int elementCount, QByteArray *out);
    static int Wset_variant_UInt64(CLabelVariable label, int elementCount, QByteArray *out);
    static int Wset_variant_double(CLabelVariable label, int elementCount, QByteArray *out);
};

#endif // BYTEIMAGE_H
