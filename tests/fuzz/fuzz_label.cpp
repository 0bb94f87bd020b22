// Label value operators (+ - * / ==) on records built from the input (built
// once as in the K plug-in, with an unsigned char, and once as in the CCM2
// plug-in). Nothing traps or overflows; a handled type gives a list of the
// left operand's element type, empty or of the left count, with the elements
// recomputed here; the other rows give the default record; no member of an
// operand but accessStatus changes; equality is what the members and the
// elements give, and reflexive for well-formed records without NaN.
//
// Input: shape (u8: bit 0 the right record has the left one's type, count,
// list kind and members with elements of its own, bit 1 it is a copy of the
// left one), then the records: data type (u8 modulo 64), count (i8 modulo
// 10), list (u8: low nibble 0 the list the type names, 1-12 the list of that
// kind, 13-15 no value; bit 4 the list holds count elements, else u8 modulo
// 10), status (i8), accessStatus (u8), auxInt (u8), address and auxText (u8
// modulo 3 letters of "AB" each), then the elements (their bytes; a text is
// u8 modulo 3 letters).

#include "CLabelVariable"
#include "fuzzinput.h"

#include <cmath>
#include <limits>
#include <type_traits>

namespace {

enum Kind { None, Bool, Int8, UInt8, Int16, UInt16, Int32, UInt32, Float, Int64, UInt64, Double, String };

Kind kindOf(int dataType)
{
    switch (dataType) {
    case 1: return Bool;
    case 2: return Int8;
    case 3: return UInt8;
    case 4: case 13: case 14: return Int16;
    case 5: case 15: case 16: return UInt16;
    case 6: case 17: case 18: case 19: case 20: return Int32;
    case 7: case 21: case 22: case 23: case 24: return UInt32;
    case 8: case 33: case 34: case 35: case 36: return Float;
    case 9: return Int64;
    case 10: return UInt64;
    case 11: case 37: case 38: case 39: case 40: return Double;
    case 12: return String;
    default: return None;
    }
}

template <typename T>
struct Tag
{
    using type = T;
};

template <typename F>
void withKind(Kind k, F &&f)
{
    switch (k) {
    case Bool: f(Tag<bool>()); break;
    case Int8: f(Tag<char>()); break;
    case UInt8: f(Tag<unsigned char>()); break;
    case Int16: f(Tag<short>()); break;
    case UInt16: f(Tag<unsigned short>()); break;
    case Int32: f(Tag<int>()); break;
    case UInt32: f(Tag<unsigned int>()); break;
    case Float: f(Tag<float>()); break;
    case Int64: f(Tag<long long>()); break;
    case UInt64: f(Tag<unsigned long long>()); break;
    case Double: f(Tag<double>()); break;
    case String: f(Tag<QString>()); break;
    case None: break;
    }
}

QString lettersFrom(FuzzInput &in)
{
    QString s;
    for (int n = in.u8() % 3; n > 0; --n)
        s.append(QLatin1Char((in.u8() & 1) ? 'B' : 'A'));
    return s;
}

template <typename T>
T elementFrom(FuzzInput &in)
{
    if constexpr (std::is_same_v<T, bool>) {
        return (in.u8() & 1) != 0;
    } else if constexpr (std::is_same_v<T, QString>) {
        return lettersFrom(in);
    } else {
        const QByteArray b = in.bytes(sizeof(T)).leftJustified(int(sizeof(T)), '\0');
        T v;
        std::memcpy(&v, b.constData(), sizeof v);
        return v;
    }
}

// The list a variant holds as QList<T>; empty when it holds anything else.
template <typename T>
QList<T> heldList(const QVariant &v)
{
    return v.userType() == qMetaTypeId<QList<T>>() ? v.value<QList<T>>() : QList<T>();
}

template <typename T>
bool isNan(const T &v)
{
    if constexpr (std::is_floating_point_v<T>)
        return std::isnan(v);
    else
        return false;
}

// Same value, bit for bit (two NaNs count as the same).
template <typename T>
bool same(const T &a, const T &b)
{
    if constexpr (std::is_floating_point_v<T>) {
        if (std::isnan(a) || std::isnan(b))
            return std::isnan(a) && std::isnan(b);
        // Bit for bit on purpose: 0.0 and -0.0 are not the same value here.
        return std::memcmp(&a, &b, sizeof a) == 0; // NOLINT(bugprone-suspicious-memory-comparison)
    } else {
        return a == b;
    }
}

template <typename T>
bool sameLists(const QList<T> &a, const QList<T> &b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (!same(a.at(i), b.at(i)))
            return false;
    }
    return true;
}

