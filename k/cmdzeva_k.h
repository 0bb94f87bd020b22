#ifndef CMDZEVA_K_H
#define CMDZEVA_K_H

#include "cmdlink.h"

// The master side of a K read: enquiry, 8-byte read request, data answer,
// closing acknowledge.
class CmdZEVA_K : public CmdLink
{
    Q_OBJECT
public:
    CmdZEVA_K();

    // 0 data read (2 x wordCount bytes appended to output), -1 answer refused
    // or enquiry not acknowledged, -2 no answer to the read request.
    int read_cmd(int station, int wordAddress, int wordCount, QByteArray *output, int area, QString address);
    int first_messagee(int station);
    int second_messagee(int station, int wordAddress, int wordCount, QByteArray *output, int area,
                        QString address);
    int Message_parsing(QByteArray request, QByteArray *output, int station, int wordCount, QString address);
};

#endif // CMDZEVA_K_H
