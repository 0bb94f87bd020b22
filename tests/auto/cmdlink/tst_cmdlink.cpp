// The link layer of the drivers: connection strings, the serial settings the
// driver asks for, gap detection on the serial line, the send-and-wait
// primitive, the release of ports and sockets and the link's log lines. The
// fake PLC runs on its own thread over loopback TCP or a pseudo-terminal.
//
// Waits are generous wherever an answer is expected, so that a loaded machine
// (or a sanitizer build) does not turn a scheduling delay into a failure; no
// test asserts that anything took less than some time.

#include <QtTest>

#include <chrono>
#include <thread>

#include <QSerialPort>
#include <QTcpSocket>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "fakepeer.h"
#include "libzeva_k.h"

namespace {

// No device has this name, so opening it fails. serialOpenFailure spells the path out again inside
// the expected log line, so both must change together.
const QString missingPort = QStringLiteral("/dev/zeva-no-such-port");
// An upper bound for SendData, not a delay: an exchange ends as soon as its answer is complete, so
// a generous value costs a passing test no time.
const int answerLimit = 1000; // for exchanges whose answer does come

// A loopback port that refuses connections: bound, never listening, so that
// nobody else can take it while the test runs.
class ClosedPort
{
public:
    // If no socket can be made, fd is negative and number keeps its 0. The tests check port() > 0
    // before they rely on the port being closed.
    ClosedPort() : fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        // The zeroed address leaves sin_port at 0, which lets the system pick a free port;
        // getsockname below then tells which one it was.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // getsockname reads this as the size of the buffer and writes the real length back, so it
        // must be set beforehand.
        socklen_t len = sizeof addr;
        // The socket calls take any address family through sockaddr.
        auto *any = reinterpret_cast<sockaddr *>(&addr); // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
        // The number is stored when both calls have succeeded. Since listen is not called, the
        // port stays reserved while a connection to it is refused.
        if (fd >= 0 && ::bind(fd, any, len) == 0 && ::getsockname(fd, any, &len) == 0)
            number = ntohs(addr.sin_port);
    }
    ~ClosedPort()
    {
        if (fd >= 0)
            ::close(fd);
    }
    // A copy would close the same descriptor a second time, perhaps after the number had been
    // given to another file.
    ClosedPort(const ClosedPort &) = delete;
    ClosedPort &operator=(const ClosedPort &) = delete;
    int port() const { return number; }

private:
    int fd = -1;
    int number = 0;
};

// Connection strings of the tables name their peers by placeholder.
QString fill(QString text, const FakePeer &tcp, const FakePeer &pty, int closedPort)
{
    return text.replace(QLatin1String("%port"), QString::number(tcp.port()))
        .replace(QLatin1String("%closed"), QString::number(closedPort))
        .replace(QLatin1String("%pty"), pty.ptyPath());
}

// The warning line of a lost connection, up to the name of the socket error.
QString disconnectPrefix(int port)
{
    // The inner quotes and the space after them are what QDebug puts around a QString. The prefix
    // stops before the error name because that depends on how the connection ended.
    return QStringLiteral("\"lib[ZEVA_K]127.0.0.1:%1 Disconnected=\" QAbstractSocket::").arg(port);
}

// One exchange that the peer answers: proves that the link still carries bytes.
bool exchangeWorks(CmdLink &link, FakePeer &peer)
{
    // Bytes of an earlier exchange have to go first, because received() is compared below with
    // this one frame.
    peer.takeReceived();
    // The answer is scripted before the frame goes out; the peer, on its own thread, sends it once
    // two bytes have come in.
    peer.expect(2, QByteArray::fromHex("0a0b"));
    QByteArray answer;
    // The expected length 2 keeps SendData waiting until both bytes are there. The answer starts
    // empty because SendData appends to what the caller passes.
    const int r = link.SendData(QByteArray::fromHex("0102"), answer, answerLimit, 2);
    // The order of the conditions matters: waitDone comes before received, so the peer's bytes are
    // read after its thread has finished the script.
    return r == 0 && answer == QByteArray::fromHex("0a0b") && peer.waitDone()
        && peer.received() == QByteArray::fromHex("0102");
}

// Builds the peer's script from up to two pieces. For example a1a2a3, 600 and a4a5 give one piece
// at once and another 600 ms later; two empty pieces give an empty script, which is silence.
FakePeer::Answer scripted(const QByteArray &first, int secondDelay, const QByteArray &second)
{
    FakePeer::Answer answer;
    if (!first.isEmpty())
        answer.append({0, first});
    if (!second.isEmpty())
        answer.append({secondDelay, second});
    return answer;
}

// Reads the settings a connect starts from. Before the first connect there is no port, so an
// unopened QSerialPort supplies the defaults that a new one would have.
SerialRequest portSettings(const QSerialPort *port, int gapInterval)
{
    if (port)
        return SerialRequest::of(*port, gapInterval);
    QSerialPort fresh;
    return SerialRequest::of(fresh, gapInterval);
}

} // namespace

// Qt Test finds the slots by name and runs a test once for each row of the _data slot that carries
// its name. The class has no fields: each test builds its own peers and link, so no test depends
// on the order of the slots.
class tst_CmdLink : public QObject
{
    Q_OBJECT
private slots:
    void connectionStrings_data();
    void connectionStrings();
    void badEthernetStringKeepsConnection_data();
    void badEthernetStringKeepsConnection();
    void serialFieldsStored();
    void serialOpenFailure();

    void serialRequestApplied_data();
    void serialRequestApplied();
    void serialSettingsAsked_data();
    void serialSettingsAsked();

    void sendData_data();
    void sendData();
    void staleBytesDropped_data();
    void staleBytesDropped();
    void gapDetection_data();
    void gapDetection();
    void noDevice();

    void tcpReconnectAbortsFirst();
    void tcpDestroyFreeAndReconnect();
    void destroyFreeReleasesPortOnly();
    void serialDisconnectAndDestroyFree();
    void disconnectPrefersSocket();
    void peerCloseWarning();
};

