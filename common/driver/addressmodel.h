#ifndef ADDRESSMODEL_H
#define ADDRESSMODEL_H

#include <QString>

// PLC address texts: an area letter or letter pair, an octal word number and
// optionally a point and a decimal bit number, e.g. M100.7.
class AddressModel
{
public:
    // Area codes as the K read request carries them; 0 means "no area code,
    // the full word address instead".
    enum AreaType {
        AREA_I = 0xE0,
        AREA_Q = 0xE8,
        AREA_M = 0xF0,
        AREA_SP = 0xFE,
        AREA_T = 0xFC,
        AREA_C = 0xFD,
        AREA_S = 0xF8,
        AREA_R = 0
    };

    // The first area whose letters occur anywhere in the text, in the fixed
    // search order I, Q, M, SP, T, C, S, R; AREA_R when none occurs.
    static AreaType getArea(QString text);
    // The octal number after the area prefix (two characters for SP, else
    // one); 0 when it does not convert, negative for a leading minus sign.
    static int getAddr(QString text, AreaType area);
    // The decimal number after the point; 0 without exactly one point.
    static int getbit(QString text);
};

#endif // ADDRESSMODEL_H
