#ifndef FAKEPEER_H
#define FAKEPEER_H

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

// A scripted PLC for tests, on its own thread: it records every byte the
// driver sends and answers from a script, whole, in pieces, late, or not at
// all. It serves loopback TCP or the master side of a pseudo-terminal.
class FakePeer
{
public:
    enum Transport { Tcp, Pty };

    struct Piece {
        int delayMs = 0; // pause before this piece is written
        QByteArray bytes;
    };
    using Answer = QList<Piece>;

    // tcpListenPort 0 takes a free port; another one may be refused (in use,
    // or below 1024 without the privilege), see isValid().
    explicit FakePeer(Transport transport, int tcpListenPort = 0);
    ~FakePeer();
    FakePeer(const FakePeer &) = delete;
    FakePeer &operator=(const FakePeer &) = delete;

    bool isValid() const { return listenFd >= 0 || masterFd >= 0; }
    Transport transport() const { return kind; }
    // "127.0.0.1:PORT" or "/dev/pts/N,<serialTail>".
    QString connectionString(const QString &serialTail = QStringLiteral("9600,8,1,N")) const;
    int port() const { return tcpPort; }
    QString ptyPath() const { return slavePath; }

    // Queues one step: wait until requestLength more bytes have come, then
    // write the answer. An empty answer is silence.
    void expect(int requestLength, const Answer &answer);
    void expect(int requestLength, const QByteArray &answer) { expect(requestLength, whole(answer)); }
    // Writes bytes now, unasked.
    void send(const QByteArray &bytes);
    // Closes the TCP connection from the peer's side (the listener stays).
    void dropConnection();
    // TCP connections accepted so far, and whether one is open now (the
    // driver's side closing it is noticed within a few milliseconds).
    int acceptedConnections() const { return accepted; }
    bool hasClient() const { return clientOpen; }

    // Everything received so far, and forget it.
    QByteArray takeReceived();
    QByteArray received() const;
    // Waits until the script is used up and every answer written.
    bool waitDone(int timeoutMs = 3000);

    static Answer whole(const QByteArray &bytes) { return {{0, bytes}}; }
    static Answer halves(const QByteArray &bytes, int gapMs);
    static Answer byteByByte(const QByteArray &bytes, int gapMs);
    static Answer late(const QByteArray &bytes, int delayMs) { return {{delayMs, bytes}}; }

private:
    struct Step {
        int requestLength;
        Answer answer;
    };
    void run();
    void writeAll(const QByteArray &bytes);
    int activeFd() const;

    Transport kind;
    int listenFd = -1;
    int clientFd = -1;
    int masterFd = -1;
    int slaveFd = -1;
    int wakeFd[2] = {-1, -1};
    int tcpPort = 0;
    QString slavePath;

    mutable std::mutex mutex;
    std::condition_variable changed;
    std::deque<Step> script;
    std::deque<QByteArray> unasked;
    bool dropRequested = false;
    bool busy = false;
    int pendingBytes = 0;
    QByteArray log;
    std::atomic<int> accepted{0};
    std::atomic<bool> clientOpen{false};
    std::atomic<bool> stopping{false};
    std::thread worker;
};

// Collects what goes through Qt's message log while it lives.
class LogCapture
{
public:
    struct Line {
        QtMsgType type;
        QString text;
    };
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;
    QList<Line> lines() const;
    QStringList texts() const;
    QStringList warnings() const;
    QStringList debugs() const;
    void clear();

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message);
    QtMessageHandler previous = nullptr;
};

#endif // FAKEPEER_H
