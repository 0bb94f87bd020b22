/*
 * Checks a record class that holds a typed list in a QVariant together with status, address, count
 * and type code. Small helpers build lists of an exact element type, compare records member by
 * member, and turn an accessor number or an operator character into a call, so that whole test
 * cases can be written as table rows. Qt Test runs each `_data` slot first and then the slot of
 * the same name once per row. The accessors leave their outcome in `accessStatus`, and the
 * operator tests use that as a trace: a marker value that is still there afterwards shows that no
 * element was read.
 */
#include <CLabelVariable>

#include <QtTest>

#include <initializer_list>
#include <limits>
#include <type_traits>
#include <utility>

namespace {

// Plain char is signed in the default build and unsigned in the build that
// mirrors the K plug-in; results that depend on it are chosen by this.
constexpr bool kSignedChar = std::is_signed<char>::value;

// Wraps the items as QList<T> under exactly that meta-type, with T written out by the caller.
// Braced items may not narrow, which is why callers write char(0xfc): the constant 252 does not
// fit a signed char.
template <typename T>
QVariant listOf(std::initializer_list<T> items)
{
    return QVariant::fromValue(QList<T>(items));
}

// Takes plain ints so that one set of numbers can serve every element type.
template <typename T>
QVariant convertedList(std::initializer_list<int> items)
{
    QList<T> list;
    // The explicit cast permits the narrowing that listOf refuses: -1 becomes 65535 as unsigned
    // short, true as bool and -1.0 as float.
    for (int item : items)
        list.append(T(item));
    return QVariant::fromValue(list);
}

// A list of the element type that the base type code carries, from small
// numbers (converted as a C++ cast would convert them).
QVariant numbers(int base, std::initializer_list<int> items)
{
    // ALT codes have no case here; callers pass the base code, the second member of a kAltCodes
    // pair.
    switch (base) {
    case DT_BOOL: return convertedList<bool>(items);
    case DT_INT8: return convertedList<char>(items);
    case DT_UINT8: return convertedList<unsigned char>(items);
    case DT_INT16: return convertedList<short>(items);
    case DT_UINT16: return convertedList<unsigned short>(items);
    case DT_INT32: return convertedList<int>(items);
    case DT_UINT32: return convertedList<unsigned int>(items);
    case DT_FLOAT: return convertedList<float>(items);
    case DT_INT64: return convertedList<long long>(items);
    case DT_UINT64: return convertedList<unsigned long long>(items);
    case DT_DOUBLE: return convertedList<double>(items);
    // Texts need a branch of their own because a cast from int does not give decimal digits; {0,
    // 1} becomes "0" and "1".
    case DT_STRING: {
        QList<QString> texts;
        for (int item : items)
            texts.append(QString::number(item));
        // Stored as QList<QString>, not QStringList, since Qt 5 treats the two as different
        // meta-types and atQString is expected to accept just the former.
        return QVariant::fromValue(texts);
    }
    }
    // A code outside the switch gives an invalid variant, which the arithmetic table would read as
    // "expect the default record".
    return QVariant();
}

// equality_data() pairs each of these codes with itself and adds kAltCodes, so that both kinds of
// code run through the same rows.
const int kBaseTypes[] = {DT_BOOL, DT_INT8, DT_UINT8, DT_INT16, DT_UINT16, DT_INT32,
                          DT_UINT32, DT_FLOAT, DT_INT64, DT_UINT64, DT_DOUBLE, DT_STRING};

// Every ALT code with the base type whose list it carries.
const std::pair<int, int> kAltCodes[] = {
    {DT_INT16_ALT1, DT_INT16},   {DT_INT16_ALT2, DT_INT16},   {DT_UINT16_ALT1, DT_UINT16},
    {DT_UINT16_ALT2, DT_UINT16}, {DT_INT32_ALT1, DT_INT32},   {DT_INT32_ALT2, DT_INT32},
    {DT_INT32_ALT3, DT_INT32},   {DT_INT32_ALT4, DT_INT32},   {DT_UINT32_ALT1, DT_UINT32},
    {DT_UINT32_ALT2, DT_UINT32}, {DT_UINT32_ALT3, DT_UINT32}, {DT_UINT32_ALT4, DT_UINT32},
    {DT_FLOAT_ALT1, DT_FLOAT},   {DT_FLOAT_ALT2, DT_FLOAT},   {DT_FLOAT_ALT3, DT_FLOAT},
    {DT_FLOAT_ALT4, DT_FLOAT},   {DT_DOUBLE_ALT1, DT_DOUBLE}, {DT_DOUBLE_ALT2, DT_DOUBLE},
    {DT_DOUBLE_ALT3, DT_DOUBLE}, {DT_DOUBLE_ALT4, DT_DOUBLE},
};

// Codes without a list of their own: none, reserved, beyond the last one.
const int kUnhandledCodes[] = {DT_NONE, DT_RESERVED_25, DT_RESERVED_32, 41};

// The result says whether List was the right type to compare as, not whether the lists were equal.
// Unequal lists are reported through QCOMPARE.
template <typename List>
bool compareAs(const QVariant &actual, const QVariant &expected)
{
    if (expected.userType() != qMetaTypeId<List>())
        return false;
    // On failure QCOMPARE executes a plain `return;`, which does not compile in a function
    // returning bool. The lambda gives it a void function to leave; the failure is still recorded.
    [&] { QCOMPARE(actual.value<List>(), expected.value<List>()); }();
    // True even after a failed comparison, so that the caller stops searching and does not add a
    // second, misleading failure about the list type.
    return true;
}

// The fold over || tries the types from left to right and stops at the first one that matches the
// expected list; false means that none did.
template <typename... Lists>
bool compareAsOneOf(const QVariant &actual, const QVariant &expected)
{
    return (compareAs<Lists>(actual, expected) || ...);
}

// Same list type and the same elements (operator== per element, so a NaN
// never matches).
void compareElements(const QVariant &actual, const QVariant &expected)
{
    // Type names come first: on a difference the function ends here, before value<List>() could
    // convert one list type into another. An invalid variant has a null name, which becomes an
    // empty QByteArray, so two invalid variants pass. As with the other helpers, a failure leaves
    // just this function and the calling test continues.
    QCOMPARE(QByteArray(actual.typeName()), QByteArray(expected.typeName()));
    // An invalid expected value has no elements, and the name check has already shown that the
    // actual one is invalid too. QStringList is listed beside QList<QString> because one accessor
    // row stores a real QStringList.
    if (!expected.isValid()
        || compareAsOneOf<QList<bool>, QList<char>, QList<unsigned char>, QList<short>,
                          QList<unsigned short>, QList<int>, QList<unsigned int>, QList<float>,
                          QList<long long>, QList<unsigned long long>, QList<double>,
                          QList<QString>, QStringList>(actual, expected))
        return;
    // Reached when a row uses an element type missing from the pack above; without it such a row
    // would pass with its elements uncompared.
    QFAIL("unexpected list type");
}

// Serves both the default constructor and the operators, which are expected to return this same
// record when they have no operation for the left operand's type code.
void verifyDefaultRecord(const CLabelVariable &r)
{
    // QCOMPARE wants both sides to have the same type; the status members are int, so the
    // enumerator is cast.
    QCOMPARE(r.status, int(LV_UNSET));
    QCOMPARE(r.accessStatus, int(LV_UNSET));
    QVERIFY(!r.value.isValid());
    // isNull() is stricter than a test for emptiness: a text set to "" would fail the address and
    // auxText checks.
    QVERIFY(r.timestamp.isNull());
    QVERIFY(r.address.isNull());
    QCOMPARE(r.count, 0);
    QCOMPARE(r.dataType, DT_NONE);
    QCOMPARE(r.auxInt, 0);
    QVERIFY(r.auxText.isNull());
}

// Every member but accessStatus.
void compareRecords(const CLabelVariable &actual, const CLabelVariable &expected)
{
    QCOMPARE(actual.status, expected.status);
    // Compared by element and not with QVariant's own ==, which in Qt 5 does not call operator==
    // for list types that have no registered comparison.
    compareElements(actual.value, expected.value);
    QCOMPARE(actual.timestamp, expected.timestamp);
    QCOMPARE(actual.address, expected.address);
    QCOMPARE(actual.count, expected.count);
    QCOMPARE(actual.dataType, expected.dataType);
    QCOMPARE(actual.auxInt, expected.auxInt);
    QCOMPARE(actual.auxText, expected.auxText);
}

// Used as an index into accessorCases(), so both must keep the same order. AccessorCount must stay
// last, as it bounds the loop in accessors_data().
enum Accessor {
    AtQString, Atbool, Atchar, AtInt8, AtUInt8, AtInt16, AtUInt16,
    AtInt32, AtUInt32, AtFloat, AtInt64, AtUInt64, AtDouble, AccessorCount
};

// The record is not const because an access writes its outcome into accessStatus. fromValue keeps
// the accessor's exact return type, so accessors() can tell a char result from an int one.
QVariant readElement(CLabelVariable &r, int accessor, int index)
{
    switch (accessor) {
    case AtQString: return QVariant::fromValue(r.atQString(index));
    case Atbool: return QVariant::fromValue(r.atbool(index));
    case Atchar: return QVariant::fromValue(r.atchar(index));
    case AtInt8: return QVariant::fromValue(r.atInt8(index));
    case AtUInt8: return QVariant::fromValue(r.atUInt8(index));
    case AtInt16: return QVariant::fromValue(r.atInt16(index));
    case AtUInt16: return QVariant::fromValue(r.atUInt16(index));
    case AtInt32: return QVariant::fromValue(r.atInt32(index));
    case AtUInt32: return QVariant::fromValue(r.atUInt32(index));
    case AtFloat: return QVariant::fromValue(r.atFloat(index));
    case AtInt64: return QVariant::fromValue(r.atInt64(index));
    case AtUInt64: return QVariant::fromValue(r.atUInt64(index));
    case AtDouble: return QVariant::fromValue(r.atDouble(index));
    }
    // Any other number, AccessorCount included, reads nothing and leaves the record as it was.
    return QVariant();
}

// What one accessor is tested with. The QVariants carry exact types, so element and zero also
// state the return type that is expected.
struct AccessorCase {
    const char *name;
    QVariant list;    // one-element list of the accessor's type
    QVariant element; // its element
    QVariant zero;    // what a failed access returns
    QVariant empty;   // empty list of the accessor's type
};

// Entries stand in the order of the Accessor enumerators. Several integers are chosen so that a
// narrower type or the other signedness could not hold them: 65000 exceeds short, 4000000000
// exceeds int, and 18000000000000000000 exceeds long long. 1.5 and -2.25 have exact binary forms,
// so comparing them with == is reliable.
QVector<AccessorCase> accessorCases()
{
    return {
        {"atQString", listOf<QString>({"x"}), QVariant::fromValue(QString("x")),
         QVariant::fromValue(QString()), listOf<QString>({})},
        {"atbool", listOf<bool>({true}), QVariant::fromValue(true), QVariant::fromValue(false),
         listOf<bool>({})},
        {"atchar", listOf<char>({char(0xfc)}), QVariant::fromValue(char(0xfc)),
         QVariant::fromValue(char(0)), listOf<char>({})},
        {"atInt8", listOf<char>({char(0x81)}), QVariant::fromValue(char(0x81)),
         QVariant::fromValue(char(0)), listOf<char>({})},
        {"atUInt8", listOf<unsigned char>({200}), QVariant::fromValue<unsigned char>(200),
         QVariant::fromValue<unsigned char>(0), listOf<unsigned char>({})},
        {"atInt16", listOf<short>({-300}), QVariant::fromValue<short>(-300),
         QVariant::fromValue<short>(0), listOf<short>({})},
        {"atUInt16", listOf<unsigned short>({65000}), QVariant::fromValue<unsigned short>(65000),
         QVariant::fromValue<unsigned short>(0), listOf<unsigned short>({})},
        {"atInt32", listOf<int>({-70000}), QVariant::fromValue(-70000), QVariant::fromValue(0),
         listOf<int>({})},
        {"atUInt32", listOf<unsigned int>({4000000000u}), QVariant::fromValue(4000000000u),
         QVariant::fromValue(0u), listOf<unsigned int>({})},
        {"atFloat", listOf<float>({1.5f}), QVariant::fromValue(1.5f), QVariant::fromValue(0.0f),
         listOf<float>({})},
        {"atInt64", listOf<long long>({-5000000000LL}), QVariant::fromValue(-5000000000LL),
         QVariant::fromValue(0LL), listOf<long long>({})},
        {"atUInt64", listOf<unsigned long long>({18000000000000000000ULL}),
         QVariant::fromValue(18000000000000000000ULL), QVariant::fromValue(0ULL),
         listOf<unsigned long long>({})},
        {"atDouble", listOf<double>({-2.25}), QVariant::fromValue(-2.25), QVariant::fromValue(0.0),
         listOf<double>({})},
    };
}

// Lets the operator be a table column. The left operand is passed as a modifiable reference and
// the right one as const, and both are the caller's own objects, so arithmetic() can inspect them
// after the call.
CLabelVariable apply(CLabelVariable &left, char op, const CLabelVariable &right)
{
    switch (op) {
    case '+': return left + right;
    case '-': return left - right;
    case '*': return left * right;
    case '/': return left / right;
    }
    // An unknown character touches neither operand, so the op column should hold one of the four
    // above.
    return CLabelVariable();
}

// A fixed moment that lies before the time of the run. A result that merely copied an operand's
// timestamp would fall outside the interval measured in arithmetic().
const QDateTime kOperandTime(QDate(2024, 5, 6), QTime(7, 8, 9));

} // namespace