// Two colon-separated fields are enough for a socket object to be made, even if the address or
// port is then refused. A serial text has to pass its field checks before a port object is made.
// That is why socketMade can be true beside -1, and portMade is false for most bad serial texts.
void tst_CmdLink::connectionStrings_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("socketMade");
    QTest::addColumn<bool>("portMade");
    QTest::addColumn<bool>("peerReached");
    QTest::addColumn<int>("listenPort"); // of the TCP peer; 0 any

    QTest::newRow("ipv4 and port") << "127.0.0.1:%port" << 0 << true << false << true << 0;
    // The last column makes the peer listen on this very port. Systems that reserve low ports for
    // privileged users may forbid that, and then the row is skipped.
    QTest::newRow("ipv4 and port 502") << "127.0.0.1:502" << 0 << true << false << true << 502;
    // The text is valid and the dial itself fails, which gives -3 instead of the -1 of a refused
    // text.
    QTest::newRow("no peer listening") << "127.0.0.1:%closed" << -3 << true << false << false << 0;
    QTest::newRow("address alone") << "127.0.0.1" << -1 << false << false << false << 0;
    QTest::newRow("three fields") << "127.0.0.1:%port:1" << -1 << false << false << false << 0;
    QTest::newRow("empty text") << "" << -1 << false << false << false << 0;
    // One colon splits into two empty fields, so the field count passes and the socket is made
    // before the empty address is refused.
    QTest::newRow("colon alone") << ":" << -1 << true << false << false << 0;
    // A host name is not an IP address; the socket exists but dials nothing.
    QTest::newRow("host name") << "localhost:%port" << -1 << true << false << false << 0;
    // IPv6 texts hold colons and never split into two fields.
    QTest::newRow("ipv6") << "::1:%port" << -1 << false << false << false << 0;
    QTest::newRow("ipv6 bracketed") << "[::1]:%port" << -1 << false << false << false << 0;
    // Ports outside 1..65535 would be dialled as another port if cut to 16 bits.
    QTest::newRow("port 0") << "127.0.0.1:0" << -1 << true << false << false << 0;
    // Cut to 16 bits this would be 70000 - 65536 = 4464, a port that could well exist.
    QTest::newRow("port 70000") << "127.0.0.1:70000" << -1 << true << false << false << 0;
    QTest::newRow("port 65536") << "127.0.0.1:65536" << -1 << true << false << false << 0;
    // This is the largest unsigned 32-bit number and turns into -1 in a signed int, so a check for
    // zero alone would let it through.
    QTest::newRow("port 4294967295") << "127.0.0.1:4294967295" << -1 << true << false << false << 0;
    // Too large even for 64 bits, so the conversion to a number itself fails.
    QTest::newRow("port huge") << "127.0.0.1:99999999999999999999" << -1 << true << false << false << 0;
    QTest::newRow("port -1") << "127.0.0.1:-1" << -1 << true << false << false << 0;
    QTest::newRow("port x") << "127.0.0.1:x" << -1 << true << false << false << 0;
    QTest::newRow("port empty") << "127.0.0.1:" << -1 << true << false << false << 0;

    QTest::newRow("serial 5 fields") << "%pty,9600,8,1,E" << 0 << false << true << false << 0;
    // A negative rate passes the check, which refuses 0. It is no rate the link knows, so the port
    // opens and keeps its own rate, as the row "-9600 keeps rate" of serialRequestApplied shows.
    QTest::newRow("serial negative baud") << "%pty,-9600,8,1,N" << 0 << false << true << false << 0;
    QTest::newRow("serial 4 fields") << "%pty,9600,8,1" << -1 << false << false << false << 0;
    QTest::newRow("serial 6 fields") << "%pty,9600,8,1,E,1" << -1 << false << false << false << 0;
    // Four commas give five empty fields: the count is right, and the text is refused for its
    // contents.
    QTest::newRow("serial commas only") << ",,,," << -1 << false << false << false << 0;
    QTest::newRow("serial baud 0") << "%pty,0,8,1,E" << -1 << false << false << false << 0;
    QTest::newRow("serial baud x") << "%pty,fast,8,1,E" << -1 << false << false << false << 0;
    QTest::newRow("serial empty name") << ",9600,8,1,E" << -1 << false << false << false << 0;
    QTest::newRow("serial data bits 0") << "%pty,9600,0,1,E" << -1 << false << false << false << 0;
    QTest::newRow("serial stop bits 0") << "%pty,9600,8,0,E" << -1 << false << false << false << 0;
    // The field is read as a whole number, so 1.5 becomes 0 and is refused like the row above. One
    // and a half stop bits are asked for with code 3.
    QTest::newRow("serial stop bits 1.5") << "%pty,9600,8,1.5,E" << -1 << false << false << false << 0;
    // The five fields are in order, so the port object is made before the open fails; hence
    // portMade beside -1.
    QTest::newRow("serial port missing") << missingPort + ",9600,8,1,N" << -1 << false << true << false << 0;
}

void tst_CmdLink::connectionStrings()
{
    QFETCH(QString, text);
    QFETCH(int, result);
    QFETCH(bool, socketMade);
    QFETCH(bool, portMade);
    QFETCH(bool, peerReached);
    QFETCH(int, listenPort);

    // The peers are declared before the driver and therefore outlive it, so the driver is not left
    // talking to a destroyed peer.
    FakePeer tcp(FakePeer::Tcp, listenPort);
    // Being unable to listen excuses a row with a fixed port. With port 0 the system chooses, and
    // a failure there is a real one.
    if (!tcp.isValid() && listenPort != 0)
        QSKIP(qPrintable(QStringLiteral("cannot listen on port %1 here").arg(listenPort)));
    QVERIFY(tcp.isValid());
    FakePeer pty(FakePeer::Pty);
    QVERIFY(pty.isValid());
    ClosedPort closed;
    QVERIFY(closed.port() > 0);

    LibZEVA_K driver;
    LogCapture log;
    QCOMPARE(driver.ConnectDrive(fill(text, tcp, pty, closed.port())), result);
    QCOMPARE(driver.cmd.tcpSocket != nullptr, socketMade);
    QCOMPARE(driver.cmd.serialPort != nullptr, portMade);
    // The socket may be null in the other rows, so its state is looked at only where one is
    // expected.
    if (socketMade)
        QCOMPARE(driver.cmd.tcpSocket->state() == QAbstractSocket::ConnectedState, peerReached);
    // A port object can exist and still be closed, which is the case of the missing device.
    if (portMade)
        QCOMPARE(driver.cmd.serialPort->isOpen(), result == 0);
    if (peerReached) {
        // The peer accepts on its own thread, so its count may lag behind the return of
        // ConnectDrive.
        QTRY_COMPARE(tcp.acceptedConnections(), 1);
        QVERIFY(exchangeWorks(driver.cmd, tcp));
    } else {
        // Gives a wrongly dialled connection time to reach the peer; comparing with 0 straight
        // away would prove little.
        QTest::qWait(50);
        QCOMPARE(tcp.acceptedConnections(), 0);
    }
    // Only warnings are compared, because the missing port leaves a debug line. The driver is
    // still alive here, so closing its connection cannot add a warning.
    QCOMPARE(log.warnings(), QStringList());
}

