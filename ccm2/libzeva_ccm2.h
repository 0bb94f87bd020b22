#ifndef LIBZEVA_CCM2_H
#define LIBZEVA_CCM2_H

#include "cmdzeva_ccm2.h"
#include "driverframe.h"

// The CCM2 driver: reads bytes of a PLC over the CCM2 protocol.
class LibZEVA_CCM2 : public DriverFrame<LibZEVA_CCM2, CmdZEVA_CCM2>
{
    Q_OBJECT
    Q_INTERFACES(CDriveBaseClass)
public:
    LibZEVA_CCM2();

    static constexpr const char *driverName = "ZEVA_CCM2";
    static constexpr const char *versionText = "V1.0.0 20230424";
    static constexpr const char *stampPattern = "v1.0.0 %1 %2";
    static const char *const buildDate;
    static const char *const buildTime;

    // The header carries the byte count in 16 bits.
    static constexpr qint64 maxReadBytes = 0xFFFF;
    // The header carries word address + 1 in 16 bits.
    static bool addressFits(int /*area*/, int wordAddress) { return wordAddress <= 0xFFFE; }
    static int transferLength(int byteLength) { return byteLength; }
};

#endif // LIBZEVA_CCM2_H