struct Record
{
    CLabelVariable label;
    Kind listKind = None; // the kind of list its value holds
};

Record recordFrom(FuzzInput &in)
{
    Record r;
    r.label.dataType = DataType(in.u8() % 64);
    r.label.count = int(int8_t(in.u8())) % 10;
    const int list = in.u8();
    const int choice = list & 0xF;
    r.listKind = choice == 0 ? kindOf(r.label.dataType) : choice <= 12 ? Kind(choice) : None;
    const int size = (list & 0x10) ? qMax(r.label.count, 0) : in.u8() % 10;
    const int status = in.u8();
    r.label.status = status < 0x80 ? status : status - 0x100; // a signed byte
    r.label.accessStatus = in.u8();
    r.label.auxInt = in.u8();
    r.label.address = lettersFrom(in);
    r.label.auxText = lettersFrom(in);
    withKind(r.listKind, [&](auto tag) {
        using T = typename decltype(tag)::type;
        QList<T> elements;
        for (int i = 0; i < size; ++i)
            elements.append(elementFrom<T>(in));
        r.label.value = QVariant::fromValue(elements);
    });
    return r;
}

// A record with the left one's shape and elements of its own.
Record shapedLike(const Record &left, FuzzInput &in)
{
    Record r = left;
    withKind(r.listKind, [&](auto tag) {
        using T = typename decltype(tag)::type;
        QList<T> elements;
        for (int i = heldList<T>(left.label.value).size(); i > 0; --i)
            elements.append(elementFrom<T>(in));
        r.label.value = QVariant::fromValue(elements);
    });
    return r;
}

bool membersMatch(const CLabelVariable &a, const CLabelVariable &b)
{
    return a.status == b.status && a.address == b.address && a.count == b.count && a.dataType == b.dataType
        && a.auxText == b.auxText;
}

// Everything but accessStatus is as it was.
void checkUnchanged(const Record &before, const CLabelVariable &after)
{
    const CLabelVariable &b = before.label;
    FUZZ_CHECK(membersMatch(b, after) && after.auxInt == b.auxInt && after.timestamp == b.timestamp);
    FUZZ_CHECK(after.value.userType() == b.value.userType());
    withKind(before.listKind, [&](auto tag) {
        using T = typename decltype(tag)::type;
        FUZZ_CHECK(sameLists(heldList<T>(after.value), heldList<T>(b.value)));
    });
}

bool isDefault(const CLabelVariable &r)
{
    return r.status == LV_UNSET && r.accessStatus == LV_UNSET && !r.value.isValid() && r.timestamp.isNull()
        && r.address.isEmpty() && r.count == 0 && r.dataType == DT_NONE && r.auxInt == 0
        && r.auxText.isEmpty();
}

enum Op { Add, Subtract, Multiply, Divide };

// The element an operator gives; false where the result is the
// implementer's choice (a zero divisor, the most negative value divided by
// -1 in 32 and 64 bits, the sum of two texts).
template <typename T>
bool expected(Op op, T a, T b, T &out)
{
    if constexpr (std::is_same_v<T, bool>) {
        switch (op) {
        case Add: out = a || b; return true;
        case Subtract: out = a != b; return true;
        case Multiply: out = a && b; return true;
        case Divide: out = a; return b;
        }
    } else if constexpr (std::is_same_v<T, QString>) {
        return false;
    } else if constexpr (std::is_floating_point_v<T>) {
        switch (op) {
        case Add: out = a + b; return true;
        case Subtract: out = a - b; return true;
        case Multiply: out = a * b; return true;
        case Divide: out = a / b; return true;
        }
    } else {
        // Wrap-around to the width of T, computed without signed overflow.
        switch (op) {
        case Add: out = T(quint64(a) + quint64(b)); return true;
        case Subtract: out = T(quint64(a) - quint64(b)); return true;
        case Multiply: out = T(quint64(a) * quint64(b)); return true;
        case Divide:
            if (b == 0)
                return false;
            if constexpr (sizeof(T) < sizeof(int)) {
                out = T(int(a) / int(b)); // the promoted values
                return true;
            } else {
                if (std::is_signed_v<T> && a == std::numeric_limits<T>::min() && b == T(-1))
                    return false;
                out = T(a / b);
                return true;
            }
        }
    }
    return false;
}

CLabelVariable apply(Op op, CLabelVariable &left, const CLabelVariable &right)
{
    switch (op) {
    case Add: return left + right;
    case Subtract: return left - right;
    case Multiply: return left * right;
    case Divide: return left / right;
    }
    abort();
}

