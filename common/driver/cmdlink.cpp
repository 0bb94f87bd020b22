#include "cmdlink.h"

#include <QDebug>
#include <QEventLoop>
#include <QTcpSocket>
#include <QTimer>

SerialRequest SerialRequest::of(const QSerialPort &port, int gapInterval)
{
    SerialRequest request;
    request.baudRate = port.baudRate();
    request.dataBits = port.dataBits();
    request.stopBits = port.stopBits();
    request.parity = port.parity();
    request.gapInterval = gapInterval;
    return request;
}

SerialRequest SerialRequest::applied(int baud, int dataBitsField, int stopBitCode,
                                     const QString &parityText) const
{
    SerialRequest next = *this;
    switch (baud) {
    // The slow rates need a longer quiet time before an answer counts as complete.
    case 1200: next.baudRate = 1200; next.gapInterval = 20; break;
    case 2400: next.baudRate = 2400; next.gapInterval = 10; break;
    case 4800: next.baudRate = 4800; next.gapInterval = 8; break;
    case 9600: next.baudRate = 9600; next.gapInterval = 6; break;
    case 19200:
    case 38400:
    case 57600:
    case 115200: next.baudRate = baud; break;
    default: break;
    }
    if (dataBitsField >= 5 && dataBitsField <= 8)
        next.dataBits = QSerialPort::DataBits(dataBitsField);
    switch (stopBitCode) {
    case 1: next.stopBits = QSerialPort::OneStop; break;
    case 2: next.stopBits = QSerialPort::TwoStop; break;
    case 3: next.stopBits = QSerialPort::OneAndHalfStop; break;
    default: break;
    }
    // The letters are searched for anywhere in the text, in this order.
    if (parityText.contains(QLatin1Char('N'), Qt::CaseInsensitive))
        next.parity = QSerialPort::NoParity;
    else if (parityText.contains(QLatin1Char('E'), Qt::CaseInsensitive))
        next.parity = QSerialPort::EvenParity;
    else if (parityText.contains(QLatin1Char('O'), Qt::CaseInsensitive))
        next.parity = QSerialPort::OddParity;
    return next;
}

CmdLink::CmdLink(const char *tag)
    : logTag(QString::fromUtf8(tag))
{
}

CmdLink::~CmdLink()
{
    // The children are deleted by QObject after this object is no longer a
    // CmdLink; make sure none of them calls back into it on the way.
    if (tcpSocket)
        tcpSocket->disconnect(this);
    if (serialPort)
        serialPort->disconnect(this);
}

int CmdLink::serialConnectDrive(QString name, int baud, int dataBits, int stopBits, QString parity)
{
    if (!serialPort) {
        serialPort = new QSerialPort(this);
        connect(serialPort, &QSerialPort::readyRead, this, &CmdLink::serialreadyRead);
    }
    if (serialPort->isOpen()) {
        serialPort->clear(QSerialPort::AllDirections);
        serialPort->close();
    }
    serialPort->setPortName(name);
    if (!serialPort->open(QIODevice::ReadWrite)) {
        qDebug() << name << "打开失败!";
        return -1;
    }

    serialRequest = SerialRequest::of(*serialPort, gapInterval).applied(baud, dataBits, stopBits, parity);
    // A device may refuse a setting (a pseudo-terminal refuses parity, for
    // one); the port then keeps its previous one.
    serialPort->setBaudRate(serialRequest.baudRate, QSerialPort::AllDirections);
    serialPort->setDataBits(serialRequest.dataBits);
    serialPort->setStopBits(serialRequest.stopBits);
    serialPort->setParity(serialRequest.parity);
    serialPort->setFlowControl(QSerialPort::NoFlowControl);
    gapInterval = serialRequest.gapInterval;

    if (!gapTimer) {
        gapTimer = new QTimer(this);
        gapTimer->setSingleShot(false);
        gapTimer->setTimerType(Qt::PreciseTimer);
        connect(gapTimer, &QTimer::timeout, this, &CmdLink::TimerTimeOut);
    }
    return 0;
}

int CmdLink::serialDisConnectDrive()
{
    if (!serialPort || !serialPort->isOpen())
        return 1;
    serialPort->clear(QSerialPort::AllDirections);
    serialPort->close();
    return 0;
}

int CmdLink::EthConnectDrive(QString address, int port)
{
    peerPort = port;
    if (!tcpSocket) {
        tcpSocket = new QTcpSocket(this);
        connect(tcpSocket, &QTcpSocket::connected, this, &CmdLink::Ethconnected);
        connect(tcpSocket, &QTcpSocket::disconnected, this, &CmdLink::Ethdisconnected);
        connect(tcpSocket, &QTcpSocket::readyRead, this, &CmdLink::EthreadyRead);
    }
    if (!peerAddress.setAddress(address)) {
        peerAddress.clear();
        return -1;
    }
    // A port that does not fit 16 bits would dial another port.
    if (port < 1 || port > 65535)
        return -1;
    tcpSocket->abort();
    tcpSocket->connectToHost(peerAddress, quint16(port), QIODevice::ReadWrite);
    tcpSocket->waitForConnected(3000);
    const auto state = tcpSocket->state();
    if (state == QAbstractSocket::ConnectingState || state == QAbstractSocket::ConnectedState)
        return 0;
    return -3;
}

int CmdLink::EthDisConnectDrive()
{
    if (!tcpSocket)
        return 1;
    tcpSocket->close();
    tcpSocket->disconnectFromHost();
    if (tcpSocket->state() != QAbstractSocket::UnconnectedState)
        tcpSocket->waitForDisconnected(30000);
    return 0;
}