// Qt Test finds the tests through the meta-object, so each one must be a private slot, and a data
// slot must be named after its test with `_data` added.
class tst_CLabelVariable : public QObject
{
    Q_OBJECT

private slots:
    void defaultRecord();
    void accessors_data();
    void accessors();
    void atInt8MatchesAtchar();
    void copyAndAssign();
    void arithmetic_data();
    void arithmetic();
    void equality_data();
    void equality();
};

void tst_CLabelVariable::defaultRecord()
{
    verifyDefaultRecord(CLabelVariable());
}

// The loop gives each of the 13 accessors the same 8 rows, 104 in all; the rows after it add named
// cases with lists of two elements and text lists.
void tst_CLabelVariable::accessors_data()
{
    // Rows must stream their values in this order and with exactly these types, because Qt Test
    // checks the type of each one. That is the reason for the int(...) around enumerators.
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("accessor");
    QTest::addColumn<int>("index");
    QTest::addColumn<QVariant>("expected");
    QTest::addColumn<int>("expectedStatus");

    const QVector<AccessorCase> cases = accessorCases();
    for (int a = 0; a < AccessorCount; ++a) {
        // Relies on accessorCases() and the Accessor enumeration having the same order and length;
        // `a` goes into the row as the accessor number.
        const AccessorCase &c = cases.at(a);
        // The type is checked before the index: no list means a mismatch
        // for any index.
        for (int index : {0, -1, 3})
            QTest::addRow("default record, %s(%d)", c.name, index)
                << QVariant() << a << index << c.zero << int(LV_TYPE_MISMATCH);
        // The list holds one element, so index 0 is the last good one and index 1 the first beyond
        // the end.
        QTest::addRow("%s, own list", c.name) << c.list << a << 0 << c.element << int(LV_OK);
        QTest::addRow("%s, past the end", c.name)
            << c.list << a << 1 << c.zero << int(LV_INDEX_OUT_OF_RANGE);
        // With the right list type even index 0 is a range error here, not a type mismatch.
        for (int index : {0, -1})
            QTest::addRow("%s, empty list, index %d", c.name, index)
                << c.empty << a << index << c.zero << int(LV_INDEX_OUT_OF_RANGE);
        // A list of another element type is never converted.
        const AccessorCase &other = cases.at(a == Atchar || a == AtInt8 ? AtUInt8 : (a + 1) % AccessorCount);
        // The foreign list belongs to the next accessor, wrapping from AtDouble (12 + 1) % 13 = 0
        // to AtQString. Atchar and AtInt8 both read QList<char>, so the neighbour of Atchar would
        // be no mismatch; both use the list of AtUInt8 instead.
        QTest::addRow("%s on the list of %s", c.name, other.name)
            << other.list << a << 0 << c.zero << int(LV_TYPE_MISMATCH);
    }

    // Two shorts give a good index on either side of the boundary: 0 and 1 succeed, 2 and -1 are
    // out of range.
    const QVariant minusOneSeven = listOf<short>({-1, 7});
    QTest::newRow("{-1, 7} atInt16(0)") << minusOneSeven << int(AtInt16) << 0
                                        << QVariant::fromValue<short>(-1) << int(LV_OK);
    QTest::newRow("{-1, 7} atInt16(1)") << minusOneSeven << int(AtInt16) << 1
                                        << QVariant::fromValue<short>(7) << int(LV_OK);
    QTest::newRow("{-1, 7} atInt16(2)") << minusOneSeven << int(AtInt16) << 2
                                        << QVariant::fromValue<short>(0) << int(LV_INDEX_OUT_OF_RANGE);
    QTest::newRow("{-1, 7} atInt16(-1)") << minusOneSeven << int(AtInt16) << -1
                                         << QVariant::fromValue<short>(0) << int(LV_INDEX_OUT_OF_RANGE);
    // The type must match exactly: -1 is not reinterpreted as 65535.
    QTest::newRow("{-1, 7} atUInt16(0)") << minusOneSeven << int(AtUInt16) << 0
                                         << QVariant::fromValue<unsigned short>(0) << int(LV_TYPE_MISMATCH);
    // Even a widening that loses nothing, short to int, counts as a mismatch.
    QTest::newRow("{-1, 7} atInt32(0)") << minusOneSeven << int(AtInt32) << 0
                                        << QVariant::fromValue(0) << int(LV_TYPE_MISMATCH);
    QTest::newRow("atQString on QList<int>") << listOf<int>({1, 2}) << int(AtQString) << 0
                                             << QVariant::fromValue(QString()) << int(LV_TYPE_MISMATCH);
    // In Qt 5 a QStringList is a meta-type of its own, not a QList<QString>.
    QTest::newRow("atQString on QStringList") << QVariant(QStringList{"a"}) << int(AtQString) << 0
                                              << QVariant::fromValue(QString()) << int(LV_TYPE_MISMATCH);
    // A text past the first position shows that the index is honoured for strings as well.
    QTest::newRow("atQString, second text") << listOf<QString>({"a", "bc"}) << int(AtQString) << 1
                                            << QVariant::fromValue(QString("bc")) << int(LV_OK);
}