void checkOperator(Op op, const Record &leftRecord, const Record &rightRecord)
{
    CLabelVariable left = leftRecord.label;
    CLabelVariable right = rightRecord.label;
    const CLabelVariable result = apply(op, left, right);
    checkUnchanged(leftRecord, left);
    checkUnchanged(rightRecord, right);

    const Kind kind = kindOf(left.dataType);
    if (kind == None || (kind == String && op != Add)) {
        FUZZ_CHECK(isDefault(result));
        FUZZ_CHECK(left.accessStatus == leftRecord.label.accessStatus);
        FUZZ_CHECK(right.accessStatus == rightRecord.label.accessStatus);
        return;
    }
    FUZZ_CHECK(result.status == right.status && result.address == right.address
               && result.count == right.count && result.dataType == right.dataType
               && result.auxText == right.auxText);
    FUZZ_CHECK(result.auxInt == 0 && result.accessStatus == LV_UNSET && result.timestamp.isValid());
    withKind(kind, [&](auto tag) {
        using T = typename decltype(tag)::type;
        FUZZ_CHECK(result.value.userType() == qMetaTypeId<QList<T>>());
        const QList<T> got = result.value.value<QList<T>>();
        const QList<T> a = heldList<T>(left.value);
        const QList<T> b = heldList<T>(right.value);
        const int n = left.count;
        if (a.size() != n || b.size() != n) {
            FUZZ_CHECK(got.isEmpty());
            FUZZ_CHECK(left.accessStatus == leftRecord.label.accessStatus);
            FUZZ_CHECK(right.accessStatus == rightRecord.label.accessStatus);
            return;
        }
        FUZZ_CHECK(got.size() == n);
        for (int i = 0; i < n; ++i) {
            T e;
            if (expected(op, a.at(i), b.at(i), e))
                FUZZ_CHECK(same(got.at(i), e));
        }
        if (n > 0)
            FUZZ_CHECK(left.accessStatus == LV_OK && right.accessStatus == LV_OK);
    });
}

// Equality as the members and the elements give it.
bool expectedEqual(const CLabelVariable &left, const CLabelVariable &right, bool *wellFormedWithoutNan)
{
    const bool members = membersMatch(left, right);
    bool equal = members;
    *wellFormedWithoutNan = true;
    withKind(kindOf(left.dataType), [&](auto tag) {
        using T = typename decltype(tag)::type;
        const QList<T> a = heldList<T>(left.value);
        const QList<T> b = heldList<T>(right.value);
        if (a.size() != left.count || b.size() != left.count) {
            equal = false;
            *wellFormedWithoutNan = false;
            return;
        }
        for (int i = 0; i < a.size(); ++i) {
            if (isNan(a.at(i)) || isNan(b.at(i)))
                *wellFormedWithoutNan = false;
            if (!(a.at(i) == b.at(i)))
                equal = false;
        }
    });
    return equal;
}

void checkEquality(const Record &leftRecord, const Record &rightRecord)
{
    CLabelVariable left = leftRecord.label;
    CLabelVariable right = rightRecord.label;
    bool wellFormed = false;
    const bool want = expectedEqual(left, right, &wellFormed);
    FUZZ_CHECK((left == right) == want);
    checkUnchanged(leftRecord, left);
    checkUnchanged(rightRecord, right);

    bool selfWellFormed = false;
    expectedEqual(left, left, &selfWellFormed);
    if (selfWellFormed) {
        FUZZ_CHECK(left == left);
        CLabelVariable copy = left;
        FUZZ_CHECK(left == copy && copy == left);
    }
}

void writeSeeds(const char *dir)
{
    int n = 0;
    for (int type : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 25, 33, 41, 0}) {
        for (int shape : {0, 1, 2}) {
            SeedWriter w;
            w.u8(quint8(shape));
            w.u8(quint8(type)).u8(2).u8(0x10).u8(0).u8(0).u8(0).u8(1).u8(0).u8(0);
            w.u64(0xFC02FFFF7FFF8000ull).u64(0x3FF0000000000000ull);
            w.u8(quint8(type)).u8(2).u8(0x10).u8(0).u8(0).u8(0).u8(1).u8(0).u8(0);
            w.u64(0x0280000100000000ull).u64(0xFFF8000000000000ull);
            writeSeed(dir, QStringLiteral("label_%1").arg(n++), w.out);
        }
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
    const int shape = in.u8();
    const Record left = recordFrom(in);
    const Record right = (shape & 2) ? left : (shape & 1) ? shapedLike(left, in) : recordFrom(in);
    for (Op op : {Add, Subtract, Multiply, Divide})
        checkOperator(op, left, right);
    checkEquality(left, right);
    return 0;
}
