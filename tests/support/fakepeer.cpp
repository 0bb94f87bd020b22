/*
 * A worker thread does the socket or terminal I/O in a poll loop, while the test's thread leaves
 * work for it under a mutex: script steps, unasked bytes, a drop request. A round of the loop
 * accepts a client, sends the unasked bytes, reads what came, and then answers at most one script
 * step. A pipe cuts the poll short for urgent work, and a condition variable lets a waiter recheck
 * the script after a round. The log capture is separate: a process-wide message handler appends to
 * a global list, which the capture's methods read and filter under a mutex of their own.
 */
#include "fakepeer.h"

#include <QStringList>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <chrono>

FakePeer::FakePeer(Transport transport, int tcpListenPort)
    : kind(transport)
{
    // Both early failures and later ones return before the thread starts, with the listener and
    // master descriptors at -1, so isValid() is false and the destructor has nothing to join.
    if (::pipe2(wakeFd, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    if (kind == Tcp) {
        listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(quint16(tcpListenPort));
        socklen_t len = sizeof addr;
        // The socket calls take any address family through sockaddr.
        auto *any = reinterpret_cast<sockaddr *>(&addr); // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
        // getsockname overwrites addr with the bound address, which is how a request for port 0
        // ends up with the real port number in tcpPort.
        if (::bind(listenFd, any, len) != 0 || ::listen(listenFd, 4) != 0 || ::getsockname(listenFd, any, &len) != 0) {
            ::close(listenFd);
            listenFd = -1;
            return;
        }
        tcpPort = ntohs(addr.sin_port);
    } else {
        char name[128] = {};
        if (::openpty(&masterFd, &slaveFd, name, nullptr, nullptr) != 0) {
            masterFd = slaveFd = -1;
            return;
        }
        // Our own slave descriptor keeps the terminal from hanging up while
        // the driver has it closed; raw, so that no byte is changed or echoed.
        termios tio{};
        ::tcgetattr(slaveFd, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(slaveFd, TCSANOW, &tio);
        ::fcntl(masterFd, F_SETFD, FD_CLOEXEC);
        ::fcntl(slaveFd, F_SETFD, FD_CLOEXEC);
        slavePath = QString::fromLocal8Bit(name);
    }
    // Started last, because run() reads the descriptors without a lock and they must be set by
    // then.
    worker = std::thread(&FakePeer::run, this);
}

FakePeer::~FakePeer()
{
    // The flag goes up before the wake-up byte, so that the woken loop sees it. The join comes
    // before the closing, since the worker uses these descriptors until it ends; an answer in
    // progress is finished first, its delays included.
    stopping = true;
    if (wakeFd[1] >= 0)
        (void)!::write(wakeFd[1], "x", 1);
    if (worker.joinable())
        worker.join();
    for (int fd : {listenFd, clientFd, masterFd, slaveFd, wakeFd[0], wakeFd[1]}) {
        if (fd >= 0)
            ::close(fd);
    }
}

QString FakePeer::connectionString(const QString &serialTail) const
{
    if (kind == Tcp)
        return QStringLiteral("127.0.0.1:%1").arg(tcpPort);
    return slavePath + QLatin1Char(',') + serialTail;
}

void FakePeer::expect(int requestLength, const Answer &answer)
{
    std::lock_guard<std::mutex> lock(mutex);
    // No wake-up byte is written: an idle loop finds the step within its 20 ms poll limit.
    script.push_back({requestLength, answer});
}

// Only queues the bytes; the worker writes them in its next round, after any answer it is busy
// with. With no TCP client open at that point they are discarded.
void FakePeer::send(const QByteArray &bytes)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        unasked.push_back(bytes);
    }
    (void)!::write(wakeFd[1], "x", 1);
}

void FakePeer::dropConnection()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        dropRequested = true;
    }
    (void)!::write(wakeFd[1], "x", 1);
}

QByteArray FakePeer::takeReceived()
{
    std::lock_guard<std::mutex> lock(mutex);
    QByteArray all = log;
    log.clear();
    return all;
}

QByteArray FakePeer::received() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return log;
}

bool FakePeer::waitDone(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex);
    // Covers the script only, not bytes queued by send(). Returns false if the time runs out
    // first.
    return changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [this] { return script.empty() && !busy; });
}

FakePeer::Answer FakePeer::halves(const QByteArray &bytes, int gapMs)
{
    // An odd length puts the extra byte in the second piece: 5 bytes go out as 2, then 3 after
    // gapMs.
    const int half = bytes.size() / 2;
    return {{0, bytes.left(half)}, {gapMs, bytes.mid(half)}};
}

FakePeer::Answer FakePeer::byteByByte(const QByteArray &bytes, int gapMs)
{
    Answer answer;
    // The gap precedes every byte but the first, so 4 bytes with a gap of 10 ms take about 30 ms.
    for (int i = 0; i < bytes.size(); ++i)
        answer.append({i == 0 ? 0 : gapMs, bytes.mid(i, 1)});
    return answer;
}

int FakePeer::activeFd() const
{
    return kind == Tcp ? clientFd : masterFd;
}

void FakePeer::writeAll(const QByteArray &bytes)
{
    const int fd = activeFd();
    int done = 0;
    // write may take only part of the bytes, so the loop goes on from done; any error but an
    // interruption drops the rest.
    while (fd >= 0 && done < bytes.size()) {
        // NOLINTNEXTLINE(cppcoreguidelines-pro-bounds-pointer-arithmetic): write(2) takes the rest as a pointer
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += int(n);
    }
}

