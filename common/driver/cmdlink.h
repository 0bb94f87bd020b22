#ifndef CMDLINK_H
#define CMDLINK_H

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QSerialPort>
#include <QString>

class QTcpSocket;
class QTimer;

// Serial line settings that a connection string asks for. Fields that the
// string leaves unchanged keep the value the port had before.
struct SerialRequest
{
    qint32 baudRate = QSerialPort::Baud9600;
    QSerialPort::DataBits dataBits = QSerialPort::Data8;
    QSerialPort::StopBits stopBits = QSerialPort::OneStop;
    QSerialPort::Parity parity = QSerialPort::NoParity;
    int gapInterval = 2; // quiet time in ms that ends an answer

    // Applies the fields of a connection string on top of this request.
    SerialRequest applied(int baud, int dataBitsField, int stopBitCode, const QString &parityText) const;
    static SerialRequest of(const QSerialPort &port, int gapInterval);
};

// The link side of a driver: one serial port or one TCP socket, the receive
// buffer, and the send-and-wait primitive on which every exchange is built.
// The protocol classes derive from it and add their transaction.
class CmdLink : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CmdLink)
public:
    // logTag prefixes the link's own log lines, e.g. "lib[ZEVA_K]".
    explicit CmdLink(const char *logTag);
    ~CmdLink() override;

    int serialConnectDrive(QString name, int baud, int dataBits, int stopBits, QString parity);
    int serialDisConnectDrive();
    int EthConnectDrive(QString address, int port);
    int EthDisConnectDrive();
    int deleteSerialPort();
    int deletetcpSocket();
    int DestroyFree();

    int Only_send(QByteArray data);
    int waitForReady(int ms);
    void mysleep(int ms);
    // Sends data and waits up to timeoutMs for an answer, appended to answer.
    // With expectedLength > 0 it goes on collecting within the same limit until
    // that many bytes are in, and hands over what came if the limit passes.
    int SendData(QByteArray data, QByteArray &answer, int timeoutMs, int expectedLength = 0);

    // XOR block check over bytes 1 .. n - 1 (byte 0 never counts; positions
    // past the end count as 0).
    static int LRC_checksum(const QByteArray &frame, int n);
    // Packed-decimal byte to its value: 0x25 -> 25, 0xFF -> 165.
    static int hex2bcd(int value);

    void TimerTimeOut();

    // The last serial settings asked of the port (what the line got may differ
    // where the device refuses a setting).
    SerialRequest lastSerialRequest() const { return serialRequest; }

public slots:
    void Ethconnected();
    void Ethdisconnected();
    void EthreadyRead();
    void serialreadyRead();

public:
    QByteArray rxBuffer;
    QTimer *gapTimer = nullptr;
    QSerialPort *serialPort = nullptr;
    QHostAddress peerAddress;
    QTcpSocket *tcpSocket = nullptr;
    int peerPort = 0;
    int gapInterval = 2;
    bool debugFlag = false;

protected:
    // The ASCII control characters of the frames.
    static constexpr char SOH = 0x01;
    static constexpr char ETX = 0x03;
    static constexpr char EOT = 0x04;
    static constexpr char ENQ = 0x05;
    static constexpr char ACK = 0x06;
    static constexpr char ETB = 0x17;

    // Byte at index i of data as 0..255, or 0 outside it.
    static int byteAt(const QByteArray &data, int i);
    // The six-placeholder trace and warning lines of the transactions.
    QString frameLine(const char *format, int station, const QString &address, int length,
                      const QByteArray &bytes) const;
    QString logTag;

private:
    SerialRequest serialRequest;
};

#endif // CMDLINK_H