// Runs one access on a record whose list comes from the row, then checks the outcome, the returned
// type, the value and that the list is unchanged.
void tst_CLabelVariable::accessors()
{
    QFETCH(QVariant, value);
    QFETCH(int, accessor);
    QFETCH(int, index);
    QFETCH(QVariant, expected);
    QFETCH(int, expectedStatus);

    CLabelVariable r;
    r.value = value;
    r.accessStatus = 99; // every call must write its outcome
    const QVariant actual = readElement(r, accessor, index);

    QCOMPARE(r.accessStatus, expectedStatus);
    // Checked before the value because == on QVariants in Qt 5 may convert between numeric types,
    // so an int 0 could pass for an unsigned 0.
    QCOMPARE(actual.userType(), expected.userType());
    QCOMPARE(actual, expected);
    // Qt's == treats a null and an empty QString as equal, so this separate check is what requires
    // a failed atQString to return a null text.
    if (expected.userType() == QMetaType::QString)
        QCOMPARE(actual.toString().isNull(), expected.toString().isNull());
    compareElements(r.value, value);
}

// Both accessors read QList<char> and must agree on the value and the status for every index
// tried.
void tst_CLabelVariable::atInt8MatchesAtchar()
{
    CLabelVariable r;
    // The bytes surround the sign change at 0x80. Index 3 holds 0xfc, which is 252 for an unsigned
    // char and 252 - 256 = -4 for a signed one.
    r.value = listOf<char>({0x00, 0x7f, char(0x80), char(0xfc), char(0xff)});
    // Valid indexes are 0 to 4, so -1 and 5 add one failing access at each end.
    for (int i = -1; i <= 5; ++i) {
        const char viaInt8 = r.atInt8(i);
        // Saved now because the atchar call below overwrites accessStatus in the same record.
        const int int8Status = r.accessStatus;
        QCOMPARE(r.atchar(i), viaInt8);
        QCOMPARE(r.accessStatus, int8Status);
    }
    // The byte keeps the sign of the platform's plain char.
    QCOMPARE(int(r.atInt8(3)), kSignedChar ? -4 : 252);
}

