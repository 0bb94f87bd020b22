#pragma once

#include "simplc.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <deque>

class QSocketNotifier;
class QTcpServer;

namespace zevasim {

struct SimConfig
{
    Protocol protocol = Protocol::K;
    Options options;
    QSharedPointer<const MemoryImage> memory; // shared by every link; defaults when null
    int paceBaud = 0;   // > 0: bytes leave no faster than a line of this baud rate (10 bits a byte)
    int quietMs = 200;  // an unfinished frame is forgotten after this long without bytes
    std::function<void(const QString &)> trace; // rx/tx and link events, one line each
};

// When each byte of the output may leave: the delays between answer pieces
// and, with a pace, the speed of a serial line. Times are in ns on any
// monotonic clock; order is kept across answers.
class OutputSchedule
{
public:
    explicit OutputSchedule(int paceBaud = 0);
    void add(const Pieces &pieces, qint64 nowNs);
    QByteArray takeDue(qint64 nowNs);
    qint64 nextDueNs() const; // -1 when nothing is queued
    bool isEmpty() const { return m_queue.empty(); }

private:
    struct Entry { qint64 dueNs; QByteArray bytes; };
    std::deque<Entry> m_queue;
    qint64 m_byteNs;
    qint64 m_lastDueNs;
};

// One link served by one SimPlc: bytes in through receive(), answers out
// through the writer at the scheduled times.
class SimLink : public QObject
{
    Q_OBJECT
public:
    using Writer = std::function<void(const QByteArray &)>;
    SimLink(const SimConfig &config, Writer writer, QObject *parent = nullptr);
    void receive(const QByteArray &bytes);

private:
    void pump();

    SimPlc m_plc;
    OutputSchedule m_schedule;
    Writer m_writer;
    QElapsedTimer m_clock;
    QTimer m_sendTimer;
    QTimer m_quietTimer;
};

// A PLC on TCP: every connection is its own link over the shared memory image.
class TcpSimServer : public QObject
{
    Q_OBJECT
public:
    explicit TcpSimServer(const SimConfig &config, QObject *parent = nullptr);
    bool listen(const QHostAddress &address, quint16 port, QString *error);
    QHostAddress address() const;
    quint16 port() const;

private:
    void accept();

    SimConfig m_config;
    QTcpServer *m_server;
};

// A PLC on a serial line: a pseudo-terminal it creates, or a named tty.
class SerialSimLine : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SerialSimLine)
public:
    explicit SerialSimLine(const SimConfig &config, QObject *parent = nullptr);
    ~SerialSimLine() override;

    // Creates a pseudo-terminal in raw mode; the client opens path(). The
    // slave side is held open here too, so the client may close and reopen it.
    bool openPty(QString *error);
    bool openDevice(const QString &device, int baud, QString *error);
    QString path() const { return m_path; }

private:
    bool start(QString *error);
    void readInput();
    void write(const QByteArray &bytes);
    void flush();

    SimConfig m_config;
    int m_fd = -1;
    int m_ptySlave = -1;
    QString m_path;
    QByteArray m_pending;
    QSocketNotifier *m_readNotifier = nullptr;
    QSocketNotifier *m_writeNotifier = nullptr;
    SimLink *m_link = nullptr;
};

// A PLC on a thread of its own, for in-process tests whose master blocks the
// calling thread in device waits. The trace callback, if any, runs on that
// thread.
class SimThread
{
public:
    explicit SimThread(const SimConfig &config);
    ~SimThread();
    SimThread(const SimThread &) = delete;
    SimThread &operator=(const SimThread &) = delete;

    bool startTcp(QString *error); // 127.0.0.1, a free port: see port()
    bool startPty(QString *error); // see ptyPath()
    quint16 port() const { return m_port; }
    QString ptyPath() const { return m_ptyPath; }

private:
    SimConfig m_config;
    QThread m_thread;
    QObject *m_context = nullptr; // lives on m_thread, parent of the served link
    quint16 m_port = 0;
    QString m_ptyPath;
};

} // namespace zevasim
