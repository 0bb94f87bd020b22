#ifndef DRIVERPLUGIN_H
#define DRIVERPLUGIN_H

#include <QLibrary>
#include <QString>
#include <QStringList>

#include "CDriveBaseClass"

// Loads a driver plug-in file the way the HMI host does: QLibrary, then the
// exported factory getSharedLibrary. Drivers are handed out through their
// host interface and destroyed through their QObject side.
class DriverPlugin
{
public:
    // nameOrPath: "k", "ccm2", or the path of a plug-in file.
    explicit DriverPlugin(const QString &nameOrPath);
    ~DriverPlugin();
    DriverPlugin(const DriverPlugin &) = delete;
    DriverPlugin &operator=(const DriverPlugin &) = delete;

    // Loads the file and resolves the factory; false with errorString() set.
    bool load();
    bool isLoaded() const { return factory != nullptr; }
    QString fileName() const { return path; }
    QString errorString() const { return error; }

    // A new driver, or nullptr (with errorString() set) when not loaded.
    CDriveBaseClass *create();
    // Deletes a driver made by any plug-in. Returns false for nullptr or an
    // object that is not a QObject (which then cannot be destroyed safely).
    static bool destroy(CDriveBaseClass *driver);

    // Where a plug-in name is looked for, in order.
    static QStringList searchPath();
    // The file of a plug-in name ("k" -> LibZEVA_K.so), or the argument itself
    // when it is a path.
    static QString resolve(const QString &nameOrPath);
    // "" when the file is an ELF shared object for this machine, else what it
    // is (another architecture, not ELF, unreadable).
    static QString checkArchitecture(const QString &file);

private:
    QString requested;
    QString path;
    QString error;
    QLibrary library;
    using Factory = CDriveBaseClass *(*)();
    Factory factory = nullptr;
};

#endif // DRIVERPLUGIN_H