// A text with two fields overwrites the stored port even when it is then refused, while another
// field count changes nothing. The expected ports are texts so that %port can stand for a number
// known only at run time.
void tst_CmdLink::badEthernetStringKeepsConnection_data()
{
    // What ethPort and peerPort hold afterwards; %port: the live connection's.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("ethPort");
    QTest::addColumn<QString>("peerPort");
    QTest::addColumn<bool>("addressKept");

    QTest::newRow("port 0") << "127.0.0.1:0" << "0" << "0" << true;
    QTest::newRow("port 70000") << "127.0.0.1:70000" << "70000" << "70000" << true;
    QTest::newRow("port 65536") << "127.0.0.1:65536" << "65536" << "65536" << true;
    // This number is stored as -1 while the text "-1" in the next row is stored as 0. Both agree
    // with reading an unsigned 32-bit number into an int, where a minus sign makes the reading
    // fail and give 0.
    QTest::newRow("port 4294967295") << "127.0.0.1:4294967295" << "-1" << "-1" << true;
    QTest::newRow("port -1") << "127.0.0.1:-1" << "0" << "0" << true;
    QTest::newRow("port x") << "127.0.0.1:x" << "0" << "0" << true;
    // The stored address becomes null because the name is not an IP address. The port comes out
    // unchanged merely because the text names the live one.
    QTest::newRow("host name") << "localhost:%port" << "%port" << "%port" << false;
    QTest::newRow("address alone") << "127.0.0.1" << "%port" << "%port" << true;
    QTest::newRow("ipv6") << "::1:%port" << "%port" << "%port" << true;
}

// Makes a good connection, hands the driver a bad text and then shows that the stored fields may
// have changed while the socket has not.
void tst_CmdLink::badEthernetStringKeepsConnection()
{
    QFETCH(QString, text);
    QFETCH(QString, ethPort);
    QFETCH(QString, peerPort);
    QFETCH(bool, addressKept);

    FakePeer tcp(FakePeer::Tcp);
    FakePeer pty(FakePeer::Pty);
    QVERIFY(tcp.isValid());
    LibZEVA_K driver;
    // The closed port is passed as 0 because no text of this test holds %closed. The
    // pseudo-terminal is there to satisfy the parameters of fill.
    QCOMPARE(driver.ConnectDrive(fill(QStringLiteral("127.0.0.1:%port"), tcp, pty, 0)), 0);
    QCOMPARE(driver.ethAddress, QStringLiteral("127.0.0.1"));
    QCOMPARE(driver.ethPort, tcp.port());
    QCOMPARE(driver.cmd.peerPort, tcp.port());
    QCOMPARE(driver.cmd.peerAddress, QHostAddress(QHostAddress::LocalHost));
    QTRY_COMPARE(tcp.acceptedConnections(), 1);
    QTcpSocket *socket = driver.cmd.tcpSocket;

    // Capturing starts after the good connect, so the empty log at the end speaks for the refused
    // text alone.
    LogCapture log;
    QCOMPARE(driver.ConnectDrive(fill(text, tcp, pty, 0)), -1);
    // fill turns %port into the live port's number and leaves a plain number such as "70000" as it
    // is, so one line serves both kinds of row.
    QCOMPARE(driver.ethPort, fill(ethPort, tcp, pty, 0).toInt());
    QCOMPARE(driver.cmd.peerPort, fill(peerPort, tcp, pty, 0).toInt());
    QCOMPARE(!driver.cmd.peerAddress.isNull(), addressKept);

    // The connection made before is neither dropped nor redialled.
    QCOMPARE(driver.cmd.tcpSocket, socket);
    QCOMPARE(socket->state(), QAbstractSocket::ConnectedState);
    QVERIFY(exchangeWorks(driver.cmd, tcp));
    QCOMPARE(tcp.acceptedConnections(), 1);
    QVERIFY(tcp.hasClient());
    QCOMPARE(log.texts(), QStringList());
}

// One driver takes three texts in turn, so each group of checks also depends on what the text
// before it left in the fields.
void tst_CmdLink::serialFieldsStored()
{
    FakePeer pty(FakePeer::Pty);
    QVERIFY(pty.isValid());
    LibZEVA_K driver;

    // Five fields are stored before they are checked.
    QCOMPARE(driver.ConnectDrive(pty.ptyPath() + QStringLiteral(",0,7,2,Odd")), -1);
    // The refused field is the baud rate, second in the text. Finding the fields behind it stored
    // as well shows that the check comes after the storing.
    QCOMPARE(driver.serialPortName, pty.ptyPath());
    QCOMPARE(driver.serialBaud, 0);
    QCOMPARE(driver.serialDataBits, 7);
    QCOMPARE(driver.serialStopBits, 2);
    QCOMPARE(driver.serialParity, QStringLiteral("Odd"));
    // The refusal comes before a port object is made, so there is nothing to clean up.
    QVERIFY(!driver.cmd.serialPort);

    // Another field count stores nothing.
    QCOMPARE(driver.ConnectDrive(QStringLiteral("ttyS9,19200,8,1")), -1);
    // The values are still those of the first text; neither ttyS9 nor 19200 has been taken over.
    QCOMPARE(driver.serialPortName, pty.ptyPath());
    QCOMPARE(driver.serialBaud, 0);
    QCOMPARE(driver.serialParity, QStringLiteral("Odd"));

    QCOMPARE(driver.ConnectDrive(pty.ptyPath() + QStringLiteral(",9600,8,1.5,E")), -1);
    QCOMPARE(driver.serialBaud, 9600);
    // 1.5 is read as 0, which replaces the 2 stored before and is the reason for the refusal.
    QCOMPARE(driver.serialStopBits, 0);
    QCOMPARE(driver.serialParity, QStringLiteral("E"));
    QVERIFY(!driver.cmd.serialPort);
    // Nothing usable is configured: there is nothing to disconnect.
    QCOMPARE(driver.DisConnectDrive(), 1);
}

void tst_CmdLink::serialOpenFailure()
{
    LibZEVA_K driver;
    LogCapture log;
    QCOMPARE(driver.ConnectDrive(missingPort + QStringLiteral(",9600,8,1,N")), -1);
    // The quotes come from QDebug printing a QString. The rest must match the driver's own text
    // character for character.
    QCOMPARE(log.debugs(), QStringList{QStringLiteral("\"/dev/zeva-no-such-port\" 打开失败!")});
    QCOMPARE(log.warnings(), QStringList());
    QVERIFY(driver.cmd.serialPort);
    QVERIFY(!driver.cmd.serialPort->isOpen());
    // The timer is made after the port has opened, so a failed open leaves none behind.
    QVERIFY(!driver.cmd.gapTimer);
    // 9600 baud would set the gap to 6. The 2 is the link's initial value, so the failed connect
    // has not changed it.
    QCOMPARE(driver.cmd.gapInterval, 2);

    // The closed port object serves the next attempt.
    QSerialPort *port = driver.cmd.serialPort;
    FakePeer pty(FakePeer::Pty);
    QVERIFY(pty.isValid());
    QCOMPARE(driver.ConnectDrive(pty.connectionString()), 0);
    QCOMPARE(driver.cmd.serialPort, port);
    QVERIFY(port->isOpen());
    QVERIFY(driver.cmd.gapTimer);
    QVERIFY(exchangeWorks(driver.cmd, pty));
}

