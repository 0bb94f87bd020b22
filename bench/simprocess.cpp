/*
 * Runs the simulator as a child process and learns from its first output line where it listens.
 * startTcp and startPty build the arguments, start launches the process and waits for that line,
 * and the line is then turned into the driver's connection string. A start that fails after
 * launching stops the child again. connection() is meaningful only after one of them has returned
 * true.
 */
#include "simprocess.h"

#include <QElapsedTimer>
#include <QRegularExpression>

namespace bench {

namespace {
QString protocolArg(Plugin plugin)
{
    return plugin == Plugin::K ? QStringLiteral("k") : QStringLiteral("ccm2");
}
} // namespace

SimProcess::~SimProcess()
{
    stop();
}

// Asks the process to end, and kills it if it is still there after 3 s. The wait after kill lets
// QProcess collect the exit before it is destroyed or started again.
void SimProcess::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}

bool SimProcess::start(const QString &simPath, const QStringList &args, QString *firstLine, QString *error)
{
    m_process.setProgram(simPath);
    m_process.setArguments(args);
    // Standard error goes straight through to ours, which leaves only standard output to be
    // searched for the address line.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QIODevice::ReadOnly);
    if (!m_process.waitForStarted(5000)) {
        *error = QStringLiteral("%1: %2").arg(simPath, m_process.errorString());
        return false;
    }
    QElapsedTimer clock;
    clock.start();
    while (!m_process.canReadLine()) {
        // An early exit ends the wait at once instead of using up the 5 s. The loop condition is
        // tested first, so a full line already received still counts.
        if (clock.elapsed() > 5000 || m_process.state() == QProcess::NotRunning) {
            *error = QStringLiteral("%1 %2: no address within 5 s").arg(simPath, args.join(QLatin1Char(' ')));
            stop();
            return false;
        }
        m_process.waitForReadyRead(100);
    }
    *firstLine = QString::fromLocal8Bit(m_process.readLine()).trimmed();
    return true;
}

bool SimProcess::startTcp(const QString &simPath, Plugin plugin, QString *error)
{
    QString line;
    if (!start(simPath, {QStringLiteral("--protocol"), protocolArg(plugin), QStringLiteral("--tcp"),
                         QStringLiteral("127.0.0.1:0"), QStringLiteral("--station"), QStringLiteral("1")},
               &line, error))
        return false;
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^listening on ([0-9.]+:[0-9]+)$")).match(line);
    if (!m.hasMatch()) {
        *error = QStringLiteral("unexpected first line of the simulator: %1").arg(line);
        stop();
        return false;
    }
    m_connection = m.captured(1);
    return true;
}

bool SimProcess::startPty(const QString &simPath, Plugin plugin, int paceBaud, QString *error)
{
    QStringList args = {QStringLiteral("--protocol"), protocolArg(plugin), QStringLiteral("--pty"),
                        QStringLiteral("--station"), QStringLiteral("1")};
    if (paceBaud > 0)
        args << QStringLiteral("--pace") << QString::number(paceBaud);
    QString line;
    if (!start(simPath, args, &line, error))
        return false;
    // The path starts after the four characters "pty ": with no pacing, "pty /dev/pts/3" becomes
    // "/dev/pts/3,9600,8,1,N".
    if (!line.startsWith(QLatin1String("pty /"))) {
        *error = QStringLiteral("unexpected first line of the simulator: %1").arg(line);
        stop();
        return false;
    }
    // Port, baud rate, data bits, stop-bit code, parity.
    m_connection = QStringLiteral("%1,%2,8,1,N").arg(line.mid(4)).arg(paceBaud > 0 ? paceBaud : 9600);
    return true;
}

} // namespace bench
