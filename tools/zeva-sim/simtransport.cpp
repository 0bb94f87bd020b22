/*
 * Carries the simulated PLC's answers over TCP or a serial line. Received bytes go through
 * SimLink::receive to SimPlc::feed. The answer pieces get due times in OutputSchedule, and pump()
 * hands due bytes to a writer: the socket, or a pending buffer for the line. Each TCP connection
 * has its own link state but shares one memory image, while a serial line has a single link for as
 * long as it exists. SimThread runs either one on its own event loop and makes blocking calls into
 * it, so sockets, notifiers and timers are created and deleted on the thread that uses them.
 */
#include "simtransport.h"

#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace zevasim {

// ---------------------------------------------------------------- schedule

OutputSchedule::OutputSchedule(int paceBaud)
    : m_byteNs(paceBaud > 0 ? qint64(10) * 1000000000 / paceBaud : 0),
      m_lastDueNs(std::numeric_limits<qint64>::min() / 2)
{
}

// Starts from the later of now and the last queued due time, so a new answer never overtakes one
// still waiting. With a pace, each byte becomes its own entry. At 9600 baud a byte takes 1041666
// ns, so three bytes added at 0 to a fresh schedule are due at 0, 1041666 and 2083332; a next
// piece with a 5 ms delay starts at 7083332.
void OutputSchedule::add(const Pieces &pieces, qint64 nowNs)
{
    qint64 t = qMax(nowNs, m_lastDueNs);
    for (const Piece &piece : pieces) {
        t += qint64(piece.delayMs) * 1000000;
        if (m_byteNs == 0) {
            m_queue.push_back({t, piece.bytes});
            m_lastDueNs = t;
            continue;
        }
        for (char c : piece.bytes) {
            // The spacing is measured from the last queued byte, even one of an earlier answer.
            // The very low initial m_lastDueNs lets the first byte go at once and leaves room for
            // this addition without overflow.
            t = qMax(t, m_lastDueNs + m_byteNs);
            m_queue.push_back({t, QByteArray(1, c)});
            m_lastDueNs = t;
        }
    }
}

// Joins everything already due into one block, so a late call catches up in a single write. It
// looks only at the front because add() queues in due order.
QByteArray OutputSchedule::takeDue(qint64 nowNs)
{
    QByteArray due;
    while (!m_queue.empty() && m_queue.front().dueNs <= nowNs) {
        due.append(m_queue.front().bytes);
        m_queue.pop_front();
    }
    return due;
}

qint64 OutputSchedule::nextDueNs() const
{
    return m_queue.empty() ? -1 : m_queue.front().dueNs;
}

// ---------------------------------------------------------------- link

SimLink::SimLink(const SimConfig &config, Writer writer, QObject *parent)
    : QObject(parent),
      m_plc(config.protocol, config.options, config.memory),
      m_schedule(config.paceBaud),
      m_writer(std::move(writer))
{
    m_plc.setTrace(config.trace);
    m_clock.start();
    m_sendTimer.setSingleShot(true);
    // A coarse timer may be off by several percent, which would blur the gaps between pieces.
    m_sendTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_sendTimer, &QTimer::timeout, this, &SimLink::pump);
    m_quietTimer.setSingleShot(true);
    m_quietTimer.setInterval(config.quietMs);
    connect(&m_quietTimer, &QTimer::timeout, this, [this] { m_plc.dropPartial(); });
}

void SimLink::receive(const QByteArray &bytes)
{
    const Pieces answers = m_plc.feed(bytes);
    // Each arrival that leaves a frame unfinished restarts the timer, so the quiet time counts
    // from the latest bytes, not from the start of the frame.
    if (m_plc.hasPartial())
        m_quietTimer.start();
    else
        m_quietTimer.stop();
    if (answers.isEmpty())
        return;
    m_schedule.add(answers, m_clock.nsecsElapsed());
    // Sends what is due now without a timer round, and re-arms the timer for the rest.
    pump();
}

void SimLink::pump()
{
    const QByteArray due = m_schedule.takeDue(m_clock.nsecsElapsed());
    if (!due.isEmpty())
        m_writer(due);
    const qint64 next = m_schedule.nextDueNs();
    if (next >= 0) {
        const qint64 waitNs = next - m_clock.nsecsElapsed();
        // Rounds up to whole milliseconds: 1041666 ns becomes 2 ms. Rounding down would wake
        // before the entry is due and send nothing. An overdue entry gives 0.
        m_sendTimer.start(int(qMax<qint64>(0, (waitNs + 999999) / 1000000)));
    }
}