void FakePeer::run()
{
    while (!stopping) {
        std::array<pollfd, 3> fds{};
        size_t n = 0;
        fds.at(n++) = {wakeFd[0], POLLIN, 0};
        if (listenFd >= 0)
            fds.at(n++) = {listenFd, POLLIN, 0};
        // The data descriptor's slot varies: 2 for TCP with a client, 1 for the terminal, which
        // has no listener, and -1 when there is no client.
        const int dataIndex = activeFd() >= 0 ? int(n) : -1;
        if (dataIndex >= 0)
            fds.at(n++) = {activeFd(), POLLIN, 0};
        if (::poll(fds.data(), nfds_t(n), 20) < 0 && errno != EINTR)
            break;

        if (fds[0].revents & POLLIN) {
            char drain[64];
            // The pipe is non-blocking, so this empties it and stops; a byte left behind would
            // make every later poll return at once.
            while (::read(wakeFd[0], drain, sizeof drain) > 0) {
            }
        }
        if (listenFd >= 0 && (fds[1].revents & POLLIN)) {
            const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                // Without TCP_NODELAY the kernel could hold back small pieces and merge them, and
                // the scripted split would be lost.
                const int one = 1;
                ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                if (clientFd >= 0)
                    ::close(clientFd);
                clientFd = fd;
                ++accepted;
                clientOpen = true;
            }
        }

        std::deque<QByteArray> toSend;
        {
            std::lock_guard<std::mutex> lock(mutex);
            toSend.swap(unasked);
            if (dropRequested && clientFd >= 0) {
                ::close(clientFd);
                clientFd = -1;
                clientOpen = false;
            }
            // Cleared even when no client was open, so a drop request does not carry over to the
            // next connection.
            dropRequested = false;
        }
        for (const QByteArray &bytes : toSend)
            writeAll(bytes);

        if (dataIndex >= 0 && (fds.at(size_t(dataIndex)).revents & (POLLIN | POLLHUP | POLLERR))) {
            char buffer[4096];
            const ssize_t got = ::read(activeFd(), buffer, sizeof buffer);
            if (got > 0) {
                std::lock_guard<std::mutex> lock(mutex);
                log.append(buffer, int(got));
                // Bytes that arrive while the script is empty are logged but do not count towards
                // a step queued later.
                if (!script.empty())
                    pendingBytes += int(got);
            } else if (got <= 0 && kind == Tcp && !(got < 0 && (errno == EINTR || errno == EAGAIN))) {
                // The driver closed (or reset) its side.
                ::close(clientFd);
                clientFd = -1;
                clientOpen = false;
            }
        }

        Answer answer;
        bool answering = false;
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Surplus bytes carry over to the next step: with two steps of 8 and 16 bytes read at
            // once, the first leaves 8 and the second is answered in the next round. After the
            // last step the surplus is dropped.
            if (!script.empty() && pendingBytes >= script.front().requestLength) {
                pendingBytes -= script.front().requestLength;
                answer = script.front().answer;
                script.pop_front();
                // Set under the same lock as the pop, so that waitDone() cannot see an empty
                // script while its last answer is still unwritten.
                busy = answering = true;
            }
            if (script.empty())
                pendingBytes = 0;
        }
        if (answering) {
            // Runs without the lock, so the test can queue more work during the delays.
            for (const Piece &piece : answer) {
                if (piece.delayMs > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(piece.delayMs));
                writeAll(piece.bytes);
            }
            std::lock_guard<std::mutex> lock(mutex);
            busy = false;
        }
        changed.notify_all();
    }
}

namespace {
// Qt's message handler is a plain function: what it writes to is global.
// NOLINTBEGIN(cppcoreguidelines-avoid-non-const-global-variables)
std::mutex captureMutex;
LogCapture *activeCapture = nullptr;
// Shared by all captures, and emptied when one is constructed, so only one should live at a time.
QList<LogCapture::Line> capturedLines;
// NOLINTEND(cppcoreguidelines-avoid-non-const-global-variables)
} // namespace

LogCapture::LogCapture()
{
    std::lock_guard<std::mutex> lock(captureMutex);
    capturedLines.clear();
    activeCapture = this;
    // Installed only once the capture is ready.
    previous = qInstallMessageHandler(&LogCapture::handler); // NOLINT(cppcoreguidelines-prefer-member-initializer)
}

LogCapture::~LogCapture()
{
    // The old handler is restored first; a message already on its way into handler() then finds no
    // active capture and is dropped.
    qInstallMessageHandler(previous);
    std::lock_guard<std::mutex> lock(captureMutex);
    activeCapture = nullptr;
}

void LogCapture::handler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    std::lock_guard<std::mutex> lock(captureMutex);
    if (activeCapture)
        capturedLines.append({type, message});
}

QList<LogCapture::Line> LogCapture::lines() const
{
    std::lock_guard<std::mutex> lock(captureMutex);
    return capturedLines;
}

QStringList LogCapture::texts() const
{
    QStringList all;
    for (const Line &line : lines())
        all << line.text;
    return all;
}

QStringList LogCapture::warnings() const
{
    QStringList all;
    for (const Line &line : lines()) {
        if (line.type == QtWarningMsg)
            all << line.text;
    }
    return all;
}

QStringList LogCapture::debugs() const
{
    QStringList all;
    for (const Line &line : lines()) {
        // Info messages are not included here; lines() and texts() have them.
        if (line.type == QtDebugMsg)
            all << line.text;
    }
    return all;
}

void LogCapture::clear()
{
    std::lock_guard<std::mutex> lock(captureMutex);
    capturedLines.clear();
}