// Each row changes few fields and states all five results, so a request that disturbs a
// neighbouring field is caught too.
void tst_CmdLink::serialRequestApplied_data()
{
    // Applied to: 38400 baud, 6 data bits, two stop bits, mark parity, gap 10.
    // Fields 0 and "" ask for no change.
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("dataBits");
    QTest::addColumn<int>("stopCode");
    QTest::addColumn<QString>("parity");
    QTest::addColumn<int>("wantBaud");
    QTest::addColumn<int>("wantDataBits");
    QTest::addColumn<int>("wantStopBits");
    QTest::addColumn<int>("wantParity");
    QTest::addColumn<int>("wantGap");

    // The enumerators are kept as ints because a row's values must have exactly the type of their
    // column.
    const int two = QSerialPort::TwoStop, mark = QSerialPort::MarkParity;
    QTest::newRow("nothing asked") << 0 << 0 << 0 << "" << 38400 << 6 << two << mark << 10;

    // The four rates from 1200 to 9600 bring their own gap, longer for the slower ones: 20, 10, 8
    // and 6. The other rates leave the gap alone.
    QTest::newRow("1200") << 1200 << 0 << 0 << "" << 1200 << 6 << two << mark << 20;
    // The 10 here equals the starting gap, so this row cannot tell setting from keeping. The 2400
    // row of serialSettingsAsked starts from 2 and can.
    QTest::newRow("2400") << 2400 << 0 << 0 << "" << 2400 << 6 << two << mark << 10;
    QTest::newRow("4800") << 4800 << 0 << 0 << "" << 4800 << 6 << two << mark << 8;
    QTest::newRow("9600") << 9600 << 0 << 0 << "" << 9600 << 6 << two << mark << 6;
    QTest::newRow("19200 keeps gap") << 19200 << 0 << 0 << "" << 19200 << 6 << two << mark << 10;
    QTest::newRow("38400 keeps gap") << 38400 << 0 << 0 << "" << 38400 << 6 << two << mark << 10;
    QTest::newRow("57600 keeps gap") << 57600 << 0 << 0 << "" << 57600 << 6 << two << mark << 10;
    QTest::newRow("115200 keeps gap") << 115200 << 0 << 0 << "" << 115200 << 6 << two << mark << 10;
    // An unlisted rate is ignored as a whole, even one that serial ports commonly offer: both
    // 38400 and the gap 10 stay.
    QTest::newRow("300 keeps rate and gap") << 300 << 0 << 0 << "" << 38400 << 6 << two << mark << 10;
    QTest::newRow("14400 keeps rate") << 14400 << 0 << 0 << "" << 38400 << 6 << two << mark << 10;
    QTest::newRow("-9600 keeps rate") << -9600 << 0 << 0 << "" << 38400 << 6 << two << mark << 10;

    // 6 is left out because it is the starting value, and a row for it could not show a change.
    for (int bits : {5, 7, 8})
        QTest::newRow(qPrintable(QStringLiteral("%1 data bits").arg(bits)))
            << 0 << bits << 0 << "" << 38400 << bits << two << mark << 10;
    for (int bits : {4, 9, -8})
        QTest::newRow(qPrintable(QStringLiteral("%1 data bits keep").arg(bits)))
            << 0 << bits << 0 << "" << 38400 << 6 << two << mark << 10;

    QTest::newRow("stop code 1") << 0 << 0 << 1 << "" << 38400 << 6 << int(QSerialPort::OneStop) << mark << 10;
    QTest::newRow("stop code 2") << 0 << 0 << 2 << "" << 38400 << 6 << two << mark << 10;
    // Codes 2 and 3 do not follow the length of the stop bit: 2 means two stop bits and 3 means
    // one and a half, as in QSerialPort's own numbering.
    QTest::newRow("stop code 3") << 0 << 0 << 3 << "" << 38400 << 6 << int(QSerialPort::OneAndHalfStop) << mark
                                 << 10;
    QTest::newRow("stop code 4 keeps") << 0 << 0 << 4 << "" << 38400 << 6 << two << mark << 10;
    QTest::newRow("stop code -1 keeps") << 0 << 0 << -1 << "" << 38400 << 6 << two << mark << 10;

    // The letters n, e and o are looked for anywhere in the text, in that order and in either
    // case. "Even" therefore means no parity, because its n is found before its e counts, and
    // "Mark" holds none of the three and changes nothing.
    const struct {
        const char *text;
        int parity;
    } parities[] = {
        {"N", QSerialPort::NoParity},   {"n", QSerialPort::NoParity},
        {"None", QSerialPort::NoParity}, {"Even", QSerialPort::NoParity}, // holds an n
        {"ONE", QSerialPort::NoParity},  {"E", QSerialPort::EvenParity},
        {"e", QSerialPort::EvenParity},  {"space", QSerialPort::EvenParity}, // holds an e
        {"OE", QSerialPort::EvenParity}, // e is looked for before o
        {"O", QSerialPort::OddParity},   {"o", QSerialPort::OddParity},
        {"Odd", QSerialPort::OddParity}, {"X", mark},
        {"Mark", mark},                  {"", mark},
    };
    // The quotes in the row name keep the empty text visible in the test output.
    for (const auto &p : parities)
        QTest::newRow(qPrintable(QStringLiteral("parity \"%1\"").arg(QLatin1String(p.text))))
            << 0 << 0 << 0 << QString::fromLatin1(p.text) << 38400 << 6 << two << p.parity << 10;

    QTest::newRow("all fields") << 9600 << 7 << 3 << "O" << 9600 << 7 << int(QSerialPort::OneAndHalfStop)
                                << int(QSerialPort::OddParity) << 6;
}

