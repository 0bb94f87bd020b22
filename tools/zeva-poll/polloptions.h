#ifndef POLLOPTIONS_H
#define POLLOPTIONS_H

#include <QString>
#include <QStringList>

#include "CLabelVariable"

// What the command line of zeva-poll asks for, and how to read it.
namespace ZevaPoll {

// Exit status of the poller.
enum ExitCode {
    ExitOk = 0,           // every read returned LV_OK (or nothing was read)
    ExitReadFailed = 1,   // at least one read returned another status
    ExitUsage = 2,        // bad command line
    ExitPluginFailed = 3, // the plug-in could not be loaded or made no driver
    ExitConnectFailed = 4 // ConnectDrive refused the connection string or failed
};

struct Options {
    QString plugin;              // "k", "ccm2" or a file path
    QString connection;          // handed to ConnectDrive unchanged
    int station = 1;
    DataType type = DT_INT16;
    int count = 1;
    int intervalMs = -1;         // -1: no interval given
    int repeat = 0;              // 0: not given
    bool json = false;
    bool debug = false;
    bool version = false;
    bool help = false;
    QStringList addresses;

    // Polls to make: 1 by default, `repeat` when given, 0 (until interrupted)
    // for an interval without a repeat count.
    int polls() const { return repeat > 0 ? repeat : (intervalMs >= 0 ? 0 : 1); }
    // Start-to-start distance of two polls.
    int pollSpacingMs() const { return intervalMs > 0 ? intervalMs : 0; }
};

struct ParseResult {
    Options options;
    QString error; // empty when the command line is usable
    bool ok() const { return error.isEmpty(); }
};

// Reads the arguments (the program name first, as QCoreApplication::arguments
// gives them). With --help or --version the rest is checked less strictly:
// --help needs nothing else, --version only a usable --plugin when one is given.
ParseResult parseArguments(const QStringList &arguments);

// Why the driver would refuse a connection string before touching a device,
// or an empty text when its form is right. The driver gets the text unchanged
// either way; this only gives the user a clearer message.
QString connectionProblem(const QString &connection);

// "int16" -> DT_INT16 for the eleven types a driver reads; DT_NONE otherwise.
DataType typeByName(const QString &name);
// DT_INT16 -> "int16"; other values as their number.
QString typeName(DataType type);
// The names typeByName knows, in DataType order.
QStringList typeNames();

QString helpText();

} // namespace ZevaPoll

#endif // POLLOPTIONS_H
