#include "clabelvariable.h"

#include <type_traits>

namespace {

// Element accessor of one list type, e.g. &CLabelVariable::atInt16.
template <typename T>
using Accessor = T (CLabelVariable::*)(int);

enum class Arithmetic { Add, Subtract, Multiply, Divide };

// Reads element `index` of `value` as a QList<T>. The list type is checked
// before the index, so a record without a list reports a type mismatch for
// every index.
template <typename T>
T elementAt(const QVariant &value, int index, int &accessStatus)
{
    if (!value.canConvert(qMetaTypeId<QList<T>>())) {
        accessStatus = LV_TYPE_MISMATCH;
        return T();
    }
    const QList<T> list = value.value<QList<T>>();
    if (index < 0 || index >= list.size()) {
        accessStatus = LV_INDEX_OUT_OF_RANGE;
        return T();
    }
    accessStatus = LV_OK;
    return list.at(index);
}

// Calls f with the accessor of the element list that `dataType` carries; the
// ALT codes carry their base type's list. Returns false for a code without a
// list (DT_NONE, the reserved codes and anything outside 1 to 40).
template <typename F>
bool withAccessor(DataType dataType, F &&f)
{
    switch (dataType) {
    case DT_BOOL:
        f(&CLabelVariable::atbool);
        return true;
    case DT_INT8:
        f(&CLabelVariable::atInt8);
        return true;
    case DT_UINT8:
        f(&CLabelVariable::atUInt8);
        return true;
    case DT_INT16:
    case DT_INT16_ALT1:
    case DT_INT16_ALT2:
        f(&CLabelVariable::atInt16);
        return true;
    case DT_UINT16:
    case DT_UINT16_ALT1:
    case DT_UINT16_ALT2:
        f(&CLabelVariable::atUInt16);
        return true;
    case DT_INT32:
    case DT_INT32_ALT1:
    case DT_INT32_ALT2:
    case DT_INT32_ALT3:
    case DT_INT32_ALT4:
        f(&CLabelVariable::atInt32);
        return true;
    case DT_UINT32:
    case DT_UINT32_ALT1:
    case DT_UINT32_ALT2:
    case DT_UINT32_ALT3:
    case DT_UINT32_ALT4:
        f(&CLabelVariable::atUInt32);
        return true;
    case DT_FLOAT:
    case DT_FLOAT_ALT1:
    case DT_FLOAT_ALT2:
    case DT_FLOAT_ALT3:
    case DT_FLOAT_ALT4:
        f(&CLabelVariable::atFloat);
        return true;
    case DT_INT64:
        f(&CLabelVariable::atInt64);
        return true;
    case DT_UINT64:
        f(&CLabelVariable::atUInt64);
        return true;
    case DT_DOUBLE:
    case DT_DOUBLE_ALT1:
    case DT_DOUBLE_ALT2:
    case DT_DOUBLE_ALT3:
    case DT_DOUBLE_ALT4:
        f(&CLabelVariable::atDouble);
        return true;
    case DT_STRING:
        f(&CLabelVariable::atQString);
        return true;
    default:
        return false;
    }
}

// Integer quotient that never traps: a zero divisor gives 0, and the most
// negative value divided by -1 gives the most negative value again. Narrow
// types divide their int-promoted values, so plain char follows the
// platform's char signedness.
template <typename T>
T quotient(T a, T b)
{
    using Promoted = decltype(+a);
    using Wide = std::make_unsigned_t<Promoted>;
    if (b == 0)
        return T(0);
    if constexpr (std::is_signed_v<Promoted>) {
        if (Promoted(b) == -1)
            return T(Wide(0) - Wide(a));
    }
    return T(Promoted(a) / Promoted(b));
}

template <typename T>
T compute(Arithmetic op, T a, T b)
{
    if constexpr (std::is_same_v<T, bool>) {
        switch (op) {
        case Arithmetic::Add:
            return a || b;
        case Arithmetic::Subtract:
            return a != b;
        case Arithmetic::Multiply:
        case Arithmetic::Divide: // a false divisor gives false
            return a && b;
        }
    } else if constexpr (std::is_integral_v<T>) {
        // Two's-complement wrap-around, done in unsigned arithmetic of at
        // least int width so that no signed overflow can occur.
        using Wide = std::make_unsigned_t<decltype(+a)>;
        switch (op) {
        case Arithmetic::Add:
            return T(Wide(a) + Wide(b));
        case Arithmetic::Subtract:
            return T(Wide(a) - Wide(b));
        case Arithmetic::Multiply:
            return T(Wide(a) * Wide(b));
        case Arithmetic::Divide:
            return quotient(a, b);
        }
    } else if constexpr (std::is_floating_point_v<T>) {
        switch (op) {
        case Arithmetic::Add:
            return a + b;
        case Arithmetic::Subtract:
            return a - b;
        case Arithmetic::Multiply:
            return a * b;
        case Arithmetic::Divide:
            return a / b;
        }
    } else {
        // Texts: only addition is defined, as concatenation.
        if (op == Arithmetic::Add)
            return a + b;
    }
    return T();
}

// Both lists must hold exactly `count` elements of the left operand's type.
template <typename T>
bool sizesMatch(const CLabelVariable &left, const CLabelVariable &right)
{
    return left.value.value<QList<T>>().size() == left.count
        && right.value.value<QList<T>>().size() == left.count;
}

template <typename T>
QVariant combine(CLabelVariable &left, CLabelVariable &right, Accessor<T> at, Arithmetic op)
{
    QList<T> result;
    if (sizesMatch<T>(left, right)) {
        result.reserve(left.count);
        for (int i = 0; i < left.count; ++i) {
            const T a = (left.*at)(i);
            const T b = (right.*at)(i);
            result.append(compute(op, a, b));
        }
    }
    return QVariant::fromValue(result);
}

template <typename T>
bool elementsEqual(CLabelVariable &left, CLabelVariable &right, Accessor<T> at, bool membersMatch)
{
    if (!sizesMatch<T>(left, right))
        return false;
    if (left.count == 0)
        return membersMatch;
    for (int i = 0; i < left.count; ++i) {
        const T a = (left.*at)(i);
        const T b = (right.*at)(i);
        if (!membersMatch || !(a == b))
            return false;
    }
    return true;
}

CLabelVariable arithmetic(CLabelVariable &left, const CLabelVariable &other, Arithmetic op)
{
    CLabelVariable result;
    result.status = other.status;
    result.address = other.address;
    result.count = other.count;
    result.dataType = other.dataType;
    result.auxText = other.auxText;
    result.timestamp = QDateTime::currentDateTime();

    if (left.dataType == DT_STRING && op != Arithmetic::Add)
        return CLabelVariable();
    // The accessors record their outcome in the right operand too. They are
    // non-const in the host's declaration and write only the mutable
    // accessStatus, so calling them on a const operand is sound.
    CLabelVariable &right = const_cast<CLabelVariable &>(other); // NOLINT(cppcoreguidelines-pro-type-const-cast)
    const bool handled = withAccessor(left.dataType, [&](auto at) {
        result.value = combine(left, right, at, op);
    });
    return handled ? result : CLabelVariable();
}

} // namespace

