/*
 * Splits a PLC address text into area, word and bit number with three stateless parsers; getAddr
 * depends on the area found by getArea for its prefix length.
 */
#include "addressmodel.h"

#include <QStringList>

AddressModel::AreaType AddressModel::getArea(QString text)
{
    static const struct {
        const char *letters;
        AreaType area;
    } searchOrder[] = {
        {"I", AREA_I}, {"Q", AREA_Q}, {"M", AREA_M}, {"SP", AREA_SP},
        {"T", AREA_T}, {"C", AREA_C}, {"S", AREA_S}, {"R", AREA_R},
    };
    // SP stands before S, which would otherwise match every SP address.
    for (const auto &entry : searchOrder) {
        if (text.indexOf(QLatin1String(entry.letters), 0, Qt::CaseInsensitive) >= 0)
            return entry.area;
    }
    return AREA_R;
}

int AddressModel::getAddr(QString text, AreaType area)
{
    const QString rest = text.mid(area == AREA_SP ? 2 : 1);
    const QStringList parts = rest.split(QLatin1Char('.'));
    // M100.7 leaves 100.7, whose first part is octal 100, hence 64.
    return (parts.size() == 2 ? parts.at(0) : rest).toInt(nullptr, 8);
}

int AddressModel::getbit(QString text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    return parts.size() == 2 ? parts.at(1).toInt(nullptr, 10) : 0;
}