// Copy construction and assignment differ on purpose in what is expected: a copy takes
// accessStatus and auxInt along, while assignment leaves both of the target's own values in place.
void tst_CLabelVariable::copyAndAssign()
{
    CLabelVariable b;
    b.status = LV_REPLY_ERROR;
    b.accessStatus = LV_OK;
    b.value = listOf<int>({1, 2});
    b.timestamp = kOperandTime;
    b.address = "D0100";
    b.count = 2;
    b.dataType = DT_INT32;
    b.auxInt = 42;
    b.auxText = "note";

    const CLabelVariable copy(b);
    compareRecords(copy, b);
    // compareRecords() leaves this member out, so it needs a check of its own.
    QCOMPARE(copy.accessStatus, int(LV_OK));

    // The target starts with other values than b in each member, so both a member that was not
    // assigned and one that was wrongly overwritten become visible.
    CLabelVariable a;
    a.status = LV_OK;
    a.accessStatus = LV_TYPE_MISMATCH;
    a.value = listOf<short>({9});
    a.timestamp = kOperandTime.addDays(1);
    a.address = "old";
    a.count = 1;
    a.dataType = DT_INT16;
    a.auxInt = 5;
    a.auxText = "old";

    // Binding to a reference and comparing addresses proves that assignment returns the target
    // itself and not a copy.
    CLabelVariable &assigned = (a = b);
    QCOMPARE(&assigned, &a);
    QCOMPARE(a.accessStatus, int(LV_TYPE_MISMATCH));
    // Must come before the next line, which overwrites the kept 5 so that compareRecords() can be
    // used for the remaining members.
    QCOMPARE(a.auxInt, 5);
    a.auxInt = b.auxInt; // the only other member that stays the target's
    compareRecords(a, b);
}