// Works on the plain request without a port, so values that a pseudo-terminal would not accept can
// be checked as well.
void tst_CmdLink::serialRequestApplied()
{
    QFETCH(int, baud);
    QFETCH(int, dataBits);
    QFETCH(int, stopCode);
    QFETCH(QString, parity);

    SerialRequest start;
    // The starting values differ from what a new port has, so a field that fell back to a default
    // would show.
    start.baudRate = 38400;
    start.dataBits = QSerialPort::Data6;
    start.stopBits = QSerialPort::TwoStop;
    start.parity = QSerialPort::MarkParity;
    start.gapInterval = 10;

    const SerialRequest r = start.applied(baud, dataBits, stopCode, parity);
    // QTEST compares with the column of that name in the current row. The casts are needed because
    // the columns hold ints, not enumerators.
    QTEST(int(r.baudRate), "wantBaud");
    QTEST(int(r.dataBits), "wantDataBits");
    QTEST(int(r.stopBits), "wantStopBits");
    QTEST(int(r.parity), "wantParity");
    QTEST(r.gapInterval, "wantGap");
}

// The last request starts from the state the earlier connects left, so two tails are needed
// wherever a row shows that a value is kept.
void tst_CmdLink::serialSettingsAsked_data()
{
    // tails: the serial connection strings after the port name, connected in
    // turn; the last one's request is compared. -1: what the port held
    // before the last connect.
    QTest::addColumn<QStringList>("tails");
    QTest::addColumn<int>("wantBaud");
    QTest::addColumn<int>("wantDataBits");
    QTest::addColumn<int>("wantStopBits");
    QTest::addColumn<int>("wantParity");
    QTest::addColumn<int>("wantGap");

    const int one = QSerialPort::OneStop, none = QSerialPort::NoParity;
    QTest::newRow("9600 8 1 E") << QStringList{"9600,8,1,E"} << 9600 << 8 << one
                                << int(QSerialPort::EvenParity) << 6;
    QTest::newRow("parity n") << QStringList{"9600,8,1,n"} << 9600 << 8 << one << none << 6;
    QTest::newRow("parity Even") << QStringList{"9600,8,1,Even"} << 9600 << 8 << one << none << 6;
    QTest::newRow("parity e") << QStringList{"9600,8,1,e"} << 9600 << 8 << one << int(QSerialPort::EvenParity)
                              << 6;
    QTest::newRow("parity O") << QStringList{"9600,8,1,O"} << 9600 << 8 << one << int(QSerialPort::OddParity) << 6;
    // X holds none of the letters looked for, so the parity stays. The expected value is read from
    // the port instead of being written as odd, since a pseudo-terminal may not have taken the odd
    // parity.
    QTest::newRow("parity X keeps") << QStringList{"9600,8,1,O", "9600,8,1,X"} << 9600 << 8 << one << -1 << 6;
    QTest::newRow("stop code 2") << QStringList{"9600,8,2,N"} << 9600 << 8 << int(QSerialPort::TwoStop) << none
                                 << 6;
    QTest::newRow("stop code 3") << QStringList{"9600,8,3,N"} << 9600 << 8 << int(QSerialPort::OneAndHalfStop)
                                 << none << 6;
    QTest::newRow("stop code 4 keeps") << QStringList{"9600,8,2,N", "9600,8,4,N"} << 9600 << 8 << -1 << none << 6;
    QTest::newRow("data bits 7") << QStringList{"9600,7,1,N"} << 9600 << 7 << one << none << 6;
    QTest::newRow("data bits 9 keeps") << QStringList{"9600,5,1,N", "9600,9,1,N"} << 9600 << -1 << one << none
                                       << 6;
    QTest::newRow("1200") << QStringList{"1200,8,1,N"} << 1200 << 8 << one << none << 20;
    QTest::newRow("2400") << QStringList{"2400,8,1,N"} << 2400 << 8 << one << none << 10;
    QTest::newRow("4800") << QStringList{"4800,8,1,N"} << 4800 << 8 << one << none << 8;
    // This rate sets no gap, so the initial 2 of a new link remains.
    QTest::newRow("115200 on a new port") << QStringList{"115200,8,1,N"} << 115200 << 8 << one << none << 2;
    // The 6 comes from the first connect and outlives the second, which brings no gap of its own.
    // The gap thus depends on the history of the link, not just on the current rate.
    QTest::newRow("9600 then 115200") << QStringList{"9600,8,1,N", "115200,8,1,N"} << 115200 << 8 << one << none
                                      << 6;
    // 300 is ignored, so the rate is the one the port held before and the gap is still the 6 of
    // the first connect.
    QTest::newRow("300 keeps rate and gap") << QStringList{"9600,8,1,N", "115200,8,1,N", "300,8,1,N"} << -1 << 8
                                            << one << none << 6;
    QTest::newRow("1200 then 19200") << QStringList{"1200,8,1,N", "19200,8,1,N"} << 19200 << 8 << one << none
                                     << 20;
}

void tst_CmdLink::serialSettingsAsked()
{
    QFETCH(QStringList, tails);
    QFETCH(int, wantBaud);
    QFETCH(int, wantDataBits);
    QFETCH(int, wantStopBits);
    QFETCH(int, wantParity);
    QFETCH(int, wantGap);

    FakePeer pty(FakePeer::Pty);
    QVERIFY(pty.isValid());
    LibZEVA_K driver;
    CmdLink &link = driver.cmd;
    QSerialPort *port = nullptr;
    QTimer *timer = nullptr;
    SerialRequest before;
    for (const QString &tail : tails) {
        // Has to be read before the connect, which changes these settings. On the first turn there
        // is no port yet and the defaults are taken.
        before = portSettings(link.serialPort, link.gapInterval);
        QCOMPARE(driver.ConnectDrive(pty.connectionString(tail)), 0);
        // A connect on an open port reopens the same port object and keeps
        // the one gap timer.
        if (port) {
            QCOMPARE(link.serialPort, port);
            QCOMPARE(link.gapTimer, timer);
        }
        // Remembered for the next turn, which compares them; on the first turn both are null and
        // the comparison is skipped.
        port = link.serialPort;
        timer = link.gapTimer;
        QVERIFY(port && port->isOpen());
        QVERIFY(timer && !timer->isSingleShot());
    }

    // The request is compared and not the port's state, because a pseudo-terminal may refuse some
    // of the settings asked for.
    const SerialRequest asked = link.lastSerialRequest();
    // A wanted -1 selects the value from before the last connect. After "9600,8,1,N" and
    // "115200,8,1,N", a final "300,8,1,N" must ask for the rate the port already had.
    QCOMPARE(int(asked.baudRate), wantBaud < 0 ? int(before.baudRate) : wantBaud);
    QCOMPARE(int(asked.dataBits), wantDataBits < 0 ? int(before.dataBits) : wantDataBits);
    QCOMPARE(int(asked.stopBits), wantStopBits < 0 ? int(before.stopBits) : wantStopBits);
    QCOMPARE(int(asked.parity), wantParity < 0 ? int(before.parity) : wantParity);
    QCOMPARE(asked.gapInterval, wantGap);
    // The link's own interval has to agree with the request, since gap detection works with the
    // former.
    QCOMPARE(link.gapInterval, wantGap);
    // A pseudo-terminal takes any standard rate (unlike parity or some data
    // bits), so the port shows the rate asked for.
    QCOMPARE(port->baudRate(), asked.baudRate);
    QCOMPARE(port->flowControl(), QSerialPort::NoFlowControl);
    QVERIFY(exchangeWorks(link, pty));
}

