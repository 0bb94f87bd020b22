#include "cmdzeva_ccm2.h"

#include <QDebug>
#include <climits>

namespace {
const char readCommandLine[] = "lib[ZEVA_CCM2]读命令 %1:%2 ID=%3 0x%4 len = %5 msg : %6";
const char readResponseLine[] = "lib[ZEVA_CCM2]读响应 %1:%2 ID=%3 0x%4 len = %5 msg : %6";
const char noAnswerLine[] = "lib[ZEVA_CCM2]返回的报文长度为0 %1:%2 ID=%3 %4 len = %5 msg : %6";
const char functionCodeLine[] = "lib[ZEVA_CCM2]返回的功能码错误 %1:%2 ID=%3 %4 len = %5 msg : %6";
const char lengthLine[] = "lib[ZEVA_CCM2]报文返回长度错误 %1:%2 ID=%3 %4 len = %5 msg : %6";
const char checksumLine[] = "lib[ZEVA_CCM2]报文校验码错误 %1:%2 ID=%3 %4 len = %5 msg : %6";

// 0x20 + station, modulo 256, for any station number the host may set.
char stationByte(int station)
{
    return char((0x20u + unsigned(station)) & 0xFFu);
}

// Header numbers travel as one character per nibble, 0x30 + its value, so
// that 10 to 15 are ':' to '?'. Only the low 4 * nibbles bits are sent.
void appendNibbles(QByteArray &frame, unsigned value, int nibbles)
{
    for (int shift = 4 * (nibbles - 1); shift >= 0; shift -= 4)
        frame.append(char(0x30u + ((value >> shift) & 0xFu)));
}
} // namespace

CmdZEVA_CCM2::CmdZEVA_CCM2()
    : CmdLink("lib[ZEVA_CCM2]")
{
}

int CmdZEVA_CCM2::read_cmd(int station, int wordAddress, int byteCount, QByteArray *out, int area,
                           QString addressText)
{
    int r = first_messagee(station);
    if (r != 0)
        return r;
    r = second_messagee(station, wordAddress, byteCount, out, area, addressText);
    if (r != 0)
        return r;
    Only_send(QByteArray(1, EOT));
    return 0;
}

int CmdZEVA_CCM2::first_messagee(int station)
{
    QByteArray enquiry;
    enquiry.append('N').append(stationByte(station)).append(ENQ);
    QByteArray answer;
    const int r = SendData(enquiry, answer, 50, 3);
    // The answer names its sender: an answer from another station is no
    // acknowledgement of ours.
    if (r == 0 && byteAt(answer, 2) == ACK && byteAt(answer, 1) == quint8(stationByte(station)))
        return 0;
    const QString line = QString::fromUtf8("lib[ZEVA_CCM2]报文返回错误 ID=%1 msg : %2");
    qWarning().noquote() << line.arg(QString::number(station), QString::fromLatin1(enquiry.toHex()));
    qWarning().noquote() << line.arg(QString::number(station), QString::fromLatin1(answer.toHex()));
    return -1;
}

int CmdZEVA_CCM2::second_messagee(int station, int wordAddress, int byteCount, QByteArray *out, int area,
                                  QString addressText)
{
    Q_UNUSED(area)
    QByteArray header;
    header.append(SOH);
    appendNibbles(header, unsigned(station), 2);
    header.append("01");
    appendNibbles(header, unsigned(wordAddress) + 1u, 4);
    appendNibbles(header, unsigned(byteCount), 4);
    header.append("01");
    header.append(ETB);
    header.append(char(LRC_checksum(header, 15)));
    return Message_parsing(header, out, station, byteCount, addressText);
}

int CmdZEVA_CCM2::Message_parsing(QByteArray header, QByteArray *out, int station, int byteCount,
                                  QString addressText)
{
    const auto line = [&](const char *format, const QByteArray &bytes) {
        return frameLine(format, station, addressText, byteCount, bytes);
    };
    // ACK, one byte, the data, ETX and the block check. Kept wide: a count
    // near INT_MAX must not wrap into a plausible length.
    const qint64 expected = qint64(byteCount) + 4;

    if (debugFlag)
        qDebug().noquote() << line(readCommandLine, header);
    QByteArray answer;
    const int sent = SendData(header, answer, 50, int(qMin<qint64>(expected, INT_MAX)));
    if (debugFlag)
        qDebug().noquote() << line(readResponseLine, answer);

    if (answer.isEmpty()) {
        qWarning().noquote() << line(noAnswerLine, answer);
        return -2;
    }
    // One of the two framing bytes in place is enough here; length and
    // checksum decide the rest.
    const bool ackFirst = byteAt(answer, 0) == ACK;
    const bool etxSecondToLast = answer.size() >= 2 && byteAt(answer, answer.size() - 2) == ETX;
    if (!ackFirst && !etxSecondToLast) {
        qWarning().noquote() << line(functionCodeLine, answer);
        return -1;
    }
    if (sent != 0 || answer.size() != expected) {
        qWarning().noquote() << line(lengthLine, answer);
        return -1;
    }
    const QByteArray remainder = answer.mid(1);
    if (LRC_checksum(remainder, remainder.size() - 2) != byteAt(remainder, remainder.size() - 1)) {
        qWarning().noquote() << line(checksumLine, remainder);
        return -1;
    }
    for (int j = 1; j <= byteCount; ++j)
        out->append(char(hex2bcd(byteAt(remainder, j)) & 0xFF));
    return 0;
}
