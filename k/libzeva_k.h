#ifndef LIBZEVA_K_H
#define LIBZEVA_K_H

#include "cmdzeva_k.h"
#include "driverframe.h"

// The K driver: reads words of a PLC over the K protocol.
class LibZEVA_K : public DriverFrame<LibZEVA_K, CmdZEVA_K>
{
    Q_OBJECT
    Q_INTERFACES(CDriveBaseClass)
public:
    LibZEVA_K();

    static constexpr const char *driverName = "ZEVA_K";
    static constexpr const char *versionText = "V1.0.2 20230518";
    static constexpr const char *stampPattern = "v1.0.2 %1 %2";
    static const char *const buildDate;
    static const char *const buildTime;

    // The request counts words in one byte.
    static constexpr qint64 maxReadBytes = qint64{2} * 255;
    // A lettered area carries the low address byte only; area 0 carries 16 bits.
    static bool addressFits(int area, int wordAddress)
    {
        return wordAddress <= (area != AREA_R ? 0xFF : 0xFFFF);
    }
    static int transferLength(int byteLength) { return byteLength / 2; }
};

#endif // LIBZEVA_K_H