// Each row holds two operands with their type codes and counts, an operator and the list that
// should result. The expected lists fix wrap-around for integer overflow, zero for integer
// division by zero, and ordinary infinities for floating point.
void tst_CLabelVariable::arithmetic_data()
{
    QTest::addColumn<int>("leftType");
    QTest::addColumn<QVariant>("left");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("rightType");
    QTest::addColumn<QVariant>("right");
    QTest::addColumn<int>("rightCount");
    QTest::addColumn<char>("op");
    QTest::addColumn<QVariant>("expected"); // invalid: the default record

    // Shorthand for rows whose operands share one type code and count. The count has to equal the
    // length of both lists, otherwise the expected result is an empty list; operands that differ
    // in type or count are written out with newRow.
    const auto row = [](const char *name, int type, const QVariant &left, char op,
                        const QVariant &right, const QVariant &expected, int count = 1) {
        QTest::newRow(name) << type << left << count << type << right << count << op << expected;
    };

    // Bools compute as 0 and 1 and any nonzero result is true: true + true = 2 gives true, false -
    // true = -1 gives true, and true - true = 0 gives false.
    const QVariant tf = listOf<bool>({true, false});
    const QVariant tt = listOf<bool>({true, true});
    row("bool +", DT_BOOL, tf, '+', tt, listOf<bool>({true, true}), 2);
    row("bool -", DT_BOOL, tf, '-', tt, listOf<bool>({false, true}), 2);
    row("bool *", DT_BOOL, tf, '*', tt, listOf<bool>({true, false}), 2);
    row("bool /", DT_BOOL, tf, '/', tt, listOf<bool>({true, false}), 2);
    // A false divisor counts as zero, and like the integer types it yields zero, here false,
    // whatever the dividend.
    row("bool / false", DT_BOOL, tf, '/', listOf<bool>({false, false}), listOf<bool>({false, false}), 2);

    // 300 does not fit in a byte, and 300 - 256 = 44 remains.
    row("uint8 200 + 100", DT_UINT8, listOf<unsigned char>({200}), '+', listOf<unsigned char>({100}),
        listOf<unsigned char>({44}));
    row("uint8 5 - 6", DT_UINT8, listOf<unsigned char>({5}), '-', listOf<unsigned char>({6}),
        listOf<unsigned char>({255}));
    row("uint8 16 * 17", DT_UINT8, listOf<unsigned char>({16}), '*', listOf<unsigned char>({17}),
        listOf<unsigned char>({16}));
    // 255 * 255 = 65025 = 254 * 256 + 1, so the low byte is 1.
    row("uint8 255 * 255", DT_UINT8, listOf<unsigned char>({255}), '*', listOf<unsigned char>({255}),
        listOf<unsigned char>({1}));
    row("uint8 255 / 16", DT_UINT8, listOf<unsigned char>({255}), '/', listOf<unsigned char>({16}),
        listOf<unsigned char>({15}));
    row("uint8 / 0", DT_UINT8, listOf<unsigned char>({9}), '/', listOf<unsigned char>({0}),
        listOf<unsigned char>({0}));

    // Sums, differences and products give the same bytes whatever the sign
    // of char; quotients divide the promoted values.
    row("int8 0xfc + 0x02", DT_INT8, listOf<char>({char(0xfc)}), '+', listOf<char>({0x02}),
        listOf<char>({char(0xfe)}));
    // Signed, -128 - 1 = -129 wraps to 127; unsigned, 128 - 1 = 127. The byte is 0x7f either way.
    row("int8 0x80 - 0x01", DT_INT8, listOf<char>({char(0x80)}), '-', listOf<char>({0x01}),
        listOf<char>({0x7f}));
    row("int8 0xfc * 0x02", DT_INT8, listOf<char>({char(0xfc)}), '*', listOf<char>({0x02}),
        listOf<char>({char(0xf8)}));
    // Signed, -4 / 2 = -2, which is the byte 0xfe; unsigned, 252 / 2 = 126, which is 0x7e.
    row("int8 0xfc / 0x02", DT_INT8, listOf<char>({char(0xfc)}), '/', listOf<char>({0x02}),
        listOf<char>({char(kSignedChar ? 0xfe : 0x7e)}));
    // Signed, -128 / -1 = 128, which is stored as 0x80; unsigned, 128 / 255 = 0.
    row("int8 0x80 / 0xff", DT_INT8, listOf<char>({char(0x80)}), '/', listOf<char>({char(0xff)}),
        listOf<char>({char(kSignedChar ? 0x80 : 0x00)}));
    row("int8 / 0", DT_INT8, listOf<char>({0x05}), '/', listOf<char>({0}), listOf<char>({0}));

    row("int16 32767 + 1", DT_INT16, listOf<short>({32767}), '+', listOf<short>({1}),
        listOf<short>({-32768}));
    // 90000 - 65536 = 24464.
    row("int16 300 * 300", DT_INT16, listOf<short>({300}), '*', listOf<short>({300}),
        listOf<short>({24464}));
    row("int16 -32768 * -1", DT_INT16, listOf<short>({-32768}), '*', listOf<short>({-1}),
        listOf<short>({-32768}));
    // The division happens in int, where 32768 fits; storing it back into a short wraps to -32768.
    row("int16 -32768 / -1", DT_INT16, listOf<short>({-32768}), '/', listOf<short>({-1}),
        listOf<short>({-32768}));
    // Integer division truncates toward zero, so -3.5 becomes -3 and not -4.
    row("int16 -7 / 2", DT_INT16, listOf<short>({-7}), '/', listOf<short>({2}), listOf<short>({-3}));
    row("int16 / 0", DT_INT16, listOf<short>({-7}), '/', listOf<short>({0}), listOf<short>({0}));

    row("uint16 0 - 1", DT_UINT16, listOf<unsigned short>({0}), '-', listOf<unsigned short>({1}),
        listOf<unsigned short>({65535}));
    row("uint16 65535 + 1", DT_UINT16, listOf<unsigned short>({65535}), '+',
        listOf<unsigned short>({1}), listOf<unsigned short>({0}));
    // Both operands promote to int, and the product 4294836225 exceeds its maximum, so a plain
    // multiplication would be signed overflow. The expected low 16 bits are 1.
    row("uint16 65535 * 65535", DT_UINT16, listOf<unsigned short>({65535}), '*',
        listOf<unsigned short>({65535}), listOf<unsigned short>({1}));
    row("uint16 65535 / 2", DT_UINT16, listOf<unsigned short>({65535}), '/',
        listOf<unsigned short>({2}), listOf<unsigned short>({32767}));

    // Signed overflow is undefined in C++, so the rows with these limits pin a definite result:
    // the low 32 bits in two's complement.
    const int intMin = std::numeric_limits<int>::min();
    const int intMax = std::numeric_limits<int>::max();
    row("int32 element-wise", DT_INT32, listOf<int>({1, 2, 3}), '+', listOf<int>({10, 20, 30}),
        listOf<int>({11, 22, 33}), 3);
    row("int32 7 / -2", DT_INT32, listOf<int>({7}), '/', listOf<int>({-2}), listOf<int>({-3}));
    row("int32 max + 1", DT_INT32, listOf<int>({intMax}), '+', listOf<int>({1}), listOf<int>({intMin}));
    row("int32 min - 1", DT_INT32, listOf<int>({intMin}), '-', listOf<int>({1}), listOf<int>({intMax}));
    // The product is 2^32, whose low 32 bits are all zero.
    row("int32 65536 * 65536", DT_INT32, listOf<int>({65536}), '*', listOf<int>({65536}),
        listOf<int>({0}));
    row("int32 min * -1", DT_INT32, listOf<int>({intMin}), '*', listOf<int>({-1}), listOf<int>({intMin}));
    // The true quotient 2147483648 does not fit in int, and a plain division would be undefined
    // and stops the program on some processors. The expected result is the wrapped value, intMin.
    row("int32 min / -1", DT_INT32, listOf<int>({intMin}), '/', listOf<int>({-1}), listOf<int>({intMin}));
    row("int32 / 0", DT_INT32, listOf<int>({5}), '/', listOf<int>({0}), listOf<int>({0}));

    const unsigned int uintMax = std::numeric_limits<unsigned int>::max();
    row("uint32 0 - 1", DT_UINT32, listOf<unsigned int>({0}), '-', listOf<unsigned int>({1}),
        listOf<unsigned int>({4294967295u}));
    // Modulo 2^32 the maximum equals -1, and -1 * -1 = 1.
    row("uint32 max * max", DT_UINT32, listOf<unsigned int>({uintMax}), '*',
        listOf<unsigned int>({uintMax}), listOf<unsigned int>({1}));
    row("uint32 max / 2", DT_UINT32, listOf<unsigned int>({uintMax}), '/', listOf<unsigned int>({2}),
        listOf<unsigned int>({2147483647u}));
    row("uint32 / 0", DT_UINT32, listOf<unsigned int>({uintMax}), '/', listOf<unsigned int>({0}),
        listOf<unsigned int>({0}));

    // The same edge cases as for int32, at 64 bits; no wider standard type is available to hold
    // the intermediate results.
    const long long llMin = std::numeric_limits<long long>::min();
    const long long llMax = std::numeric_limits<long long>::max();
    row("int64 max + 1", DT_INT64, listOf<long long>({llMax}), '+', listOf<long long>({1}),
        listOf<long long>({llMin}));
    row("int64 2^32 * 2^32", DT_INT64, listOf<long long>({1LL << 32}), '*',
        listOf<long long>({1LL << 32}), listOf<long long>({0}));
    row("int64 min * -1", DT_INT64, listOf<long long>({llMin}), '*', listOf<long long>({-1}),
        listOf<long long>({llMin}));
    row("int64 min / -1", DT_INT64, listOf<long long>({llMin}), '/', listOf<long long>({-1}),
        listOf<long long>({llMin}));
    row("int64 -7 / 2", DT_INT64, listOf<long long>({-7}), '/', listOf<long long>({2}),
        listOf<long long>({-3}));
    row("int64 / 0", DT_INT64, listOf<long long>({llMin}), '/', listOf<long long>({0}),
        listOf<long long>({0}));

    const unsigned long long ullMax = std::numeric_limits<unsigned long long>::max();
    row("uint64 0 - 1", DT_UINT64, listOf<unsigned long long>({0}), '-', listOf<unsigned long long>({1}),
        listOf<unsigned long long>({ullMax}));
    row("uint64 max * max", DT_UINT64, listOf<unsigned long long>({ullMax}), '*',
        listOf<unsigned long long>({ullMax}), listOf<unsigned long long>({1}));
    // 2^64 - 1 is divisible by 3, so the quotient 6148914691236517205 is exact. It needs all
    // 64-bit digits, so a detour through double would lose some.
    row("uint64 max / 3", DT_UINT64, listOf<unsigned long long>({ullMax}), '/',
        listOf<unsigned long long>({3}), listOf<unsigned long long>({ullMax / 3}));
    row("uint64 / 0", DT_UINT64, listOf<unsigned long long>({ullMax}), '/',
        listOf<unsigned long long>({0}), listOf<unsigned long long>({0}));

    // Unlike the integers, a zero divisor is not replaced by a zero result: the quotient is an
    // infinity with the dividend's sign. A 0 / 0 row cannot be written this way, since its NaN
    // would not compare equal to itself.
    const float fInf = std::numeric_limits<float>::infinity();
    row("float 1 / 0", DT_FLOAT, listOf<float>({1.0f}), '/', listOf<float>({0.0f}), listOf<float>({fInf}));
    row("float -1 / 0", DT_FLOAT, listOf<float>({-1.0f}), '/', listOf<float>({0.0f}),
        listOf<float>({-fInf}));
    row("float max * 2", DT_FLOAT, listOf<float>({std::numeric_limits<float>::max()}), '*',
        listOf<float>({2.0f}), listOf<float>({fInf}));
    // All three values are exact in binary, so no rounding is involved.
    row("float 0.5 - 0.25", DT_FLOAT, listOf<float>({0.5f}), '-', listOf<float>({0.25f}),
        listOf<float>({0.25f}));

    const double dInf = std::numeric_limits<double>::infinity();
    row("double 1e308 * 10", DT_DOUBLE, listOf<double>({1e308}), '*', listOf<double>({10.0}),
        listOf<double>({dInf}));
    row("double -1 / 0", DT_DOUBLE, listOf<double>({-1.0}), '/', listOf<double>({0.0}),
        listOf<double>({-dInf}));
    // The quotient is rounded, and it matches just when the division is done in double; a float
    // quotient would differ.
    row("double 1 / 3", DT_DOUBLE, listOf<double>({1.0}), '/', listOf<double>({3.0}),
        listOf<double>({1.0 / 3.0}));

    // Texts are concatenated element by element; nothing else is defined.
    row("string +", DT_STRING, listOf<QString>({"ab", "x"}), '+', listOf<QString>({"cd", ""}),
        listOf<QString>({"abcd", "x"}), 2);
    // The count of 1 fits the left list but not the right one with 2 texts. Addition is defined
    // for texts, so the result is an empty list and not the default record.
    row("string + size mismatch", DT_STRING, listOf<QString>({"a"}), '+', listOf<QString>({"b", "c"}),
        listOf<QString>({}));
    // For these operators a text type behaves like a code without any list: the default record is
    // expected and no element is read.
    for (char op : {'-', '*', '/'})
        QTest::addRow("string %c", op) << int(DT_STRING) << listOf<QString>({"a"}) << 1 << int(DT_STRING)
                                       << listOf<QString>({"b"}) << 1 << op << QVariant();

    // ALT codes compute as their base type: 0 - 1 wraps for the unsigned ones.
    for (const auto &alt : kAltCodes)
        QTest::addRow("code %d - like code %d", alt.first, alt.second)
            << alt.first << numbers(alt.second, {0, 5}) << 2 << alt.first << numbers(alt.second, {1, 2})
            << 2 << '-' << numbers(alt.second, {-1, 3});

    // The left operand's type selects the operation; the result's members
    // come from the right operand.
    QTest::newRow("int16 alt1 + int16") << int(DT_INT16_ALT1) << listOf<short>({32767}) << 1
                                        << int(DT_INT16) << listOf<short>({1}) << 1 << '+'
                                        << listOf<short>({-32768});
    // The right operand is labelled as float but holds ints. DT_INT32 on the left decides how both
    // lists are read, so 3 * 4 = 12 is computed in int, while the result still takes the label
    // DT_FLOAT from the right.
    QTest::newRow("int32 + float-typed int list") << int(DT_INT32) << listOf<int>({3}) << 1
                                                  << int(DT_FLOAT) << listOf<int>({4}) << 1 << '*'
                                                  << listOf<int>({12});
    // Both lists are measured against the left count of 1, so the right count of 5 does not
    // prevent 3 + 4 = 7. It does reappear as the result's count.
    QTest::newRow("right count not checked") << int(DT_INT32) << listOf<int>({3}) << 1 << int(DT_INT32)
                                             << listOf<int>({4}) << 5 << '+' << listOf<int>({7});

    // Failed size checks give an empty list of the left operand's type.
    QTest::newRow("int16 with an int list on the right")
        << int(DT_INT16) << listOf<short>({5}) << 1 << int(DT_INT32) << listOf<int>({5}) << 1 << '+'
        << listOf<short>({});
    // Here the left list contradicts its own type code; the expected list follows the code, short,
    // and not the stored ints.
    QTest::newRow("int16 with an int list on the left")
        << int(DT_INT16) << listOf<int>({5}) << 1 << int(DT_INT16) << listOf<short>({5}) << 1 << '+'
        << listOf<short>({});
    // A right operand without a value fails the size check like one with an unsuitable list, and
    // the result keeps the left type.
    QTest::newRow("right operand without a list")
        << int(DT_INT32) << listOf<int>({5}) << 1 << int(DT_NONE) << QVariant() << 0 << '+'
        << listOf<int>({});
    row("count 3, right holds 4", DT_INT32, listOf<int>({1, 2, 3}), '+', listOf<int>({1, 2, 3, 4}),
        listOf<int>({}), 3);
    row("count 2, both hold 1", DT_INT32, listOf<int>({1}), '+', listOf<int>({1}), listOf<int>({}), 2);
    // The lists agree with each other but not with the count, so no sum is formed.
    row("count 0, both hold 1", DT_INT32, listOf<int>({1}), '+', listOf<int>({1}), listOf<int>({}), 0);
    // Here 0 elements match a count of 0; the check passes and there is simply nothing to compute.
    row("count 0, empty lists", DT_INT32, listOf<int>({}), '*', listOf<int>({}), listOf<int>({}), 0);
    // No list length equals -1, so this ends as a failed size check.
    row("negative count", DT_DOUBLE, listOf<double>({}), '/', listOf<double>({}), listOf<double>({}), -1);

    // Codes without a list give the default record whatever the operands hold.
    for (int code : kUnhandledCodes)
        for (char op : {'+', '-', '*', '/'})
            QTest::addRow("code %d %c", code, op) << code << listOf<int>({6}) << 1 << int(DT_INT32)
                                                  << listOf<int>({3}) << 1 << op << QVariant();
}