void tst_CmdLink::sendData_data()
{
    QTest::addColumn<int>("transport");
    QTest::addColumn<QByteArray>("first");   // answered at once (empty: silence)
    QTest::addColumn<int>("secondDelay");    // ms between the two pieces
    QTest::addColumn<QByteArray>("second");  // second piece (empty: none)
    QTest::addColumn<int>("expectedLength"); // SendData's expected answer length
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("result");
    QTest::addColumn<QByteArray>("taken"); // appended to the caller's bytes

    const QByteArray a3 = QByteArray::fromHex("a1a2a3"), a2 = QByteArray::fromHex("a4a5");
    const QByteArray none;
    // Every row exists once for each transport, because both must give the caller the same
    // results.
    for (int t : {int(FakePeer::Tcp), int(FakePeer::Pty)}) {
        const QString n = t == FakePeer::Tcp ? QStringLiteral("tcp ") : QStringLiteral("pty ");
        // Returns a reference to the new row so that the values can be streamed into it; the
        // prefix keeps the names of the two transports apart.
        const auto row = [&](const char *name) -> QTestData & { return QTest::newRow(qPrintable(n + QLatin1String(name))); };
        // The limit 0 still sends and waits for the device, and then fails.
        row("limit 0") << t << a3 << 0 << none << 0 << 0 << -1 << none;
        // The peer does answer, but with no time allowed nothing is handed over. The three bytes
        // turn up in the receive buffer, which sendData checks.
        row("limit 0, length given") << t << a3 << 0 << none << 3 << 0 << -1 << none;
        row("at once") << t << a3 + a2 << 0 << none << 0 << answerLimit << 0 << a3 + a2;
        row("at once, length given") << t << a3 + a2 << 0 << none << 5 << answerLimit << 0 << a3 + a2;
        // The expected length is a minimum and not a cut: with 4 asked for and 5 bytes there, the
        // caller gets all 5.
        row("at once, longer than the length") << t << a3 + a2 << 0 << none << 4 << answerLimit << 0 << a3 + a2;
        // Without a length the first bytes found are the answer. (On the
        // serial line the write wait and the device wait may each take their
        // full 100 ms, so the second piece comes well after that.)
        row("two pieces") << t << a3 << 600 << a2 << 0 << answerLimit << 0 << a3;
        // Three of five bytes do not end the wait, and the second piece at 600 ms still falls
        // within the limit of 1000.
        row("two pieces, length given") << t << a3 << 600 << a2 << 5 << answerLimit << 0 << a3 + a2;
        row("silence") << t << none << 0 << none << 0 << 50 << -1 << none;
        row("silence, length given") << t << none << 0 << none << 5 << 50 << -1 << none;
        // Part of a known-length answer is handed over when the limit passes.
        row("part of the length") << t << a3 << 0 << none << 5 << 200 << 0 << a3;
        // The result is 0 although 3 of 5 bytes came, so a caller who needs the full length must
        // check the size of the answer.
        row("part of the length, limit 50") << t << a3 << 0 << none << 5 << 50 << 0 << a3;
    }
}

void tst_CmdLink::sendData()
{
    QFETCH(int, transport);
    QFETCH(QByteArray, first);
    QFETCH(int, secondDelay);
    QFETCH(QByteArray, second);
    QFETCH(int, expectedLength);
    QFETCH(int, limit);
    QFETCH(int, result);
    QFETCH(QByteArray, taken);

    // The braces are needed: with round ones the line would declare a function that takes a
    // parameter called transport.
    FakePeer peer{FakePeer::Transport(transport)};
    QVERIFY(peer.isValid());
    CmdZEVA_K link;
    if (transport == FakePeer::Tcp)
        QCOMPARE(link.EthConnectDrive(QStringLiteral("127.0.0.1"), peer.port()), 0);
    else
        QCOMPARE(link.serialConnectDrive(peer.ptyPath(), 9600, 8, 1, QStringLiteral("N")), 0);

    const QByteArray frame = QByteArray::fromHex("0102030405");
    // The peer begins its script once the whole frame of five bytes has arrived.
    peer.expect(frame.size(), scripted(first, secondDelay, second));
    // The marker byte shows that SendData appends to the caller's bytes, and that a failed
    // exchange leaves them alone.
    QByteArray answer = QByteArray::fromHex("ee");
    LogCapture log;
    QCOMPARE(link.SendData(frame, answer, limit, expectedLength), result);
    QCOMPARE(answer.toHex(), (QByteArray::fromHex("ee") + taken).toHex());
    // SendData may return while the peer still has a piece to send, as in "two pieces" without a
    // length. Waiting here lets the script run to its end before the bytes are compared.
    QVERIFY(peer.waitDone());
    QCOMPARE(peer.received().toHex(), frame.toHex());
    // Nothing is dropped: what SendData did not take is in the receive buffer
    // (until the next SendData empties it).
    const QByteArray rest = (first + second).mid(taken.size());
    // Retrying runs the event loop, through which late bytes reach the buffer. In "two pieces"
    // a1a2a3 was taken, so a4a5 must appear here.
    QTRY_COMPARE(link.rxBuffer.toHex(), rest.toHex());
    QCOMPARE(log.texts(), QStringList());
}

void tst_CmdLink::staleBytesDropped_data()
{
    QTest::addColumn<int>("transport");
    QTest::newRow("tcp") << int(FakePeer::Tcp);
    QTest::newRow("pty") << int(FakePeer::Pty);
}

// Bytes that come in between two exchanges, with no event loop running (the
// tail of an answer given up on), are not taken for the next answer.
void tst_CmdLink::staleBytesDropped()
{
    QFETCH(int, transport);
    FakePeer peer{FakePeer::Transport(transport)};
    QVERIFY(peer.isValid());
    CmdZEVA_K link;
    if (transport == FakePeer::Tcp)
        QCOMPARE(link.EthConnectDrive(QStringLiteral("127.0.0.1"), peer.port()), 0);
    else
        QCOMPARE(link.serialConnectDrive(peer.ptyPath(), 9600, 8, 1, QStringLiteral("N")), 0);
    QVERIFY(exchangeWorks(link, peer));

    peer.send(QByteArray::fromHex("5a5a5a"));
    QVERIFY(peer.waitDone());
    // A plain sleep runs no event loop, unlike QTest::qWait, so the bytes arrive but have not been
    // read by the link when the next exchange starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Had the stale bytes survived, the two expected bytes would be 5a5a instead of 0a0b.
    QVERIFY(exchangeWorks(link, peer));
}