// ---------------------------------------------------------------- TCP

TcpSimServer::TcpSimServer(const SimConfig &config, QObject *parent)
    : QObject(parent), m_config(config), m_server(new QTcpServer(this))
{
    // Made once here, so that all connections get the same image.
    if (!m_config.memory)
        m_config.memory.reset(new MemoryImage);
    connect(m_server, &QTcpServer::newConnection, this, &TcpSimServer::accept);
}

bool TcpSimServer::listen(const QHostAddress &address, quint16 port, QString *error)
{
    if (m_server->listen(address, port))
        return true;
    *error = m_server->errorString();
    return false;
}

QHostAddress TcpSimServer::address() const { return m_server->serverAddress(); }
quint16 TcpSimServer::port() const { return m_server->serverPort(); }

void TcpSimServer::accept()
{
    // One signal can stand for several waiting connections, so take them until none is left.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        // Kept as text now, because the socket no longer reports its peer once disconnected.
        const QString peer = QStringLiteral("%1:%2").arg(socket->peerAddress().toString()).arg(socket->peerPort());
        if (m_config.trace)
            m_config.trace(QStringLiteral("client %1 connected").arg(peer));
        // The link is a child of its socket and is deleted with it, so the socket pointer held by
        // the writer needs no other owner.
        auto *link = new SimLink(m_config, [socket](const QByteArray &b) { socket->write(b); }, socket);
        connect(socket, &QTcpSocket::readyRead, link, [socket, link] { link->receive(socket->readAll()); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket, peer] {
            if (m_config.trace)
                m_config.trace(QStringLiteral("client %1 disconnected").arg(peer));
            // Deferred because this runs inside a signal of the same socket.
            socket->deleteLater();
        });
    }
}

// ---------------------------------------------------------------- serial

namespace {

bool speedFor(int baud, speed_t *speed)
{
    static const struct { int baud; speed_t speed; } speeds[] = {
        {1200, B1200}, {2400, B2400}, {4800, B4800}, {9600, B9600}, {19200, B19200},
        {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400}};
    for (const auto &s : speeds) {
        if (s.baud == baud) {
            *speed = s.speed;
            return true;
        }
    }
    return false;
}

QString errnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

} // namespace

SerialSimLine::SerialSimLine(const SimConfig &config, QObject *parent)
    : QObject(parent), m_config(config)
{
}

SerialSimLine::~SerialSimLine()
{
    // The notifiers have no parent and must go before the descriptor they watch is closed.
    delete m_readNotifier;
    delete m_writeNotifier;
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_ptySlave >= 0)
        ::close(m_ptySlave);
}

bool SerialSimLine::openPty(QString *error)
{
    int master = -1, slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        *error = QStringLiteral("cannot create a pseudo-terminal: %1").arg(errnoText());
        return false;
    }
    // Stored before the next step that can fail, so the destructor closes both ends on any error.
    m_fd = master;
    m_ptySlave = slave;
    // Without raw mode the terminal would echo input and act on control bytes such as 0x04 instead
    // of passing them through.
    termios tio{};
    if (::tcgetattr(slave, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(slave, TCSANOW, &tio);
    }
    char name[256];
    if (::ttyname_r(slave, name, sizeof name) != 0) {
        *error = QStringLiteral("cannot name the pseudo-terminal: %1").arg(errnoText());
        return false;
    }
    m_path = QString::fromLocal8Bit(name);
    return start(error);
}

bool SerialSimLine::openDevice(const QString &device, int baud, QString *error)
{
    speed_t speed = B0;
    if (!speedFor(baud, &speed)) {
        *error = QStringLiteral("unsupported baud rate %1").arg(baud);
        return false;
    }
    // O_NOCTTY keeps the line from becoming the controlling terminal, and O_NONBLOCK keeps open()
    // from waiting for a carrier.
    m_fd = ::open(device.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0) {
        *error = QStringLiteral("cannot open %1: %2").arg(device, errnoText());
        return false;
    }
    termios tio{};
    if (::tcgetattr(m_fd, &tio) != 0) {
        *error = QStringLiteral("%1 is not a serial line: %2").arg(device, errnoText());
        return false;
    }
    ::cfmakeraw(&tio);
    // CLOCAL ignores the modem control lines and CREAD enables the receiver.
    tio.c_cflag |= CLOCAL | CREAD;
    // VMIN 1: a read with no input fails with EAGAIN, and 0 means hangup.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    ::cfsetispeed(&tio, speed);
    ::cfsetospeed(&tio, speed);
    if (::tcsetattr(m_fd, TCSANOW, &tio) != 0) {
        *error = QStringLiteral("cannot set up %1: %2").arg(device, errnoText());
        return false;
    }
    ::tcflush(m_fd, TCIOFLUSH);
    m_path = device;
    return start(error);
}

