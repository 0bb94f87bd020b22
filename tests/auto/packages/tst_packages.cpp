// Checks the Debian packages as a machine would receive them: each one is
// unpacked into a scratch root with dpkg -x, and its control fields, files,
// architecture and exported symbols are compared with what the package is for.

#include <QtTest>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "driverplugin.h"

#include <map>
#include <memory>

namespace {

const QString packageDir = QStringLiteral(ZEVA_PACKAGE_DIR);

struct Unpacked {
    QString deb;
    std::unique_ptr<QTemporaryDir> root;
};

// Runs a program to its end; false (and a warning) unless it exits with 0.
bool run(const QString &program, const QStringList &args, QByteArray *out = nullptr)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning("%s %s failed: %s %s", qPrintable(program), qPrintable(args.join(QLatin1Char(' '))),
                 qPrintable(p.errorString()), p.readAllStandardError().constData());
        return false;
    }
    if (out)
        *out = p.readAllStandardOutput();
    return true;
}

QString output(const QString &program, const QStringList &args)
{
    QByteArray out;
    run(program, args, &out);
    return QString::fromUtf8(out).trimmed();
}

QString controlField(const QString &deb, const QString &field)
{
    return output(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), deb, field});
}

// Regular files and links below root, as paths relative to it.
QStringList filesUnder(const QString &root)
{
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::System | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(root).relativeFilePath(it.next());
    files.sort();
    return files;
}

// The ELF machine number of a file (40 ARM, 62 x86-64), or -1 if it is no ELF file.
int elfMachine(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray head = f.read(20);
    if (head.size() < 20 || !head.startsWith("\x7f" "ELF") || head.at(5) != 1) // little-endian only
        return -1;
    return quint8(head.at(18)) | (quint8(head.at(19)) << 8);
}

// The version a plug-in announces in its identity text ("V1.0.2 20230518").
QStringList versionTexts(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    const QString text = QString::fromLatin1(bytes.constData(), bytes.size()); // past the NUL bytes
    QStringList versions;
    auto it = QRegularExpression(QStringLiteral("V(\\d+\\.\\d+\\.\\d+) \\d{8}")).globalMatch(text);
    while (it.hasNext())
        versions << it.next().captured(1);
    versions.removeDuplicates();
    return versions;
}

} // namespace

class tst_Packages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void contents_data();
    void contents();
    void exports_data();
    void exports();
    void hostLoadsPackagedPlugin();

private:
    const Unpacked *unpacked(const QString &package, const QString &arch);
    std::map<QString, Unpacked> packages;
    QString nativeArch;
};

void tst_Packages::initTestCase()
{
    QVERIFY2(QDir(packageDir).exists(), qPrintable(packageDir + QStringLiteral(" does not exist")));
    nativeArch = output(QStringLiteral("dpkg"), {QStringLiteral("--print-architecture")});
    QVERIFY(!nativeArch.isEmpty());
}

// Unpacks <package>_<version>_<arch>.deb once; nullptr (and a failure) unless
// exactly one such file is there.
const Unpacked *tst_Packages::unpacked(const QString &package, const QString &arch)
{
    const QString key = package + QLatin1Char('_') + arch;
    auto found = packages.find(key);
    if (found != packages.end())
        return &found->second;
    const QStringList debs = QDir(packageDir).entryList({package + QStringLiteral("_*_") + arch + QStringLiteral(".deb")});
    if (debs.size() != 1) {
        QTest::qFail(qPrintable(QStringLiteral("expected one %1 package for %2 in %3, found: %4")
                                    .arg(package, arch, packageDir, debs.join(QLatin1String(", ")))),
                     __FILE__, __LINE__);
        return nullptr;
    }
    Unpacked u;
    u.deb = QDir(packageDir).filePath(debs.first());
    u.root = std::make_unique<QTemporaryDir>();
    if (!u.root->isValid()
        || !run(QStringLiteral("dpkg"), {QStringLiteral("-x"), u.deb, u.root->path()})) {
        QTest::qFail("dpkg -x failed", __FILE__, __LINE__);
        return nullptr;
    }
    return &packages.emplace(key, std::move(u)).first->second;
}

void tst_Packages::contents_data()
{
    QTest::addColumn<QString>("package");
    QTest::addColumn<QString>("arch");
    QTest::addColumn<int>("machine");
    QTest::addColumn<QString>("plugin");      // the one file of a plug-in package
    QTest::addColumn<QStringList>("depends"); // run-time packages that must be named

    const QStringList qt{QStringLiteral("libqt5core5a"), QStringLiteral("libqt5network5"),
                         QStringLiteral("libqt5serialport5")};
    QTest::newRow("K plug-in") << "zeva-driver-k" << "armhf" << 40 << "usr/lib/zeva/LibZEVA_K.so" << qt;
    QTest::newRow("CCM2 plug-in") << "zeva-driver-ccm2" << "amd64" << 62 << "usr/lib/zeva/LibZEVA_CCM2.so" << qt;
    QTest::newRow("tools") << "zeva-tools" << "amd64" << 62 << QString() << QStringList{QStringLiteral("libqt5core5a")};
}

