/*
 * Turns the record of one read into text, as a table row or as a line of JSON, and words the
 * closing statistics. Both row builders take their element texts from one switch on the record's
 * data type, which unpacks the list held in the value; a style argument picks the table or the
 * JSON spelling of booleans and of numbers that are not finite. Header and rows line up because
 * they share the column widths and must be given the same address width. No state is kept between
 * calls.
 */
#include "pollformat.h"

#include "polloptions.h"

#include <QList>
#include <QLocale>

#include <charconv>
#include <cmath>

namespace ZevaPoll {

namespace {

const int minAddressWidth = 7; // "ADDRESS"
const int typeWidth = 6;     // "uint16"
// Twenty characters of the longest name, a space and one digit. leftJustified pads but does not
// cut, so a two-digit status after that name would push the later columns right.
const int statusWidth = 22;  // "LV_TRANSACTION_ERROR 9"
// Only a minimum: a longer list of values moves TIME to the right for that row.
const int valuesWidth = 12;

enum class Style { Table, Json };

// Tries 1 to 8 significant digits and keeps the first text that parses back to v. For 0.1f one
// digit is enough and gives "0.1", where printing the widened double in full would show
// 0.10000000149011612.
QString floatText(float v, Style style)
{
    // JSON has no spelling for infinity or NaN, so they become null; the table shows Qt's own text
    // for them.
    if (!std::isfinite(v))
        return style == Style::Json ? QStringLiteral("null") : QString::number(double(v));
    // The fewest digits that read back as the same float (from_chars: no
    // locale, and FLT_MAX's shortest text does not count as an overflow).
    for (int precision = 1; precision < 9; ++precision) {
        QString text = QString::number(double(v), 'g', precision);
        const QByteArray bytes = text.toLatin1();
        float back = 0;
        // NOLINTNEXTLINE(cppcoreguidelines-pro-bounds-pointer-arithmetic): from_chars takes the text's end as a pointer
        const auto result = std::from_chars(bytes.constData(), bytes.constData() + bytes.size(), back);
        // Rounding up can leave the float range: FLT_MAX at four digits is 3.403e+38, which
        // from_chars reports as out of range. The loop then goes on, and eight digits,
        // 3.4028235e+38, read back equal.
        if (result.ec == std::errc() && back == v)
            return text;
    }
    // Nine significant digits identify every float, so this last text needs no check.
    return QString::number(double(v), 'g', 9);
}

QString doubleText(double v, Style style)
{
    if (!std::isfinite(v))
        return style == Style::Json ? QStringLiteral("null") : QString::number(v);
    // Qt's shortest form does for a double what the loop in floatText does for a float. A float
    // sent through here would show the digits of its widened value.
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

// T must be the element type of the list stored in the value. A value that does not convert gives
// an empty list, not an error: the table then shows a blank column and JSON shows [], while a
// record without a value shows "-" and null.
template <typename T, typename F>
QStringList texts(const QVariant &value, F toText)
{
    QStringList out;
    if (!value.canConvert<QList<T>>())
        return out;
    const QList<T> list = value.value<QList<T>>();
    for (const T &element : list)
        out << toText(element);
    return out;
}

// The record's data type, not the content of the value, decides how the list is read. A type
// without a case gives an empty list.
QStringList elementTexts(const CLabelVariable &record, Style style)
{
    const QVariant &v = record.value;
    // Generic, so that the overload of QString::number follows the element type: short widens to
    // int, and 64-bit values keep all their digits.
    const auto integer = [](auto x) { return QString::number(x); };
    switch (record.dataType) {
    case DT_BOOL:
        return texts<bool>(v, [style](bool b) {
            return style == Style::Json ? QString::fromLatin1(b ? "true" : "false")
                                        : QString::fromLatin1(b ? "1" : "0");
        });
    // The list holds plain char, whose sign differs between machines; the
    // type says how to read the byte.
    case DT_INT8: return texts<char>(v, [](char c) { return QString::number(int(static_cast<signed char>(c))); });
    case DT_UINT8: return texts<unsigned char>(v, [](unsigned char c) { return QString::number(uint(c)); });
    case DT_INT16: return texts<short>(v, integer);
    case DT_UINT16: return texts<unsigned short>(v, integer);
    case DT_INT32: return texts<int>(v, integer);
    case DT_UINT32: return texts<unsigned int>(v, integer);
    case DT_FLOAT: return texts<float>(v, [style](float f) { return floatText(f, style); });
    case DT_INT64: return texts<long long>(v, integer);
    case DT_UINT64: return texts<unsigned long long>(v, integer);
    case DT_DOUBLE: return texts<double>(v, [style](double d) { return doubleText(d, style); });
    default: return {};
    }
}

QString jsonString(const QString &text)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\') + QString(c);
        else if (c.unicode() < 0x20)
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out + QLatin1Char('"');
}

QString timeText(const QDateTime &time)
{
    return time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
}

} // namespace

QString statusName(int status)
{
    switch (status) {
    case LV_OK: return QStringLiteral("LV_OK");
    case LV_UNSET: return QStringLiteral("LV_UNSET");
    case LV_BAD_TYPE: return QStringLiteral("LV_BAD_TYPE");
    case LV_BAD_COUNT: return QStringLiteral("LV_BAD_COUNT");
    case LV_BAD_ADDRESS: return QStringLiteral("LV_BAD_ADDRESS");
    case LV_REPLY_ERROR: return QStringLiteral("LV_REPLY_ERROR");
    case LV_NO_REPLY: return QStringLiteral("LV_NO_REPLY");
    case LV_TRANSACTION_ERROR: return QStringLiteral("LV_TRANSACTION_ERROR");
    // The rows print the number beside the name, so an unnamed code can still be told apart.
    default: return QStringLiteral("LV_?");
    }
}

QString statusMeaning(int status)
{
    switch (status) {
    case LV_OK: return QStringLiteral("read");
    case LV_UNSET: return QStringLiteral("no outcome stored");
    case LV_BAD_TYPE: return QStringLiteral("data type not handled");
    case LV_BAD_COUNT: return QStringLiteral("count out of range for this protocol");
    case LV_BAD_ADDRESS: return QStringLiteral("address out of range for this protocol");
    case LV_REPLY_ERROR: return QStringLiteral("enquiry not acknowledged or answer refused");
    case LV_NO_REPLY: return QStringLiteral("no answer to the read request");
    case LV_TRANSACTION_ERROR: return QStringLiteral("transaction error");
    default: return QStringLiteral("unknown status");
    }
}

QStringList valueTexts(const CLabelVariable &record)
{
    return elementTexts(record, Style::Table);
}

QDateTime rowTime(const CLabelVariable &record, const QDateTime &fallback)
{
    return record.timestamp.isValid() ? record.timestamp : fallback;
}

// Columns are joined by concatenation, not QString::arg, so that a "%1" in an
// address text stays as it is.
QString tableHeader(int addressWidth)
{
    addressWidth = qMax(addressWidth, minAddressWidth);
    return QStringLiteral("ADDRESS").leftJustified(addressWidth) + QLatin1String("  ")
        + QStringLiteral("TYPE").leftJustified(typeWidth) + QLatin1String("  ")
        + QStringLiteral("STATUS").leftJustified(statusWidth) + QLatin1String("  ")
        + QStringLiteral("VALUES").leftJustified(valuesWidth) + QLatin1String("  ") + QStringLiteral("TIME");
}

QString tableRow(const CLabelVariable &record, const QDateTime &time, int addressWidth)
{
    addressWidth = qMax(addressWidth, minAddressWidth);
    const QString values =
        record.value.isValid() ? valueTexts(record).join(QLatin1Char(' ')) : QStringLiteral("-");
    const QString status = statusName(record.status) + QLatin1Char(' ') + QString::number(record.status);
    QString row = record.address.leftJustified(addressWidth) + QLatin1String("  ")
        + typeName(record.dataType).leftJustified(typeWidth) + QLatin1String("  ")
        + status.leftJustified(statusWidth) + QLatin1String("  ") + values.leftJustified(valuesWidth)
        + QLatin1String("  ") + timeText(time);
    // The explanation comes after the last column, so it does not disturb the alignment of the
    // others.
    if (record.status != LV_OK)
        row += QLatin1String("  (") + statusMeaning(record.status) + QLatin1Char(')');
    return row;
}

// The value texts go in without quotes because elementTexts already made them JSON tokens; the
// texts for address, type, status name and time go through jsonString.
QString jsonLine(const CLabelVariable &record, const QDateTime &time, int poll)
{
    const QString values = record.value.isValid()
        ? QLatin1Char('[') + elementTexts(record, Style::Json).join(QLatin1Char(',')) + QLatin1Char(']')
        : QStringLiteral("null");
    // Qt's ISO format leaves the offset out for a plain local time. Converting to a fixed offset
    // keeps the same clock reading and makes the offset part of the text.
    const QDateTime withOffset = time.toOffsetFromUtc(time.offsetFromUtc());
    return QLatin1String("{\"poll\":") + QString::number(poll)
        + QLatin1String(",\"address\":") + jsonString(record.address)
        + QLatin1String(",\"type\":") + jsonString(typeName(record.dataType))
        + QLatin1String(",\"count\":") + QString::number(record.count)
        + QLatin1String(",\"status\":") + QString::number(record.status)
        + QLatin1String(",\"status_name\":") + jsonString(statusName(record.status))
        + QLatin1String(",\"values\":") + values
        + QLatin1String(",\"time\":") + jsonString(withOffset.toString(Qt::ISODateWithMs)) + QLatin1Char('}');
}

// Three polls of two addresses with one failure give "--- 3 polls, 6 reads: 5 ok, 1 failed".
// Statistics::add counts reads and outcomes only; polls and interrupted are for the caller to set.
QString statisticsLine(const Statistics &s)
{
    return QStringLiteral("--- %1 %2, %3 %4: %5 ok, %6 failed%7")
        .arg(s.polls)
        .arg(QLatin1String(s.polls == 1 ? "poll" : "polls"))
        .arg(s.reads)
        .arg(QLatin1String(s.reads == 1 ? "read" : "reads"))
        .arg(s.ok)
        .arg(s.failed)
        .arg(QLatin1String(s.interrupted ? " (interrupted)" : ""));
}

} // namespace ZevaPoll
