// The byte helpers of the link class that touch no device: block check,
// packed-decimal conversion and the transactions' log lines. Kept apart so
// that code exercising the transactions without devices uses these very ones.

#include "cmdlink.h"

int CmdLink::LRC_checksum(const QByteArray &frame, int n)
{
    int x = byteAt(frame, 1);
    for (int i = 2; i < n; ++i)
        x ^= byteAt(frame, i);
    return x;
}

int CmdLink::hex2bcd(int value)
{
    return ((value & 0xF0) >> 4) * 10 + (value & 0x0F);
}

int CmdLink::byteAt(const QByteArray &data, int i)
{
    return i >= 0 && i < data.size() ? quint8(data.at(i)) : 0;
}

QString CmdLink::frameLine(const char *format, int station, const QString &address, int length,
                           const QByteArray &bytes) const
{
    // One pass over the placeholders, so that an address text holding "%1"
    // is shown as it is.
    return QString::fromUtf8(format).arg(peerAddress.toString(), QString::number(peerPort),
                                         QString::number(station), address, QString::number(length),
                                         QString::fromLatin1(bytes.toHex()));
}
