#ifndef CLABELVARIABLE_H
#define CLABELVARIABLE_H

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

// Element type of a label value. The ALT codes carry exactly the element list
// of their base type; 25 to 32 are reserved and carry no list.
enum DataType {
    DT_NONE = 0,
    DT_BOOL = 1,
    DT_INT8 = 2,
    DT_UINT8 = 3,
    DT_INT16 = 4,
    DT_UINT16 = 5,
    DT_INT32 = 6,
    DT_UINT32 = 7,
    DT_FLOAT = 8,
    DT_INT64 = 9,
    DT_UINT64 = 10,
    DT_DOUBLE = 11,
    DT_STRING = 12,
    DT_INT16_ALT1 = 13,
    DT_INT16_ALT2 = 14,
    DT_UINT16_ALT1 = 15,
    DT_UINT16_ALT2 = 16,
    DT_INT32_ALT1 = 17,
    DT_INT32_ALT2 = 18,
    DT_INT32_ALT3 = 19,
    DT_INT32_ALT4 = 20,
    DT_UINT32_ALT1 = 21,
    DT_UINT32_ALT2 = 22,
    DT_UINT32_ALT3 = 23,
    DT_UINT32_ALT4 = 24,
    DT_RESERVED_25 = 25,
    DT_RESERVED_26 = 26,
    DT_RESERVED_27 = 27,
    DT_RESERVED_28 = 28,
    DT_RESERVED_29 = 29,
    DT_RESERVED_30 = 30,
    DT_RESERVED_31 = 31,
    DT_RESERVED_32 = 32,
    DT_FLOAT_ALT1 = 33,
    DT_FLOAT_ALT2 = 34,
    DT_FLOAT_ALT3 = 35,
    DT_FLOAT_ALT4 = 36,
    DT_DOUBLE_ALT1 = 37,
    DT_DOUBLE_ALT2 = 38,
    DT_DOUBLE_ALT3 = 39,
    DT_DOUBLE_ALT4 = 40
};

// Outcome codes: `status` holds the outcome of the last driver operation,
// `accessStatus` the outcome of the last element access.
enum LabelStatus {
    LV_OK = 0,
    LV_UNSET = 1,
    LV_BAD_TYPE = 2,
    LV_BAD_COUNT = 4,
    LV_BAD_ADDRESS = 5,
    LV_REPLY_ERROR = 7,
    LV_NO_REPLY = 8,
    LV_TRANSACTION_ERROR = 9,
    LV_INDEX_OUT_OF_RANGE = 10,
    LV_TYPE_MISMATCH = 11
};

// The value record that crosses the boundary between the HMI host and a
// driver plug-in. The host is built against this very declaration: the nine
// members, their order and their types must not change.
// Moves are copies: a move must keep the target's accessStatus and auxInt as
// the copy assignment does.
// NOLINTNEXTLINE(cppcoreguidelines-special-member-functions)
class CLabelVariable
{
public:
    int status = LV_UNSET;
    // Written by the element accessors, also on operands passed as const.
    mutable int accessStatus = LV_UNSET;
    QVariant value;
    QDateTime timestamp;
    QString address;
    int count = 0;
    DataType dataType = DT_NONE;
    int auxInt = 0;
    QString auxText;

    CLabelVariable() = default;
    CLabelVariable(const CLabelVariable &other) = default;
    // Takes everything but accessStatus and auxInt, which stay the target's.
    CLabelVariable &operator=(const CLabelVariable &other);
    ~CLabelVariable() = default;

    QString atQString(int index);
    bool atbool(int index);
    char atchar(int index);
    char atInt8(int index);
    unsigned char atUInt8(int index);
    short atInt16(int index);
    unsigned short atUInt16(int index);
    int atInt32(int index);
    unsigned int atUInt32(int index);
    float atFloat(int index);
    long long atInt64(int index);
    unsigned long long atUInt64(int index);
    double atDouble(int index);

    CLabelVariable operator+(const CLabelVariable &other);
    CLabelVariable operator-(const CLabelVariable &other);
    CLabelVariable operator*(const CLabelVariable &other);
    CLabelVariable operator/(const CLabelVariable &other);
    bool operator==(const CLabelVariable &other);
};

#endif // CLABELVARIABLE_H