void tst_CmdLink::gapDetection_data()
{
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("gap");     // set after the connect; 0: the baud's
    QTest::addColumn<int>("spacing"); // ms between the two bursts
    QTest::addColumn<int>("expectedLength");
    QTest::addColumn<QByteArray>("taken");

    const QByteArray b1 = QByteArray::fromHex("b1b2b3"), b2 = QByteArray::fromHex("b4b5b6");
    // Wide gaps keep "closer than the gap" independent of scheduling delays;
    // "further apart" leaves room for the write and device waits (up to 100 ms
    // each) before the receive buffer is first examined.
    QTest::newRow("closer than the gap") << 9600 << 300 << 10 << 0 << b1 + b2;
    QTest::newRow("closer than the gap, length given") << 9600 << 300 << 10 << 6 << b1 + b2;
    QTest::newRow("further apart than 1200 baud's gap") << 1200 << 0 << 600 << 0 << b1;
    // With a length given, a quiet line does not end the answer: 600 ms of silence is far beyond
    // the gap of 20, yet both bursts are taken.
    QTest::newRow("further apart than 1200 baud's gap, length given") << 1200 << 0 << 600 << 6 << b1 + b2;
    QTest::newRow("further apart than a wide gap") << 9600 << 100 << 700 << 0 << b1;
    QTest::newRow("further apart than a wide gap, length given") << 9600 << 100 << 700 << 6 << b1 + b2;
}

void tst_CmdLink::gapDetection()
{
    QFETCH(int, baud);
    QFETCH(int, gap);
    QFETCH(int, spacing);
    QFETCH(int, expectedLength);
    QFETCH(QByteArray, taken);

    FakePeer peer(FakePeer::Pty);
    QVERIFY(peer.isValid());
    CmdZEVA_K link;
    QCOMPARE(link.serialConnectDrive(peer.ptyPath(), baud, 8, 1, QStringLiteral("N")), 0);
    // This must follow the connect, which sets the gap to 6 for 9600 baud and would overwrite a
    // value given earlier.
    if (gap > 0)
        link.gapInterval = gap;

    const QByteArray b1 = QByteArray::fromHex("b1b2b3"), b2 = QByteArray::fromHex("b4b5b6");
    peer.expect(2, scripted(b1, spacing, b2));
    QByteArray answer;
    // The limit of 3000 is well above the widest spacing of 700 ms, so it is the gap or the length
    // that ends the answer and not the limit.
    QCOMPARE(link.SendData(QByteArray::fromHex("0102"), answer, 3000, expectedLength), 0);
    QCOMPARE(answer.toHex(), taken.toHex());
    QVERIFY(peer.waitDone());
    // A later burst lands behind the earlier one, never in its place.
    QTRY_COMPARE(link.rxBuffer.toHex(), (b1 + b2).mid(taken.size()).toHex());
}

// Without a port or socket the calls report failure through their results and write nothing to the
// log. The failure value differs: SendData gives -1, the others 1.
void tst_CmdLink::noDevice()
{
    CmdZEVA_K link;
    LogCapture log;
    QCOMPARE(link.Only_send(QByteArray::fromHex("01")), 1);
    QCOMPARE(link.waitForReady(100), 1);
    QByteArray answer = QByteArray::fromHex("ee");
    QCOMPARE(link.SendData(QByteArray::fromHex("01"), answer, 50), -1);
    QCOMPARE(link.SendData(QByteArray::fromHex("01"), answer, 50, 3), -1);
    QCOMPARE(answer, QByteArray::fromHex("ee"));
    QCOMPARE(link.serialDisConnectDrive(), 1);
    QCOMPARE(link.EthDisConnectDrive(), 1);
    QCOMPARE(link.DestroyFree(), 1);
    QCOMPARE(log.texts(), QStringList());

    // mysleep delivers the thread's events while it waits.
    bool delivered = false;
    // A timer of 0 ms fires when events are next processed, so it stays pending if the wait merely
    // blocks the thread.
    QTimer::singleShot(0, &link, [&delivered] { delivered = true; });
    link.mysleep(20);
    QVERIFY(delivered);
}

void tst_CmdLink::tcpReconnectAbortsFirst()
{
    FakePeer peer(FakePeer::Tcp);
    QVERIFY(peer.isValid());
    LibZEVA_K driver;
    QCOMPARE(driver.ConnectDrive(peer.connectionString()), 0);
    QTcpSocket *socket = driver.cmd.tcpSocket;
    // Without this wait the first connection might be aborted before the peer has accepted it, and
    // the later count of 2 would be uncertain.
    QTRY_COMPARE(peer.acceptedConnections(), 1);

    // The same socket is aborted and dialled again; the abort is reported.
    LogCapture log;
    QCOMPARE(driver.ConnectDrive(peer.connectionString()), 0);
    QCOMPARE(driver.cmd.tcpSocket, socket);
    QCOMPARE(log.warnings().size(), 1);
    // Just the beginning is compared, since the error name that follows is not what this test is
    // about. QVERIFY2 prints the whole line on a failure.
    QVERIFY2(log.warnings().at(0).startsWith(disconnectPrefix(peer.port())), qPrintable(log.warnings().at(0)));
    QTRY_COMPARE(peer.acceptedConnections(), 2);
    QVERIFY(exchangeWorks(driver.cmd, peer));
}

// Unlike disconnecting, DestroyFree removes the socket object, so the next connect has to make a
// new one.
void tst_CmdLink::tcpDestroyFreeAndReconnect()
{
    FakePeer peer(FakePeer::Tcp);
    QVERIFY(peer.isValid());
    LibZEVA_K driver;
    QCOMPARE(driver.ConnectDrive(peer.connectionString()), 0);
    QVERIFY(exchangeWorks(driver.cmd, peer));

    LogCapture log;
    QCOMPARE(driver.DestroyFree(), 0);
    QVERIFY(!driver.cmd.tcpSocket);
    // Closing the connected socket reports the disconnection once.
    QCOMPARE(log.warnings().size(), 1);
    QVERIFY2(log.warnings().at(0).startsWith(disconnectPrefix(peer.port())), qPrintable(log.warnings().at(0)));
    // The peer notices the closed connection on its own thread, some time after DestroyFree has
    // returned.
    QTRY_VERIFY(!peer.hasClient());

    QCOMPARE(driver.ConnectDrive(peer.connectionString()), 0);
    QVERIFY(driver.cmd.tcpSocket);
    QTRY_COMPARE(peer.acceptedConnections(), 2);
    QVERIFY(exchangeWorks(driver.cmd, peer));

    QCOMPARE(driver.DisConnectDrive(), 0);
    // Disconnecting leaves the socket object in place, so there is still something to free and the
    // result is 0. The second call finds nothing and gives 1.
    QCOMPARE(driver.DestroyFree(), 0);
    QVERIFY(!driver.cmd.tcpSocket);
    QCOMPARE(driver.DestroyFree(), 1);
    QCOMPARE(driver.DisConnectDrive(), 1);
}