// Builds two operands that differ in most members, applies the operator once, and then checks
// where each member of the result came from and what happened to the operands.
void tst_CLabelVariable::arithmetic()
{
    QFETCH(int, leftType);
    QFETCH(QVariant, left);
    QFETCH(int, count);
    QFETCH(int, rightType);
    QFETCH(QVariant, right);
    QFETCH(int, rightCount);
    QFETCH(char, op);
    QFETCH(QVariant, expected);

    CLabelVariable a;
    a.status = LV_OK;
    // 77 here and 88 on the right are markers; they survive if no accessor ran on that operand.
    a.accessStatus = 77;
    a.value = left;
    a.timestamp = kOperandTime;
    a.address = "L0";
    a.count = count;
    a.dataType = DataType(leftType);
    a.auxInt = 4;
    a.auxText = "left";

    CLabelVariable b;
    // A right operand with an error status is still computed with, and the result is expected to
    // carry that status on.
    b.status = LV_NO_REPLY;
    b.accessStatus = 88;
    b.value = right;
    b.timestamp = kOperandTime;
    b.address = "R1";
    b.count = rightCount;
    b.dataType = DataType(rightType);
    b.auxInt = 9;
    b.auxText = "right";

    // Snapshots have to be taken before the call, as the operator works on the originals.
    const CLabelVariable aBefore(a);
    const CLabelVariable bBefore(b);
    // The result is stamped with the current time, which cannot be predicted; it has to lie
    // between two readings around the call. The bounds are inclusive because all three may fall in
    // the same millisecond.
    const QDateTime before = QDateTime::currentDateTime();
    const CLabelVariable result = apply(a, op, std::as_const(b));
    const QDateTime after = QDateTime::currentDateTime();

    bool elementsRead = false;
    if (!expected.isValid()) {
        verifyDefaultRecord(result);
    } else {
        compareElements(result.value, expected);
        QCOMPARE(result.status, b.status);
        // The result starts with a fresh access status, although reading the operands has set
        // theirs to LV_OK.
        QCOMPARE(result.accessStatus, int(LV_UNSET));
        QVERIFY(result.timestamp >= before && result.timestamp <= after);
        QCOMPARE(result.address, b.address);
        QCOMPARE(result.count, b.count);
        QCOMPARE(result.dataType, b.dataType);
        // auxInt is the one stored member not taken from the right operand, whose value is 9.
        QCOMPARE(result.auxInt, 0);
        QCOMPARE(result.auxText, b.auxText);
        // Converts the typed list to a generic one just to ask whether it is empty. A non-empty
        // expected list means that the size checks passed and that pairs were read from both
        // operands.
        elementsRead = !expected.value<QVariantList>().isEmpty();
    }

    // Only the accessors' outcome changes on the operands.
    compareRecords(a, aBefore);
    compareRecords(b, bBefore);
    // A failed size check or a type without an operation must leave both markers alone, which
    // shows that no element access happens before those checks.
    QCOMPARE(a.accessStatus, elementsRead ? int(LV_OK) : 77);
    QCOMPARE(b.accessStatus, elementsRead ? int(LV_OK) : 88);
}

