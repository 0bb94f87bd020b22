/*
 * Turns a text description of PLC memory into a sparse byte store, in which a byte nobody wrote is
 * derived from its word number. The file loader hands its text to the text loader, which cuts it
 * into lines; for each line the address is parsed first, then the type decides between raw hex,
 * bitwise bools and encoded values. Floats, doubles, 64-bit integers and bools are worked out
 * backwards: first the bytes the driver must see after its BCD conversion, then raw bytes that
 * convert to them, or a failure if there are none. Errors travel up as a false return plus a
 * message.
 */
#include "memoryimage.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <cstring>

namespace zevasim {

// ---------------------------------------------------------------- memory

quint8 MemoryImage::defaultByte(int word, int half)
{
    // Masking to 16 bits comes before the modulo, so a word past 65535 gets the same default as
    // the word it wraps to. Word 12345 gives number 2345, hence 0x45 for half 0 and 0x23 for half
    // 1.
    const int number = (word & 0xFFFF) % 10000;
    const int pair = half == 0 ? number % 100 : number / 100;
    return quint8(((pair / 10) << 4) | (pair % 10));
}

quint32 MemoryImage::key(int area, int word, int byteOffset)
{
    // Whole words in the offset move into the word number, so one byte has one key however it is
    // addressed: word 3 offset 5 and word 5 offset 1 are the same entry. The offset must not be
    // negative. Bit 0 holds the half, bits 1 to 16 the word and the bits from 17 up the area, so
    // running past word 65535 wraps to word 0 of the same area instead of spilling into the next
    // one.
    const quint32 w = quint32(word + byteOffset / 2) & 0xFFFFu;
    return (quint32(area & 0xFF) << 17) | (w << 1) | quint32(byteOffset % 2);
}

quint8 MemoryImage::byteAt(int area, int word, int byteOffset) const
{
    const auto it = m_written.constFind(key(area, word, byteOffset));
    // The hash is asked for presence rather than for a non-zero value, because a written 0 must
    // win over the default.
    if (it != m_written.constEnd())
        return *it;
    return defaultByte(word + byteOffset / 2, byteOffset % 2);
}

void MemoryImage::setByte(int area, int word, int byteOffset, quint8 value)
{
    m_written.insert(key(area, word, byteOffset), value);
}

QByteArray MemoryImage::read(int area, int word, int byteCount) const
{
    QByteArray bytes;
    bytes.reserve(byteCount);
    for (int i = 0; i < byteCount; ++i)
        bytes.append(char(byteAt(area, word, i)));
    return bytes;
}

void MemoryImage::write(int area, int word, const QByteArray &bytes)
{
    for (int i = 0; i < bytes.size(); ++i)
        setByte(area, word, i, quint8(bytes.at(i)));
}

// ---------------------------------------------------------------- addresses

bool parseAddress(const QString &text, Protocol protocol, Address *address, QString *error)
{
    // The digit class admits only 0 to 7, so a decimal-looking R1980 fails here instead of being
    // read as another word. The bit part is decimal, unlike the word number.
    static const QRegularExpression syntax(QStringLiteral("^([A-Za-z]+)([0-7]+)(?:\\.([0-9]+))?$"));
    const QRegularExpressionMatch m = syntax.match(text.trimmed());
    if (!m.hasMatch()) {
        *error = QStringLiteral("bad address '%1' (expected area letters, an octal word number "
                                "and for bool an optional .bit, e.g. R2000, M100.7)").arg(text.trimmed());
        return false;
    }
    const QString letters = m.captured(1).toUpper();
    static const QHash<QString, int> areas = {
        {QStringLiteral("I"), 0xE0}, {QStringLiteral("Q"), 0xE8}, {QStringLiteral("M"), 0xF0},
        {QStringLiteral("SP"), 0xFE}, {QStringLiteral("T"), 0xFC}, {QStringLiteral("C"), 0xFD},
        {QStringLiteral("S"), 0xF8}, {QStringLiteral("R"), 0}};
    int area = 0;
    // R and unlisted single letters end up with area 0, so R2000 and V2000 name the same word.
    // Longer names must be in the table, which keeps a typing error from landing in the plain
    // space.
    if (areas.contains(letters)) {
        area = areas.value(letters);
    } else if (letters.size() != 1) {
        *error = QStringLiteral("unknown area '%1' in address '%2' (use I Q M SP T C S R, or one other "
                                "letter such as V for the plain word space)").arg(letters, text.trimmed());
        return false;
    }
    bool ok = false;
    // Octal 2000 becomes word 1024. The conversion itself fails on numbers too large for an int,
    // so both tests below are needed.
    const int word = m.captured(2).toInt(&ok, 8);
    if (!ok || word > 0xFFFF) {
        *error = QStringLiteral("word number %1 in address '%2' is past octal 177777")
                     .arg(m.captured(2), text.trimmed());
        return false;
    }
    Address a;
    // For CCM2 the area letters are checked but then dropped: M100 and R100 address the same word
    // there, while for K they stay apart.
    a.area = protocol == Protocol::K ? area : 0;
    a.word = word;
    if (!m.captured(3).isEmpty()) {
        a.bit = m.captured(3).toInt(&ok, 10);
        // The bit may exceed 15 and then reaches into later words; the bound also keeps the bit
        // arithmetic in applyBools far from int overflow.
        if (!ok || a.bit > 0xFFFF) {
            *error = QStringLiteral("bit number %1 in address '%2' is too large").arg(m.captured(3), text.trimmed());
            return false;
        }
        a.hasBit = true;
    }
    *address = a;
    return true;
}

// ---------------------------------------------------------------- encodings

int converted(quint8 raw)
{
    // Nibbles above 9 are not rejected, so the result goes past 99: 0xC8 reads as 12 * 10 + 8 =
    // 128, and 0xFF as 165.
    return ((raw >> 4) & 15) * 10 + (raw & 15);
}

int rawForConverted(int value)
{
    if (value < 0 || value > 165)
        return -1;
    // The high nibble stops at 15 and the low one takes what is left, up to 15: 128 gives 0xC8,
    // 163 gives high 15 and low 13, so 0xFD. Where several raw bytes read alike, such as 0x1A and
    // 0x20 for 20, the one with the larger high nibble is chosen.
    const int high = qMin(15, value / 10);
    return (high << 4) | (value - high * 10);
}

namespace {

QByteArray bcdPairs(quint64 value, int pairs)
{
    // Emits the least significant pair first: 1234 in two pairs becomes 0x34 0x12. Digits beyond
    // the requested pairs would be lost silently, so the caller checks the range first.
    QByteArray bytes;
    for (int i = 0; i < pairs; ++i) {
        const int pair = int(value % 100);
        value /= 100;
        bytes.append(char(((pair / 10) << 4) | (pair % 10)));
    }
    return bytes;
}

// The bytes the driver sees after its BCD conversion -> raw memory bytes.
bool rawForImage(const QByteArray &image, const QString &what, QByteArray *raw, QString *error)
{
    // Collected in a local array so that the caller's bytes stay untouched when a later byte turns
    // out to be unreachable.
    QByteArray out;
    for (int i = 0; i < image.size(); ++i) {
        const int r = rawForConverted(quint8(image.at(i)));
        if (r < 0) {
            *error = QStringLiteral("%1 is not representable: it needs byte %2 to read as 0x%3 (%4), "
                                    "but the driver's BCD conversion yields at most 165 (0xa5)")
                         .arg(what).arg(i).arg(quint8(image.at(i)), 2, 16, QLatin1Char('0'))
                         .arg(quint8(image.at(i)));
            return false;
        }
        out.append(char(r));
    }
    *raw = out;
    return true;
}

} // namespace

bool encodeValue(const QString &type, const QString &text, QByteArray *raw, QString *error)
{
    const QString what = QStringLiteral("%1 %2").arg(type, text);
    // The limit is the largest number that fits the digit pairs, 100 to the power of pairs minus
    // 1. Signed and unsigned types share it, since digit pairs carry no sign.
    struct IntType { const char *name; int pairs; quint64 max; };
    static const IntType intTypes[] = {
        {"int8", 1, 99}, {"uint8", 1, 99}, {"int16", 2, 9999}, {"uint16", 2, 9999},
        {"int32", 4, 99999999}, {"uint32", 4, 99999999}};
    for (const IntType &t : intTypes) {
        if (type != QLatin1String(t.name))
            continue;
        bool ok = false;
        const qlonglong v = text.toLongLong(&ok, 10);
        if (!ok) {
            *error = QStringLiteral("'%1' is not a decimal integer").arg(text);
            return false;
        }
        if (v < 0 || quint64(v) > t.max) {
            *error = QStringLiteral("%1 is not representable: the driver reads %2 as BCD digit pairs, "
                                    "0 to %3 (use raw for other bytes)").arg(what, type).arg(t.max);
            return false;
        }
        *raw = bcdPairs(quint64(v), t.pairs);
        return true;
    }

    if (type == QLatin1String("float")) {
        bool ok = false;
        const float f = text.toFloat(&ok);
        if (!ok) {
            *error = QStringLiteral("'%1' is not a number").arg(text);
            return false;
        }
        quint32 p = 0;
        std::memcpy(&p, &f, sizeof p);
        // The driver takes the first two bytes as the high half of the
        // pattern, each half with its higher byte second.
        QByteArray image;
        // 1.0 has the pattern 0x3F800000, giving the image 80 3F 00 00 and the raw bytes C8 63 00
        // 00. -1.0 starts with 0xBF, which is 191 and past 165, so it is refused.
        image.append(char(p >> 16)).append(char(p >> 24)).append(char(p)).append(char(p >> 8));
        return rawForImage(image, what, raw, error);
    }

    if (type == QLatin1String("int64") || type == QLatin1String("uint64")) {
        bool ok = false;
        quint64 p = 0;
        // A minus sign on uint64 skips the parse and leaves ok false, which leads to the error
        // below.
        if (type == QLatin1String("int64"))
            p = quint64(text.toLongLong(&ok, 10));
        else
            p = text.startsWith(QLatin1Char('-')) ? 0 : text.toULongLong(&ok, 10);
        if (!ok) {
            *error = QStringLiteral("'%1' is not a %2 integer").arg(text, type);
            return false;
        }
        QByteArray image;
        // Least significant byte first, and each byte is limited on its own, so whether a number
        // fits does not depend on its size: 165 and 256 pass, while 200 fails because its lowest
        // byte is 0xC8.
        for (int i = 0; i < 8; ++i)
            image.append(char(p >> (8 * i)));
        return rawForImage(image, what, raw, error);
    }

    if (type == QLatin1String("double")) {
        bool ok = false;
        const double d = text.toDouble(&ok);
        if (!ok) {
            *error = QStringLiteral("'%1' is not a number").arg(text);
            return false;
        }
        quint64 p = 0;
        std::memcpy(&p, &d, sizeof p);
        // One nibble per byte: four 16-bit groups, least significant group
        // first, most significant nibble first within a group.
        QByteArray image;
        // Takes 16 raw bytes, eight words. A nibble is at most 15, so every finite or special
        // pattern can be represented. For 1.0 the top group is 0x3FF0, and the last four raw bytes
        // are 03 15 15 00.
        for (int group = 0; group < 4; ++group) {
            const quint16 g = quint16(p >> (16 * group));
            for (int n = 3; n >= 0; --n)
                image.append(char((g >> (4 * n)) & 15));
        }
        return rawForImage(image, what, raw, error);
    }

    *error = QStringLiteral("unknown type '%1' (expected bool, int8, uint8, int16, uint16, int32, uint32, "
                            "float, int64, uint64, double or raw)").arg(type);
    return false;
}

// ---------------------------------------------------------------- memory file

namespace {

bool parseRaw(const QString &text, QByteArray *bytes, QString *error)
{
    const QStringList tokens = text.split(QRegularExpression(QStringLiteral("[\\s,]+")), Qt::SkipEmptyParts);
    QByteArray out;
    for (QString token : tokens) {
        if (token.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
            token = token.mid(2);
        // The pattern demands whole bytes because QByteArray::fromHex skips characters that are
        // not hex digits instead of reporting them. A lone 0x is empty by now and fails too.
        static const QRegularExpression hex(QStringLiteral("^([0-9A-Fa-f]{2})+$"));
        if (!hex.match(token).hasMatch()) {
            *error = QStringLiteral("'%1' is not a run of hex bytes").arg(token);
            return false;
        }
        out.append(QByteArray::fromHex(token.toLatin1()));
    }
    if (out.isEmpty()) {
        *error = QStringLiteral("raw needs at least one hex byte");
        return false;
    }
    *bytes = out;
    return true;
}

bool applyBools(const QStringList &values, const Address &a, MemoryImage *memory, QString *error)
{
    for (int i = 0; i < values.size(); ++i) {
        const QString v = values.at(i).toLower();
        bool on = false;
        if (v == QLatin1String("1") || v == QLatin1String("true"))
            on = true;
        else if (v == QLatin1String("0") || v == QLatin1String("false"))
            on = false;
        else {
            *error = QStringLiteral("'%1' is not a bool (use 0, 1, true or false)").arg(values.at(i));
            return false;
        }
        // Bit k counts from the addressed word: bit k % 8 of byte k / 8, in
        // the bytes as the driver sees them after its BCD conversion.
        const int k = a.bit + i;
        const quint8 raw = memory->byteAt(a.area, a.word, k / 8);
        // The bit is changed in the converted value, not in the raw byte, and the other bits keep
        // what they were, defaults included. The first byte of unwritten word 1024 is 0x24 and
        // reads as 24, so its bits 3 and 4 are already on.
        const int before = converted(raw);
        const int after = on ? (before | (1 << (k % 8))) : (before & ~(1 << (k % 8)));
        // An unchanged value is not stored again, so a raw byte with an unusual spelling such as
        // 0x1A is not rewritten as 0x20.
        if (after == before)
            continue;
        // Only switching a bit on can fail, since clearing one lowers a value that was within 165.
        // With bit 7 on, the byte reads at least 128, and adding bit 6 would need 192.
        const int r = rawForConverted(after);
        if (r < 0) {
            *error = QStringLiteral("bool %1 at bit %2 is not representable: byte %3 would have to read as "
                                    "%4, but the driver's BCD conversion yields at most 165")
                         .arg(values.at(i)).arg(k).arg(k / 8).arg(after);
            return false;
        }
        // Stored before the next value is handled, because the next bit is usually in the same
        // byte and must build on this one. Bits set before a failure therefore stay set.
        memory->setByte(a.area, a.word, k / 8, quint8(r));
    }
    return true;
}

bool applyLine(const QString &line, Protocol protocol, MemoryImage *memory, QString *error)
{
    const int eq = line.indexOf(QLatin1Char('='));
    if (eq < 0) {
        *error = QStringLiteral("expected ADDRESS = TYPE VALUE[, VALUE...]");
        return false;
    }
    Address a;
    if (!parseAddress(line.left(eq), protocol, &a, error))
        return false;
    const QString rhs = line.mid(eq + 1).trimmed();
    const int space = rhs.indexOf(QRegularExpression(QStringLiteral("\\s")));
    const QString type = (space < 0 ? rhs : rhs.left(space)).toLower();
    const QString rest = space < 0 ? QString() : rhs.mid(space + 1).trimmed();
    if (type.isEmpty()) {
        *error = QStringLiteral("missing type after '='");
        return false;
    }
    if (a.hasBit && type != QLatin1String("bool")) {
        *error = QStringLiteral("a bit number in the address is only meaningful for bool");
        return false;
    }
    // Handled before the comma split, since raw accepts spaces as well as commas between its
    // bytes.
    if (type == QLatin1String("raw")) {
        QByteArray bytes;
        if (!parseRaw(rest, &bytes, error))
            return false;
        memory->write(a.area, a.word, bytes);
        return true;
    }
    // Splitting an empty rest yields one empty string, so a type without a value is caught below,
    // as is a trailing comma.
    QStringList values = rest.split(QLatin1Char(','));
    for (QString &v : values) {
        v = v.trimmed();
        if (v.isEmpty()) {
            *error = QStringLiteral("missing value");
            return false;
        }
    }
    if (type == QLatin1String("bool"))
        return applyBools(values, a, memory, error);

    // All values are encoded before anything is written, so a bad value leaves memory as it was.
    // They are packed without padding: int8 1, 2 fills the two halves of a single word.
    QByteArray bytes;
    for (const QString &v : values) {
        QByteArray one;
        if (!encodeValue(type, v, &one, error))
            return false;
        bytes.append(one);
    }
    memory->write(a.area, a.word, bytes);
    return true;
}

} // namespace

bool loadMemoryText(const QString &text, Protocol protocol, MemoryImage *memory, QString *error)
{
    // Lines take effect in file order, so a later line overrides an earlier one, and a bool line
    // changes the bytes left by the lines above it. Loading stops at the first bad line and keeps
    // what was applied before it.
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int n = 0; n < lines.size(); ++n) {
        QString line = lines.at(n);
        // Cut before parsing, so a comment may follow a value. Blank and comment lines are skipped
        // but still counted in the reported line number.
        const int hash = line.indexOf(QLatin1Char('#'));
        if (hash >= 0)
            line.truncate(hash);
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        QString why;
        if (!applyLine(line, protocol, memory, &why)) {
            *error = QStringLiteral("line %1: %2").arg(n + 1).arg(why);
            return false;
        }
    }
    return true;
}

bool loadMemoryFile(const QString &path, Protocol protocol, MemoryImage *memory, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = QStringLiteral("cannot open: %1").arg(file.errorString());
        return false;
    }
    return loadMemoryText(QString::fromUtf8(file.readAll()), protocol, memory, error);
}

} // namespace zevasim