void tst_Packages::contents()
{
    QFETCH(QString, package);
    QFETCH(QString, arch);
    QFETCH(int, machine);
    QFETCH(QString, plugin);
    QFETCH(QStringList, depends);

    const Unpacked *u = unpacked(package, arch);
    if (!u)
        return;
    QCOMPARE(controlField(u->deb, QStringLiteral("Package")), package);
    QCOMPARE(controlField(u->deb, QStringLiteral("Architecture")), arch);

    const QString dependsField = controlField(u->deb, QStringLiteral("Depends"));
    for (const QString &dep : depends) {
        QVERIFY2(QRegularExpression(QStringLiteral("(^|, )%1( |,|$)").arg(dep)).match(dependsField).hasMatch(),
                 qPrintable(QStringLiteral("Depends: %1 lacks %2").arg(dependsField, dep)));
    }

    const QStringList files = filesUnder(u->root->path());
    QVERIFY2(!files.isEmpty(), "the package holds no files");
    for (const QString &file : files) {
        QVERIFY2(file.startsWith(QLatin1String("usr/")) && !file.startsWith(QLatin1String("usr/local/")),
                 qPrintable(file));
        const int m = elfMachine(u->root->filePath(file));
        QVERIFY2(m == -1 || m == machine, qPrintable(QStringLiteral("%1 is for ELF machine %2").arg(file).arg(m)));
    }

    const QString version = controlField(u->deb, QStringLiteral("Version"));
    if (!plugin.isEmpty()) {
        QCOMPARE(files, QStringList{plugin});
        QCOMPARE(elfMachine(u->root->filePath(plugin)), machine);
        // The package carries the version that the plug-in itself announces.
        QCOMPARE(versionTexts(u->root->filePath(plugin)), QStringList{version});
    } else {
        QCOMPARE(version, QStringLiteral(ZEVA_PROJECT_VERSION));
        for (const QString &file : files) {
            QVERIFY2(file.startsWith(QLatin1String("usr/bin/")), qPrintable(file));
            QVERIFY2(QFileInfo(u->root->filePath(file)).isExecutable(), qPrintable(file));
        }
    }
}

void tst_Packages::exports_data()
{
    QTest::addColumn<QString>("package");
    QTest::addColumn<QString>("arch");
    QTest::addColumn<QString>("plugin");
    QTest::addColumn<QString>("nm"); // one that reads the plug-in's architecture

    QTest::newRow("K plug-in") << "zeva-driver-k" << "armhf" << "usr/lib/zeva/LibZEVA_K.so" << "arm-linux-gnueabihf-nm";
    QTest::newRow("CCM2 plug-in") << "zeva-driver-ccm2" << "amd64" << "usr/lib/zeva/LibZEVA_CCM2.so" << "nm";
}

// The host finds the factory by name; nothing else of the plug-in is visible,
// so two plug-ins in one host process cannot bind to each other's code.
void tst_Packages::exports()
{
    QFETCH(QString, package);
    QFETCH(QString, arch);
    QFETCH(QString, plugin);
    QFETCH(QString, nm);

    const Unpacked *u = unpacked(package, arch);
    if (!u)
        return;
    QByteArray out;
    QVERIFY(run(nm, {QStringLiteral("-D"), QStringLiteral("--defined-only"), u->root->filePath(plugin)}, &out));
    QStringList symbols;
    for (const QByteArray &line : out.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() == 3)
            symbols << QString::fromLatin1(fields.at(1) + ' ' + fields.at(2));
    }
    QCOMPARE(symbols, QStringList{QStringLiteral("T getSharedLibrary")});
}

// The plug-in package for this machine installs where the host loader looks,
// and the unpacked file loads and makes a driver with its own dependencies.
void tst_Packages::hostLoadsPackagedPlugin()
{
    if (nativeArch != QLatin1String("amd64"))
        QSKIP("the packaged CCM2 plug-in is for amd64");
    const Unpacked *u = unpacked(QStringLiteral("zeva-driver-ccm2"), QStringLiteral("amd64"));
    if (!u)
        return;
    const QString relative = QStringLiteral("usr/lib/zeva/LibZEVA_CCM2.so");
    QVERIFY2(DriverPlugin::searchPath().contains(QStringLiteral("/usr/lib/zeva")),
             qPrintable(DriverPlugin::searchPath().join(QLatin1String(", "))));

    DriverPlugin plugin(u->root->filePath(relative));
    QVERIFY2(plugin.load(), qPrintable(plugin.errorString()));
    CDriveBaseClass *driver = plugin.create();
    QVERIFY2(driver, qPrintable(plugin.errorString()));
    QCOMPARE(driver->getDriveName(), QStringLiteral("ZEVA_CCM2"));
    const QString version = controlField(u->deb, QStringLiteral("Version"));
    QVERIFY2(driver->getversion_number().startsWith(QLatin1Char('V') + version + QLatin1Char(' ')),
             qPrintable(driver->getversion_number()));
    QVERIFY(DriverPlugin::destroy(driver));
}

QTEST_GUILESS_MAIN(tst_Packages)
#include "tst_packages.moc"