// Each row gives two lists under one type code and count, optionally names one member to alter on
// the right, and states both the verdict and whether elements are read on the way to it.
void tst_CLabelVariable::equality_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QVariant>("left");
    QTest::addColumn<QVariant>("right");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("differ"); // the member of the right operand made different
    QTest::addColumn<bool>("equal");
    QTest::addColumn<bool>("elementsRead");

    // Every code with a list compares the elements of its own list type; an
    // accessor of the wrong type would read zeros and call these equal.
    QVector<std::pair<int, int>> listCodes;
    // A base code carries its own list type, so it forms a pair with itself, in the same code and
    // base layout as kAltCodes. Together they give 12 + 20 = 32 codes.
    for (int base : kBaseTypes)
        listCodes.append({base, base});
    for (const auto &alt : kAltCodes)
        listCodes.append(alt);
    for (const auto &code : listCodes) {
        QTest::addRow("code %d, same elements", code.first)
            << code.first << numbers(code.second, {0, 1}) << numbers(code.second, {0, 1}) << 2
            << QString() << true << true;
        // The first pair is equal and the second is not, so the comparison has to go past the
        // first element. 0 and 1 stay distinct in each element type, bool and text included.
        QTest::addRow("code %d, second element differs", code.first)
            << code.first << numbers(code.second, {0, 1}) << numbers(code.second, {0, 0}) << 2
            << QString() << false << true;
    }

    const QVariant ints = listOf<int>({4, 5});
    for (const char *member : {"timestamp", "accessStatus", "auxInt"})
        QTest::addRow("%s differs", member) << int(DT_INT32) << ints << ints << 2 << QString(member) << true
                                            << true;
    // A member mismatch still reads the first pair before giving up.
    for (const char *member : {"status", "address", "count", "dataType", "auxText"})
        QTest::addRow("%s differs", member) << int(DT_INT32) << ints << ints << 2 << QString(member) << false
                                            << true;

    // A NaN is unequal to itself, so records with identical contents are expected to compare
    // unequal.
    const float fNan = std::numeric_limits<float>::quiet_NaN();
    const double dNan = std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("float NaN") << int(DT_FLOAT) << listOf<float>({fNan}) << listOf<float>({fNan}) << 1
                               << QString() << false << true;
    QTest::newRow("double NaN") << int(DT_DOUBLE_ALT2) << listOf<double>({dNan}) << listOf<double>({dNan})
                                << 1 << QString() << false << true;
    // The two zeros have different bits but are equal under ==, so a bytewise comparison would
    // fail here.
    QTest::newRow("float +0 and -0") << int(DT_FLOAT) << listOf<float>({0.0f}) << listOf<float>({-0.0f})
                                     << 1 << QString() << true << true;
    QTest::newRow("double +0 and -0") << int(DT_DOUBLE) << listOf<double>({0.0}) << listOf<double>({-0.0})
                                      << 1 << QString() << true << true;

    QTest::newRow("texts equal") << int(DT_STRING) << listOf<QString>({"ab", "c"})
                                 << listOf<QString>({"ab", "c"}) << 2 << QString() << true << true;
    QTest::newRow("texts differ in case") << int(DT_STRING) << listOf<QString>({"ab", "c"})
                                          << listOf<QString>({"ab", "C"}) << 2 << QString() << false << true;
    // Null and empty texts count as equal here, although accessors() tells them apart in what
    // atQString returns.
    QTest::newRow("null and empty text") << int(DT_STRING) << listOf<QString>({QString()})
                                         << listOf<QString>({""}) << 1 << QString() << true << true;

    const QVariant none = listOf<int>({});
    // The sizes match the count of 0, so the lists agree with no pair read, and the members
    // decide.
    QTest::newRow("count 0, empty lists") << int(DT_INT32) << none << none << 0 << QString() << true << false;
    QTest::newRow("count 0, auxText differs") << int(DT_INT32) << none << none << 0 << QString("auxText") << false
                                              << false;
    // Identical lists are not enough: their length 1 disagrees with the count 0, so the records
    // are unequal.
    QTest::newRow("count 0, lists hold one") << int(DT_INT32) << listOf<int>({1}) << listOf<int>({1}) << 0
                                             << QString() << false << false;
    // The first two elements agree, but the extra one makes the right length 3 differ from the
    // count 2 before anything is read.
    QTest::newRow("right holds more") << int(DT_INT32) << ints << listOf<int>({4, 5, 6}) << 2 << QString()
                                      << false << false;
    QTest::newRow("right list of another type") << int(DT_INT16) << listOf<short>({1}) << listOf<int>({1})
                                                << 1 << QString() << false << false;
    // A count of -1 matches no length, so a record like this is unequal even to an identical one.
    QTest::newRow("negative count") << int(DT_INT32) << none << none << -1 << QString() << false << false;

    // Without a list type only the five members count.
    for (int code : kUnhandledCodes) {
        // The lists differ in both type and content, yet the records are equal, because these
        // codes give no way to read the values.
        QTest::addRow("code %d, different values", code)
            << code << listOf<int>({1}) << listOf<short>({2}) << 1 << QString() << true << false;
        QTest::addRow("code %d, status differs", code)
            << code << listOf<int>({1}) << listOf<int>({1}) << 1 << QString("status") << false << false;
    }
}