// cppcheck-suppress operatorEqVarError ; accessStatus and auxInt stay the target's on purpose
CLabelVariable &CLabelVariable::operator=(const CLabelVariable &other)
{
    status = other.status;
    value = other.value;
    timestamp = other.timestamp;
    address = other.address;
    count = other.count;
    dataType = other.dataType;
    auxText = other.auxText;
    return *this;
}

QString CLabelVariable::atQString(int index)
{
    return elementAt<QString>(value, index, accessStatus);
}

bool CLabelVariable::atbool(int index)
{
    return elementAt<bool>(value, index, accessStatus);
}

char CLabelVariable::atchar(int index)
{
    return elementAt<char>(value, index, accessStatus);
}

char CLabelVariable::atInt8(int index)
{
    return elementAt<char>(value, index, accessStatus);
}

unsigned char CLabelVariable::atUInt8(int index)
{
    return elementAt<unsigned char>(value, index, accessStatus);
}

short CLabelVariable::atInt16(int index)
{
    return elementAt<short>(value, index, accessStatus);
}

unsigned short CLabelVariable::atUInt16(int index)
{
    return elementAt<unsigned short>(value, index, accessStatus);
}

int CLabelVariable::atInt32(int index)
{
    return elementAt<int>(value, index, accessStatus);
}

unsigned int CLabelVariable::atUInt32(int index)
{
    return elementAt<unsigned int>(value, index, accessStatus);
}

float CLabelVariable::atFloat(int index)
{
    return elementAt<float>(value, index, accessStatus);
}

long long CLabelVariable::atInt64(int index)
{
    return elementAt<long long>(value, index, accessStatus);
}

unsigned long long CLabelVariable::atUInt64(int index)
{
    return elementAt<unsigned long long>(value, index, accessStatus);
}

double CLabelVariable::atDouble(int index)
{
    return elementAt<double>(value, index, accessStatus);
}

CLabelVariable CLabelVariable::operator+(const CLabelVariable &other)
{
    return arithmetic(*this, other, Arithmetic::Add);
}

CLabelVariable CLabelVariable::operator-(const CLabelVariable &other)
{
    return arithmetic(*this, other, Arithmetic::Subtract);
}

CLabelVariable CLabelVariable::operator*(const CLabelVariable &other)
{
    return arithmetic(*this, other, Arithmetic::Multiply);
}

CLabelVariable CLabelVariable::operator/(const CLabelVariable &other)
{
    return arithmetic(*this, other, Arithmetic::Divide);
}

bool CLabelVariable::operator==(const CLabelVariable &other)
{
    const bool membersMatch = status == other.status && address == other.address
        && count == other.count && dataType == other.dataType && auxText == other.auxText;
    bool equal = membersMatch;
    // The accessors record their outcome in the right operand too. They are
    // non-const in the host's declaration and write only the mutable
    // accessStatus, so calling them on a const operand is sound.
    CLabelVariable &right = const_cast<CLabelVariable &>(other); // NOLINT(cppcoreguidelines-pro-type-const-cast)
    withAccessor(dataType, [&](auto at) { equal = elementsEqual(*this, right, at, membersMatch); });
    return equal;
}