// Shared end of both open methods, which must have set m_fd and m_path. Non-blocking mode is
// essential: readInput() reads until EAGAIN and would otherwise hang the event loop.
bool SerialSimLine::start(QString *error)
{
    const int flags = ::fcntl(m_fd, F_GETFL);
    if (flags < 0 || ::fcntl(m_fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        *error = QStringLiteral("cannot make %1 non-blocking: %2").arg(m_path, errnoText());
        return false;
    }
    m_link = new SimLink(m_config, [this](const QByteArray &b) { write(b); }, this);
    m_readNotifier = new QSocketNotifier(m_fd, QSocketNotifier::Read);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &SerialSimLine::readInput);
    m_writeNotifier = new QSocketNotifier(m_fd, QSocketNotifier::Write);
    // A line is writable nearly all the time, so this notifier is on only while flush() has bytes
    // left over.
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &SerialSimLine::flush);
    return true;
}

void SerialSimLine::readInput()
{
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n > 0) {
            m_link->receive(QByteArray(buffer, int(n)));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return;
        // End of file or a line error (a device unplugged, a pty with no
        // client): stop listening for a moment instead of spinning on it.
        if (m_config.trace)
            m_config.trace(QStringLiteral("line %1: %2").arg(m_path, n == 0 ? QStringLiteral("end of file") : errnoText()));
        m_readNotifier->setEnabled(false);
        QTimer::singleShot(500, this, [this] { m_readNotifier->setEnabled(true); });
        return;
    }
}

void SerialSimLine::write(const QByteArray &bytes)
{
    // Appended behind older unsent bytes to keep the output in order.
    m_pending.append(bytes);
    flush();
}

// Writes until the buffer is empty or the line takes no more. If 4 of 10 bytes are accepted and
// then EAGAIN comes, 6 stay and the write notifier calls this again when there is room.
void SerialSimLine::flush()
{
    while (!m_pending.isEmpty()) {
        const ssize_t n = ::write(m_fd, m_pending.constData(), size_t(m_pending.size()));
        if (n > 0) {
            m_pending.remove(0, int(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN) {
            if (m_config.trace)
                m_config.trace(QStringLiteral("line %1: write failed: %2; %3 bytes dropped")
                                   .arg(m_path, errnoText()).arg(m_pending.size()));
            // Keeping the bytes after a hard error would leave the notifier on and repeat the
            // failure endlessly.
            m_pending.clear();
        }
        break;
    }
    m_writeNotifier->setEnabled(!m_pending.isEmpty());
}

// ---------------------------------------------------------------- thread

SimThread::SimThread(const SimConfig &config) : m_config(config), m_context(new QObject)
{
    m_thread.setObjectName(QStringLiteral("zeva-sim"));
    m_thread.start();
    m_context->moveToThread(&m_thread);
}

// The context is deleted on its own thread, taking the server or line with it, while the event
// loop still runs. Only then can the loop be stopped and joined.
SimThread::~SimThread()
{
    QObject *context = m_context;
    QMetaObject::invokeMethod(context, [context] { delete context; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

bool SimThread::startTcp(QString *error)
{
    bool ok = false;
    // Blocking until the call has run keeps the captured locals valid and sets m_port before
    // returning. Calling this from the simulator's own thread would deadlock.
    QMetaObject::invokeMethod(m_context, [&] {
        auto *server = new TcpSimServer(m_config, m_context);
        ok = server->listen(QHostAddress::LocalHost, 0, error);
        m_port = server->port();
    }, Qt::BlockingQueuedConnection);
    return ok;
}

bool SimThread::startPty(QString *error)
{
    bool ok = false;
    QMetaObject::invokeMethod(m_context, [&] {
        auto *line = new SerialSimLine(m_config, m_context);
        ok = line->openPty(error);
        // The path can be set even when opening failed in start(), so callers should go by the
        // result.
        m_ptyPath = line->path();
    }, Qt::BlockingQueuedConnection);
    return ok;
}

} // namespace zevasim
