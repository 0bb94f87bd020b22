/*
 * Reads words from a station in three exchanges: an enquiry, the read request and a closing
 * acknowledge. The answer to the request must pass every check before its data is converted from
 * packed decimal and appended to the caller's buffer, so a failed read leaves that buffer
 * untouched.
 */
#include "cmdzeva_k.h"

#include <QDebug>

namespace {
// frameLine() fills the placeholders by position: peer address, port, station, address text, word
// count, frame bytes in hex. The len shown is therefore the word count, not the frame size.
const char readCommandLine[] = "lib[ZEVA_K]读命令 %1:%2 ID=%3 0x%4 len = %5 msg : %6";
const char readResponseLine[] = "lib[ZEVA_K]读响应 %1:%2 ID=%3 0x%4 len = %5 msg : %6";
const char noAnswerLine[] = "lib[ZEVA_K]返回的报文长度为0 %1:%2 ID=%3 %4 len = %5 msg : %6";
const char functionCodeLine[] = "lib[ZEVA_K]返回的功能码错误 %1:%2 ID=%3 %4 len = %5 msg : %6";
const char shortAnswerLine[] = "lib[ZEVA_K]报文返回长度错误 %1:%2 ID=%3 %4 len = %5 msg : %6";
const char echoLine[] = "lib[ZEVA_K]报文返回的地址错误 %1:%2 ID=%3 %4 len = %5 msg : %6";
const char blockCheckLine[] = "lib[ZEVA_K]报文校验码错误 %1:%2 ID=%3 %4 len = %5 msg : %6";
} // namespace

CmdZEVA_K::CmdZEVA_K()
    : CmdLink("lib[ZEVA_K]")
{
}

// Returns 0 on success, -2 when the read request got no answer, and -1 for a refused enquiry or a
// faulty answer. A failure ends the sequence without the closing acknowledge.
int CmdZEVA_K::read_cmd(int station, int wordAddress, int wordCount, QByteArray *output, int area,
                        QString address)
{
    int r = first_messagee(station);
    if (r != 0)
        return r;
    r = second_messagee(station, wordAddress, wordCount, output, area, address);
    if (r != 0)
        return r;
    // The closing acknowledge; whatever comes back is of no interest.
    QByteArray ignored;
    SendData(QByteArray(1, ACK), ignored, 50);
    return 0;
}

int CmdZEVA_K::first_messagee(int station)
{
    // Station 5 travels as 0x25, and station 250 wraps round to 0x1A.
    QByteArray enquiry;
    // Modulo 256 for any station number; unsigned, so that no sum overflows.
    enquiry.append(EOT).append('K').append(char((unsigned(station) + 0x20u) & 0xFFu)).append(ENQ);
    QByteArray answer;
    const int r = SendData(enquiry, answer, 50, 3);
    // byteAt() gives 0 past the end, so an answer of fewer than three bytes fails here without a
    // length test.
    if (r == 0 && byteAt(answer, 2) == ACK)
        return 0;
    qWarning().noquote() << QString::fromUtf8("lib[ZEVA_K]报文返回错误 ID=%1msg : %2")
                                .arg(QString::number(station), QString::fromLatin1(answer.toHex()));
    return -1;
}

int CmdZEVA_K::second_messagee(int station, int wordAddress, int wordCount, QByteArray *output, int area,
                               QString address)
{
    // Word address 0x1234 puts 12 34 into bytes 3 and 4; with area 0x82 they become 82 34.
    QByteArray request(8, '\0');
    request[0] = SOH;
    request[1] = 0x40;
    request[2] = 0x01;
    // With an area code only the low address byte travels; without one, the
    // full 16-bit word address, high byte first.
    request[3] = char(area != 0 ? area & 0xFF : (wordAddress >> 8) & 0xFF);
    request[4] = char(wordAddress & 0xFF);
    request[5] = char(wordCount & 0xFF);
    // The block check covers bytes 1 to 5, so neither SOH nor ETB enters it.
    request[7] = char(LRC_checksum(request, 6));
    request[6] = ETB;
    return Message_parsing(request, output, station, wordCount, address);
}

int CmdZEVA_K::Message_parsing(QByteArray request, QByteArray *output, int station, int wordCount,
                               QString address)
{
    const auto line = [&](const char *format, const QByteArray &bytes) {
        return frameLine(format, station, address, wordCount, bytes);
    };
    // Two words make 13 bytes: ACK, six header bytes, four data bytes, ETX and the block check.
    const int expected = 2 * wordCount + 9;

    if (debugFlag)
        qDebug().noquote() << line(readCommandLine, request);
    QByteArray answer;
    const int r = SendData(request, answer, 50, expected);
    if (debugFlag)
        qDebug().noquote() << line(readResponseLine, answer);

    // Other nonzero results do not end the read if bytes arrived; the checks below then decide.
    if (answer.isEmpty() || r == -1) {
        qWarning().noquote() << line(noAnswerLine, answer);
        return -2;
    }
    // ETX and the block check are located from the end, so surplus bytes must go first.
    if (answer.size() > expected)
        answer.truncate(expected);
    if (byteAt(answer, 0) != ACK || byteAt(answer, answer.size() - 2) != ETX) {
        qWarning().noquote() << line(functionCodeLine, answer);
        return -1;
    }
    // Anything shorter than the answer asked for cannot carry the data.
    if (answer.size() < expected) {
        qWarning().noquote() << line(shortAnswerLine, answer);
        return -1;
    }
    // LRC_checksum() skips byte 0, so without the ACK it also leaves out the byte that followed
    // it. For two words it then covers bytes 1 to 9, with ETX at 10 and the check at 11.
    answer.remove(0, 1);
    if (byteAt(answer, 4) != byteAt(request, 3) || byteAt(answer, 5) != byteAt(request, 4)) {
        qWarning().noquote() << line(echoLine, answer);
        return -1;
    }
    if (LRC_checksum(answer, answer.size() - 2) != byteAt(answer, answer.size() - 1)) {
        qWarning().noquote() << line(blockCheckLine, answer);
        return -1;
    }
    // Each data byte gives one output byte in the order received: 0x25 becomes 25.
    for (int i = 6; i <= 5 + 2 * wordCount; ++i)
        output->append(char(hex2bcd(byteAt(answer, i)) & 0xFF));
    return 0;
}
