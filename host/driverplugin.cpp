/*
 * Turns a plug-in name or path into a driver factory. The constructor resolves the file once;
 * load() then checks its ELF header, maps it and looks up the factory, and create() hands out
 * drivers only after that has succeeded. Each failing step leaves its reason in the shared error
 * text. The path search and the header check keep no state, so they also work without an instance.
 */
#include "driverplugin.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>

#ifndef ZEVA_PLUGIN_INSTALL_DIR
#define ZEVA_PLUGIN_INSTALL_DIR ""
#endif

namespace {

QString pluginFileName(const QString &name)
{
    // Names match in any letter case. The null string for anything else is how resolve() and
    // load() tell a path from a plug-in name.
    if (name.compare(QLatin1String("k"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("LibZEVA_K.so");
    if (name.compare(QLatin1String("ccm2"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("LibZEVA_CCM2.so");
    return QString();
}

QString machineName(quint16 machine, bool is64)
{
    // Machine numbers of the ELF header. RISC-V has one number for both widths, so only there does
    // the width choose the name. checkArchitecture() compares these texts, so both sides of the
    // comparison must come from here.
    switch (machine) {
    case 3: return QStringLiteral("32-bit x86");
    case 40: return QStringLiteral("32-bit ARM");
    case 62: return QStringLiteral("x86-64");
    case 183: return QStringLiteral("64-bit ARM");
    case 243: return is64 ? QStringLiteral("64-bit RISC-V") : QStringLiteral("32-bit RISC-V");
    default: return QStringLiteral("machine type %1 (%2-bit)").arg(machine).arg(is64 ? 64 : 32);
    }
}

QString thisMachine()
{
#if defined(__x86_64__)
    return machineName(62, true);
#elif defined(__i386__)
    return machineName(3, false);
#elif defined(__aarch64__)
    return machineName(183, true);
#elif defined(__arm__)
    return machineName(40, false);
#else
    // A null text makes checkArchitecture() skip the machine comparison.
    return QString();
#endif
}

} // namespace

DriverPlugin::DriverPlugin(const QString &nameOrPath)
    : requested(nameOrPath)
    , path(resolve(nameOrPath))
{
}

DriverPlugin::~DriverPlugin() = default; // the library stays mapped: its drivers may outlive us

QStringList DriverPlugin::searchPath()
{
    QStringList dirs;
    const QString fromEnv = qEnvironmentVariable("ZEVA_PLUGIN_PATH");
    if (!fromEnv.isEmpty())
        dirs << fromEnv.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    // Qt knows the program's folder only once an application object exists; before that, the
    // folders derived from it are left out.
    const QString appDir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    if (!appDir.isEmpty()) {
        dirs << appDir;
        // The build tree: tools/<tool>/ and tests/auto/<test>/ beside k/ and ccm2/.
        for (const char *up : {"/..", "/../..", "/../../.."}) {
            // From /b/tools/x the first step up gives /b/tools/k and the second /b/k.
            dirs << QDir::cleanPath(appDir + QLatin1String(up) + QLatin1String("/k"))
                 << QDir::cleanPath(appDir + QLatin1String(up) + QLatin1String("/ccm2"));
        }
        dirs << QDir::cleanPath(appDir + QLatin1String("/../lib/zeva"));
    }
    if (qstrlen(ZEVA_PLUGIN_INSTALL_DIR) > 0)
        dirs << QString::fromUtf8(ZEVA_PLUGIN_INSTALL_DIR);
    // The first occurrence of a folder stays, so the order of preference is kept.
    dirs.removeDuplicates();
    return dirs;
}

QString DriverPlugin::resolve(const QString &nameOrPath)
{
    QString file = pluginFileName(nameOrPath);
    if (file.isEmpty())
        return nameOrPath;
    // The first regular file wins; its header is not looked at until load().
    for (const QString &dir : searchPath()) {
        QString candidate = dir + QLatin1Char('/') + file;
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    // The bare file name is relative to the current folder and gives load() something to name in
    // its message.
    return file;
}

QString DriverPlugin::checkArchitecture(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot be read (%1)").arg(f.errorString());
    // Twenty bytes reach just to the end of the machine field: width at 4, byte order at 5, type
    // at 16 and machine at 18.
    const QByteArray head = f.read(20);
    if (head.size() < 20 || !head.startsWith("\x7f" "ELF"))
        return QStringLiteral("is not a shared library (no ELF header)");
    const bool is64 = head.at(4) == 2;
    const bool little = head.at(5) == 1;
    // A 16-bit field of the header, in the file's own byte order.
    const auto field16 = [&head, little](int at) {
        // Going through quint8 prevents sign extension: the little-endian bytes B7 00 give 183,
        // not a value with its high byte filled.
        const auto first = quint16(quint8(head.at(at)));
        const auto second = quint16(quint8(head.at(at + 1)));
        return quint16(little ? first | second << 8 : first << 8 | second);
    };
    const quint16 type = field16(16);
    const quint16 machine = field16(18);
    // Type 3 is a shared object, but position-independent executables carry it too, so passing
    // here does not yet prove a plug-in.
    if (type != 3)
        return QStringLiteral("is not a shared library (ELF type %1)").arg(type);
    const QString built = machineName(machine, is64);
    const QString here = thisMachine();
    if (!here.isEmpty() && built != here)
        return QStringLiteral("is built for %1, and this machine is %2").arg(built, here);
    return QString();
}

bool DriverPlugin::load()
{
    // A failed attempt leaves the factory null, so load() may be called again.
    if (factory)
        return true;
    const QFileInfo info(path);
    if (!info.isFile()) {
        if (!pluginFileName(requested).isEmpty() && !info.exists())
            error = QStringLiteral("plug-in %1 (%2) not found; looked in %3 (ZEVA_PLUGIN_PATH adds folders)")
                        .arg(requested, path, searchPath().join(QLatin1String(", ")));
        else if (info.exists())
            error = QStringLiteral("%1 is not a plug-in file (it is a folder or a device)").arg(path);
        else if (!path.contains(QLatin1Char('/')))
            error = QStringLiteral("%1: no such file (the plug-in names are k and ccm2)").arg(path);
        else
            error = QStringLiteral("%1: no such file").arg(path);
        return false;
    }
    const QString wrongFile = checkArchitecture(path);
    if (!wrongFile.isEmpty()) {
        error = QStringLiteral("%1 %2").arg(path, wrongFile);
        return false;
    }
    // With a bare name the system loader would search its own folders and could map another file
    // than the one just checked.
    library.setFileName(QFileInfo(path).absoluteFilePath());
    if (!library.load()) {
        error = QStringLiteral("%1 cannot be loaded: %2").arg(path, library.errorString());
        return false;
    }
    // A symbol's address to the function it is: no other cast can do that.
    factory = reinterpret_cast<Factory>(library.resolve("getSharedLibrary")); // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
    if (!factory) {
        error = QStringLiteral("%1 is not a driver plug-in: it exports no getSharedLibrary").arg(path);
        return false;
    }
    return true;
}

CDriveBaseClass *DriverPlugin::create()
{
    // The reason left by a failed load() says more than the general text, so it is kept.
    if (!factory) {
        if (error.isEmpty())
            error = QStringLiteral("%1 is not loaded").arg(path);
        return nullptr;
    }
    return factory();
}

bool DriverPlugin::destroy(CDriveBaseClass *driver)
{
    // The cast finds the QObject part at run time and gives null for a null driver. Deleting
    // through it works because QObject's destructor is virtual.
    QObject *object = dynamic_cast<QObject *>(driver);
    if (!object)
        return false;
    delete object;
    return true;
}
