#ifndef CMDZEVA_CCM2_H
#define CMDZEVA_CCM2_H

#include "cmdlink.h"

// The master side of a CCM2 read: enquiry, 17-byte read header, data answer,
// closing end of transmission.
class CmdZEVA_CCM2 : public CmdLink
{
    Q_OBJECT
public:
    CmdZEVA_CCM2();

    // 0 data read (byteCount bytes appended to out), -1 answer refused or
    // enquiry not acknowledged, -2 no answer to the read header. The area is
    // not part of a CCM2 header.
    int read_cmd(int station, int wordAddress, int byteCount, QByteArray *out, int area, QString addressText);
    int first_messagee(int station);
    int second_messagee(int station, int wordAddress, int byteCount, QByteArray *out, int area,
                        QString addressText);
    int Message_parsing(QByteArray header, QByteArray *out, int station, int byteCount, QString addressText);
};

#endif // CMDZEVA_CCM2_H
