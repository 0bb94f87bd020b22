// A stand-in for the link layer: the CmdLink class of cmdlink.h without
// devices and without waits. SendData hands over the next scripted answer at
// once and every frame is recorded, so that a fuzz target can drive the real
// transactions and the real driver frame with any answer bytes.
//
// The byte helpers (LRC_checksum, hex2bcd, byteAt, frameLine) are the link's
// own, from framebytes.cpp.

#include "cmdlink.h"
#include "standin.h"

#include <QHostAddress>

namespace standin {

Script &script()
{
    static Script instance;
    return instance;
}

namespace {
void recordMessage(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtDebugMsg || type == QtInfoMsg)
        script().debugs.append(text);
    else
        script().warnings.append(text);
}
} // namespace

void reset()
{
    static const bool installed = [] {
        qInstallMessageHandler(recordMessage);
        return true;
    }();
    Q_UNUSED(installed)
    script() = Script();
}

} // namespace standin

CmdLink::CmdLink(const char *tag)
    : logTag(QString::fromUtf8(tag))
{
}

CmdLink::~CmdLink() = default;

int CmdLink::serialConnectDrive(QString name, int baud, int dataBits, int stopBits, QString parity)
{
    standin::script().serialCalls.append({name, baud, dataBits, stopBits, parity});
    return standin::script().serialResult;
}

int CmdLink::serialDisConnectDrive()
{
    return 1;
}

int CmdLink::EthConnectDrive(QString address, int port)
{
    // The link's own checks before it dials: the port is kept for the log
    // lines whatever follows, the address must be an IP address and the
    // port must fit 16 bits without wrapping.
    standin::script().ethCalls.append({address, port});
    peerPort = port;
    if (!peerAddress.setAddress(address)) {
        peerAddress.clear();
        return -1;
    }
    if (port < 1 || port > 65535)
        return -1;
    standin::script().dialled.append({address, port});
    return standin::script().dialResult;
}

int CmdLink::EthDisConnectDrive()
{
    return 1;
}

int CmdLink::deleteSerialPort()
{
    return 0;
}

int CmdLink::deletetcpSocket()
{
    return 0;
}

int CmdLink::DestroyFree()
{
    return 1;
}

int CmdLink::Only_send(QByteArray data)
{
    standin::script().sent.append({data, false, 0});
    return 0;
}

int CmdLink::waitForReady(int ms)
{
    Q_UNUSED(ms)
    return 0;
}

void CmdLink::mysleep(int ms)
{
    Q_UNUSED(ms)
}

int CmdLink::SendData(QByteArray data, QByteArray &answer, int timeoutMs, int expectedLength)
{
    standin::Script &s = standin::script();
    rxBuffer.clear();
    s.sent.append({data, true, expectedLength});
    if (timeoutMs < 1)
        return -1;
    QByteArray arrived;
    if (s.responder)
        arrived = s.responder(data);
    else if (!s.answers.isEmpty())
        arrived = s.answers.takeFirst();
    if (arrived.isEmpty())
        return -1;
    answer.append(arrived);
    return 0;
}

void CmdLink::TimerTimeOut()
{
}

void CmdLink::Ethconnected()
{
}

void CmdLink::Ethdisconnected()
{
}

void CmdLink::EthreadyRead()
{
}

void CmdLink::serialreadyRead()
{
}

