#pragma once

#include "floor.h"

#include <QProcess>
#include <QString>

namespace bench {

// A simulated PLC in a process of its own (zeva-sim), so that its CPU time
// and its threads stay out of the driver's figures.
class SimProcess
{
public:
    SimProcess() = default;
    ~SimProcess();
    SimProcess(const SimProcess &) = delete;
    SimProcess &operator=(const SimProcess &) = delete;

    // TCP on 127.0.0.1 and a free port, or a pseudo-terminal paced at
    // paceBaud (0: not paced). Station 1.
    bool startTcp(const QString &simPath, Plugin plugin, QString *error);
    bool startPty(const QString &simPath, Plugin plugin, int paceBaud, QString *error);
    void stop();

    // The driver's connection string for this PLC.
    QString connection() const { return m_connection; }

private:
    bool start(const QString &simPath, const QStringList &args, QString *firstLine, QString *error);

    QProcess m_process;
    QString m_connection;
};

} // namespace bench