// The right operand starts as a copy of the left one, so a difference between them comes from the
// row's list, its named member or the access marker.
void tst_CLabelVariable::equality()
{
    QFETCH(int, type);
    QFETCH(QVariant, left);
    QFETCH(QVariant, right);
    QFETCH(int, count);
    QFETCH(QString, differ);
    QFETCH(bool, equal);
    QFETCH(bool, elementsRead);

    CLabelVariable a;
    a.status = LV_OK;
    a.accessStatus = 77;
    a.value = left;
    a.timestamp = kOperandTime;
    a.address = "D10";
    a.count = count;
    a.dataType = DataType(type);
    a.auxInt = 3;
    a.auxText = "t";

    CLabelVariable b(a);
    b.accessStatus = 88;
    b.value = right;
    // Applies the one change named by the row; a name that matches no branch fails the test
    // instead of silently altering nothing. For dataType the code moves between DT_INT32 and
    // DT_INT32_ALT1, which share a list type, so the elements stay readable and just the code
    // differs.
    if (differ == "timestamp")
        b.timestamp = kOperandTime.addSecs(60);
    else if (differ == "accessStatus")
        b.accessStatus = LV_TYPE_MISMATCH;
    else if (differ == "auxInt")
        b.auxInt = 4;
    else if (differ == "status")
        b.status = LV_NO_REPLY;
    else if (differ == "address")
        b.address = "D11";
    else if (differ == "count")
        b.count = count + 1;
    else if (differ == "dataType")
        b.dataType = DataType(type == DT_INT32_ALT1 ? DT_INT32 : DT_INT32_ALT1);
    else if (differ == "auxText")
        b.auxText = "u";
    else
        QVERIFY2(differ.isEmpty(), qPrintable(differ));

    // Taken after the changes above, since the accessStatus row replaces the marker 88 on the
    // right.
    const int aStatusBefore = a.accessStatus;
    const int bStatusBefore = b.accessStatus;
    QCOMPARE(a == std::as_const(b), equal);
    // Reading pairs leaves LV_OK on both operands, even when the verdict is unequal; without a
    // read both keep their earlier values.
    QCOMPARE(a.accessStatus, elementsRead ? int(LV_OK) : aStatusBefore);
    QCOMPARE(b.accessStatus, elementsRead ? int(LV_OK) : bStatusBefore);
}

// Creates a QCoreApplication, so the test needs no display. The moc output is included below
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_CLabelVariable)
#include "tst_clabelvariable.moc"