// With both devices present, one DestroyFree call releases one of them: first the serial port with
// its timer, then the socket. A full release therefore takes two calls.
void tst_CmdLink::destroyFreeReleasesPortOnly()
{
    FakePeer tcp(FakePeer::Tcp);
    FakePeer pty(FakePeer::Pty);
    QVERIFY(tcp.isValid() && pty.isValid());
    LibZEVA_K driver;
    QCOMPARE(driver.ConnectDrive(tcp.connectionString()), 0);
    QCOMPARE(driver.ConnectDrive(pty.connectionString()), 0);
    QTcpSocket *socket = driver.cmd.tcpSocket;

    LogCapture log;
    QCOMPARE(driver.DestroyFree(), 0);
    QVERIFY(!driver.cmd.serialPort);
    QVERIFY(!driver.cmd.gapTimer);
    QCOMPARE(driver.cmd.tcpSocket, socket);
    QCOMPARE(socket->state(), QAbstractSocket::ConnectedState);
    QVERIFY(exchangeWorks(driver.cmd, tcp));
    // The socket was left alone, so no disconnection has been reported.
    QCOMPARE(log.warnings(), QStringList());

    // The port is gone by now, so this call reaches the socket.
    QCOMPARE(driver.DestroyFree(), 0);
    QVERIFY(!driver.cmd.tcpSocket);
    QCOMPARE(driver.DestroyFree(), 1);
}

void tst_CmdLink::serialDisconnectAndDestroyFree()
{
    FakePeer pty(FakePeer::Pty);
    QVERIFY(pty.isValid());
    LibZEVA_K driver;
    QCOMPARE(driver.DisConnectDrive(), 1);
    QCOMPARE(driver.DestroyFree(), 1);

    QCOMPARE(driver.ConnectDrive(pty.connectionString()), 0);
    QCOMPARE(driver.DisConnectDrive(), 0);
    // Disconnecting closes the port but keeps the object for the next connect.
    QVERIFY(driver.cmd.serialPort && !driver.cmd.serialPort->isOpen());
    // A closed serial port counts as nothing to disconnect and gives 1, whereas a closed socket
    // still gives 0 in disconnectPrefersSocket.
    QCOMPARE(driver.DisConnectDrive(), 1);

    QCOMPARE(driver.ConnectDrive(pty.connectionString()), 0);
    // The port is still open here: DestroyFree needs no disconnect before it.
    QCOMPARE(driver.DestroyFree(), 0);
    QVERIFY(!driver.cmd.serialPort);
    QVERIFY(!driver.cmd.gapTimer);
    QCOMPARE(driver.DisConnectDrive(), 1);
    QCOMPARE(driver.DestroyFree(), 1);

    // A new port and timer for the next connect.
    QCOMPARE(driver.ConnectDrive(pty.connectionString()), 0);
    QVERIFY(driver.cmd.serialPort && driver.cmd.gapTimer);
    QVERIFY(exchangeWorks(driver.cmd, pty));
}

// While both devices exist, exchanges and disconnects go to the socket, the reverse of
// DestroyFree, which starts with the serial port.
void tst_CmdLink::disconnectPrefersSocket()
{
    FakePeer tcp(FakePeer::Tcp);
    FakePeer pty(FakePeer::Pty);
    QVERIFY(tcp.isValid() && pty.isValid());
    LibZEVA_K driver;
    QCOMPARE(driver.ConnectDrive(tcp.connectionString()), 0);
    QCOMPARE(driver.ConnectDrive(pty.connectionString()), 0);

    // Once a socket exists, the exchanges use it.
    QVERIFY(exchangeWorks(driver.cmd, tcp));
    // Leaves time for bytes sent down the wrong line to arrive before the pseudo-terminal is said
    // to have received none.
    QTest::qWait(50);
    QCOMPARE(pty.received(), QByteArray());

    LogCapture log;
    QCOMPARE(driver.DisConnectDrive(), 0);
    QCOMPARE(driver.cmd.tcpSocket->state(), QAbstractSocket::UnconnectedState);
    QVERIFY(driver.cmd.serialPort->isOpen());
    QCOMPARE(log.warnings().size(), 1);
    // Still the socket: it exists, so there is something to close.
    QCOMPARE(driver.DisConnectDrive(), 0);
    QVERIFY(driver.cmd.serialPort->isOpen());
    // The second disconnect found the socket already closed, so the count stays at the one warning
    // of the first.
    QCOMPARE(log.warnings().size(), 1);
}

void tst_CmdLink::peerCloseWarning()
{
    FakePeer peer(FakePeer::Tcp);
    QVERIFY(peer.isValid());
    LibZEVA_K driver;
    QCOMPARE(driver.ConnectDrive(peer.connectionString()), 0);
    // The peer must have accepted the connection before it can drop it.
    QTRY_VERIFY(peer.hasClient());

    LogCapture log;
    peer.dropConnection();
    // The link learns of the closing through this thread's event loop, which the retrying macro
    // keeps running.
    QTRY_COMPARE(log.warnings().size(), 1);
    QCOMPARE(log.warnings().at(0), disconnectPrefix(peer.port()) + QStringLiteral("RemoteHostClosedError"));

    // Nothing else happens: no reconnect, the socket stays.
    QVERIFY(driver.cmd.tcpSocket);
    // A reconnect would need the event loop and some time, so both are given before the count is
    // checked.
    QTest::qWait(100);
    QCOMPARE(peer.acceptedConnections(), 1);
    // An exchange on the closed socket fails quietly.
    QByteArray answer;
    QCOMPARE(driver.cmd.SendData(QByteArray::fromHex("01"), answer, 50), -1);
    // The one line is still the warning of the lost connection; the failed exchange has added
    // none.
    QCOMPARE(log.texts().size(), 1);
}

// Sockets and timers need an application object for their events but no display, which the variant
// without a GUI provides.
QTEST_GUILESS_MAIN(tst_CmdLink)
#include "tst_cmdlink.moc"