int CmdLink::deleteSerialPort()
{
    if (serialPort) {
        disconnect(serialPort, &QSerialPort::readyRead, this, &CmdLink::serialreadyRead);
        delete serialPort;
        serialPort = nullptr;
    }
    if (gapTimer) {
        disconnect(gapTimer, &QTimer::timeout, this, &CmdLink::TimerTimeOut);
        delete gapTimer;
        gapTimer = nullptr;
    }
    return 0;
}

int CmdLink::deletetcpSocket()
{
    if (tcpSocket) {
        disconnect(tcpSocket, &QTcpSocket::connected, this, &CmdLink::Ethconnected);
        disconnect(tcpSocket, &QTcpSocket::disconnected, this, &CmdLink::Ethdisconnected);
        disconnect(tcpSocket, &QTcpSocket::readyRead, this, &CmdLink::EthreadyRead);
        delete tcpSocket;
        tcpSocket = nullptr;
    }
    return 0;
}

int CmdLink::DestroyFree()
{
    if (serialPort) {
        serialDisConnectDrive();
        deleteSerialPort();
        return 0;
    }
    if (!tcpSocket)
        return 1;
    if (tcpSocket->state() != QAbstractSocket::UnconnectedState)
        EthDisConnectDrive();
    deletetcpSocket();
    return 0;
}

namespace {
// Connected, or still being connected: Qt then buffers writes and its waits
// include the rest of the connection.
bool isOpenSocket(const QTcpSocket *socket)
{
    const auto state = socket->state();
    return state == QAbstractSocket::ConnectingState || state == QAbstractSocket::ConnectedState;
}

// The device waits wait only for what has not happened yet. Qt's write wait
// on a serial port otherwise sits out its whole limit once every byte has
// gone to the driver, and its read wait waits for bytes beyond those already
// in, so each exchange on a serial line would cost 200 ms of nothing.
template <class Device>
void writeAndWait(Device *device, const QByteArray &data, int ms)
{
    device->write(data);
    device->flush();
    if (device->bytesToWrite() > 0)
        device->waitForBytesWritten(ms);
}

template <class Device>
void waitReadable(Device *device, const QByteArray &received, int ms)
{
    if (received.isEmpty() && device->bytesAvailable() == 0)
        device->waitForReadyRead(ms);
}
} // namespace

int CmdLink::Only_send(QByteArray data)
{
    // The socket has precedence over the port. A device that is not open
    // takes nothing; the exchange then ends in a time-out. A socket still
    // connecting takes the bytes and sends them once it is connected (the
    // write wait covers the connection).
    if (tcpSocket) {
        if (isOpenSocket(tcpSocket))
            writeAndWait(tcpSocket, data, 2000);
        return 0;
    }
    if (serialPort) {
        if (serialPort->isOpen())
            writeAndWait(serialPort, data, 100);
        return 0;
    }
    return 1;
}

int CmdLink::waitForReady(int ms)
{
    if (tcpSocket) {
        if (isOpenSocket(tcpSocket))
            waitReadable(tcpSocket, rxBuffer, ms);
        return 0;
    }
    if (serialPort) {
        if (serialPort->isOpen())
            waitReadable(serialPort, rxBuffer, ms);
        return 0;
    }
    return 1;
}

void CmdLink::mysleep(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

int CmdLink::SendData(QByteArray data, QByteArray &answer, int timeoutMs, int expectedLength)
{
    // Whatever is still coming in belongs to an earlier exchange (the tail of
    // an answer given up on): it must not be taken for this one's answer.
    if (tcpSocket && tcpSocket->state() == QAbstractSocket::ConnectedState) {
        while (tcpSocket->waitForReadyRead(0)) {
        }
        tcpSocket->readAll();
    }
    if (serialPort && serialPort->isOpen()) {
        serialPort->clear(QSerialPort::Input);
        if (gapTimer)
            gapTimer->stop();
    }
    rxBuffer.clear();
    Only_send(data);
    waitForReady(100);
    mysleep(5);
    if (timeoutMs < 1)
        return -1;

    const auto complete = [&] {
        return expectedLength > 0 ? rxBuffer.size() >= expectedLength : !rxBuffer.isEmpty();
    };
    int elapsed = 0;
    while (!complete()) {
        elapsed += 10;
        mysleep(10);
        if (elapsed >= timeoutMs) {
            // Part of a known-length answer is handed over so that the
            // caller's checks can name what is wrong with it.
            if (expectedLength > 0 && !rxBuffer.isEmpty())
                break;
            return -1;
        }
    }
    answer.append(rxBuffer);
    rxBuffer.clear();
    return 0;
}

void CmdLink::TimerTimeOut()
{
    if (gapTimer && gapTimer->isActive())
        gapTimer->stop();
    // The line has been quiet for gapInterval: everything buffered belongs to
    // the answer, after whatever an earlier pause already delivered.
    if (serialPort)
        rxBuffer.append(serialPort->readAll());
}

void CmdLink::Ethconnected()
{
    // Frames are small and each one waits for its answer; without this a
    // frame that follows an unanswered one (the CCM2 closing EOT) sits in the
    // kernel until the peer's delayed acknowledgement, some 40 ms.
    if (tcpSocket)
        tcpSocket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
}

void CmdLink::Ethdisconnected()
{
    qWarning() << (logTag + QStringLiteral("%1:%2 Disconnected="))
                      .arg(peerAddress.toString(), QString::number(peerPort))
               << (tcpSocket ? tcpSocket->error() : QAbstractSocket::UnknownSocketError);
}

void CmdLink::EthreadyRead()
{
    // Appends: an answer may come in several pieces.
    while (tcpSocket && tcpSocket->bytesAvailable() > 0)
        rxBuffer.append(tcpSocket->readAll());
}

void CmdLink::serialreadyRead()
{
    if (!gapTimer)
        return;
    gapTimer->stop();
    gapTimer->start(gapInterval);
}
