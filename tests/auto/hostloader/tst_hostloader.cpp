/*
 * Runs DriverPlugin against crafted files, a library without the factory function and the two
 * built plug-ins. The refusal tests write small files, some with a hand-made ELF header, and check
 * that load() fails with a text naming the cause. The good cases go from name or path through
 * load() and create() to destroy(), and check that create() gives nothing before loading. The last
 * test checks the folder list taken from the environment. The crafted files go into one temporary
 * folder shared by all rows.
 */
#include <QtTest>

#include "driverplugin.h"

// The loader must turn every file that is not a usable plug-in into a clear
// error, never a crash, and load the real plug-ins by name and by path.
class tst_HostLoader : public QObject
{
    Q_OBJECT
private slots:
    void refused_data();
    void refused();
    void otherArchitecture_data();
    void otherArchitecture();
    void goodLoad_data();
    void goodLoad();
    void searchPathComesFirst();

private:
    // The _data slots write files here that the tests open later, so the folder must outlive both;
    // as a member it is removed together with the test object.
    QTemporaryDir dir;
};

namespace {

// The first 20 bytes of an ELF file: identification, e_type, e_machine.
QByteArray elfHeader(bool is64, quint16 type, quint16 machine)
{
    // The literal is split because E is a hex digit: written in one piece, "\x7fELF" would read
    // 7fE as a single escape.
    QByteArray h("\x7f" "ELF", 4);
    // The class byte is 2 for 64-bit and 1 for 32-bit, followed by 1 for little-endian and 1 for
    // the ELF version. With the 4 magic bytes and 9 zeros this fills the 16 identification bytes.
    h.append(char(is64 ? 2 : 1)).append(char(1)).append(char(1));
    h.append(QByteArray(9, '\0'));
    // Both numbers are stored low byte first, so machine 183 becomes B7 00.
    h.append(char(type & 0xFF)).append(char(type >> 8));
    h.append(char(machine & 0xFF)).append(char(machine >> 8));
    return h;
}

// The names must match the loader's wording, since otherArchitecture() looks for them in its error
// text. An architecture not listed gives a null text, and that test then fails.
QString thisMachine()
{
#if defined(__x86_64__)
    return QStringLiteral("x86-64");
#elif defined(__i386__)
    return QStringLiteral("32-bit x86");
#elif defined(__aarch64__)
    return QStringLiteral("64-bit ARM");
#elif defined(__arm__)
    return QStringLiteral("32-bit ARM");
#else
    return QString();
#endif
}

QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    QString path = dir.filePath(name);
    QFile f(path);
    // A failed open or a short write gives a null path, which refused() rejects before it tries to
    // load anything.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return QString();
    return path;
}

} // namespace

void tst_HostLoader::refused_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("error");
    QVERIFY(dir.isValid());

    QTest::newRow("missing file") << QStringLiteral("/nonexistent/folder/LibZEVA_X.so") << "no such file";
    QTest::newRow("unknown name") << QStringLiteral("k2") << "the plug-in names are k and ccm2";
    QTest::newRow("folder") << dir.path() << "is not a plug-in file";
    QTest::newRow("text file") << writeFile(dir, "readme.so", "just some text\n") << "no ELF header";
    // The magic bytes are right, but 6 bytes are too few to hold the type and machine fields.
    QTest::newRow("short ELF") << writeFile(dir, "short.so", QByteArray("\x7f" "ELF\x02\x01", 6)) << "no ELF header";
    // An ELF file of this machine that is a program, not a library.
    QTest::newRow("ELF executable") << writeFile(dir, "program.so", elfHeader(sizeof(void *) == 8, 2, 62))
                                    << "is not a shared library (ELF type 2)";
    // This file is a real shared library, so the refusal comes only from the missing factory
    // function.
    QTest::newRow("no factory") << QStringLiteral(NOT_A_PLUGIN) << "exports no getSharedLibrary";
}

void tst_HostLoader::refused()
{
    QFETCH(QString, file);
    QFETCH(QString, error);
    QVERIFY(!file.isEmpty());
    // The header always names machine 62, x86-64; elsewhere the machine differs too, so the ELF
    // type would not be the only reason to refuse the file.
    if (QTest::currentDataTag() == QByteArray("ELF executable") && thisMachine() != QLatin1String("x86-64"))
        QSKIP("the crafted header names x86-64");
    DriverPlugin plugin(file);
    QVERIFY(!plugin.load());
    QVERIFY(!plugin.isLoaded());
    QVERIFY2(plugin.errorString().contains(error), qPrintable(plugin.errorString()));
    QVERIFY(plugin.errorString().contains(file));
    // After a failed load create() must return null, and an error text must still be there for the
    // host to show.
    QCOMPARE(plugin.create(), nullptr);
    QVERIFY(!plugin.errorString().isEmpty());
}

void tst_HostLoader::otherArchitecture_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QString>("architecture");
    const quint16 sharedObject = 3;
    QTest::newRow("32-bit ARM") << elfHeader(false, sharedObject, 40) << "32-bit ARM";
    QTest::newRow("64-bit ARM") << elfHeader(true, sharedObject, 183) << "64-bit ARM";
    QTest::newRow("x86-64") << elfHeader(true, sharedObject, 62) << "x86-64";
    QTest::newRow("32-bit x86") << elfHeader(false, sharedObject, 3) << "32-bit x86";
}

void tst_HostLoader::otherArchitecture()
{
    QFETCH(QByteArray, header);
    QFETCH(QString, architecture);
    QCOMPARE(header.size(), 20);
    if (architecture == thisMachine())
        QSKIP("that is this machine's architecture");
    QVERIFY(!thisMachine().isEmpty());
    // The row name goes into the file name, so each row has its own file.
    const QString file = writeFile(dir, QStringLiteral("LibZEVA_%1.so").arg(QTest::currentDataTag()), header);
    DriverPlugin plugin(file);
    QVERIFY(!plugin.load());
    const QString error = plugin.errorString();
    QVERIFY2(error.contains(QStringLiteral("built for %1").arg(architecture)), qPrintable(error));
    // The message has to name both sides, the file's architecture and that of the running program.
    QVERIFY2(error.contains(thisMachine()), qPrintable(error));
}

void tst_HostLoader::goodLoad_data()
{
    QTest::addColumn<QString>("nameOrPath");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("driverName");
    // The short names are accepted in either case.
    QTest::newRow("k") << "k" << K_PLUGIN << "ZEVA_K";
    QTest::newRow("K") << "K" << K_PLUGIN << "ZEVA_K";
    QTest::newRow("ccm2") << "ccm2" << CCM2_PLUGIN << "ZEVA_CCM2";
    QTest::newRow("path of K") << K_PLUGIN << K_PLUGIN << "ZEVA_K";
    QTest::newRow("path of CCM2") << CCM2_PLUGIN << CCM2_PLUGIN << "ZEVA_CCM2";
}

void tst_HostLoader::goodLoad()
{
    QFETCH(QString, nameOrPath);
    QFETCH(QString, file);
    QFETCH(QString, driverName);
    DriverPlugin plugin(nameOrPath);
    // Canonical paths are compared, so links or relative parts in either path do not matter.
    QCOMPARE(QFileInfo(plugin.fileName()).canonicalFilePath(), QFileInfo(file).canonicalFilePath());
    QCOMPARE(plugin.create(), nullptr); // not loaded yet
    QVERIFY2(plugin.load(), qPrintable(plugin.errorString()));
    // Loading again when already loaded must succeed as well.
    QVERIFY(plugin.load());
    QVERIFY(plugin.isLoaded());

    CDriveBaseClass *first = plugin.create();
    CDriveBaseClass *second = plugin.create();
    QVERIFY(first && second);
    QVERIFY(first != second);
    QCOMPARE(first->getDriveName(), driverName);
    QCOMPARE(first->DebugCmd(DEBUG_DRIVE_NAME), driverName);
    // The two objects get different stations, and the text "x" gives 0 in the second although the
    // first holds 7.
    QCOMPARE(first->SetConnectPar(QStringLiteral("7")), 7);
    QCOMPARE(second->SetConnectPar(QStringLiteral("x")), 0);
    // The host reaches the QObject side only through the object itself.
    QObject *object = dynamic_cast<QObject *>(first);
    QVERIFY(object);
    QCOMPARE(static_cast<CDriveBaseClass *>(object->qt_metacast("CDriveBaseClass")), first);
    // QPointer turns null when its object is destroyed, which proves that destroy() really deleted
    // the driver.
    QPointer<QObject> watch(object);
    QVERIFY(DriverPlugin::destroy(first));
    QVERIFY(watch.isNull());
    QVERIFY(DriverPlugin::destroy(second));
    QVERIFY(!DriverPlugin::destroy(nullptr));
}

void tst_HostLoader::searchPathComesFirst()
{
    QTemporaryDir own;
    QVERIFY(own.isValid());
    // The copy must carry the file name that "ccm2" stands for, because the search looks for that
    // name in each folder.
    const QString copy = own.filePath(QStringLiteral("LibZEVA_CCM2.so"));
    QVERIFY(QFile::copy(QStringLiteral(CCM2_PLUGIN), copy));
    // The folders are separated by colons, and the first one does not exist, so the search has to
    // go on to the second.
    qputenv("ZEVA_PLUGIN_PATH", (QByteArray("/nonexistent:") + own.path().toLocal8Bit()));
    const QString resolved = DriverPlugin::resolve(QStringLiteral("ccm2"));
    // The variable is removed before the comparison, because a failing QCOMPARE leaves the
    // function at once and would keep it set for the rest of the process.
    qunsetenv("ZEVA_PLUGIN_PATH");
    QCOMPARE(resolved, copy);
}

QTEST_GUILESS_MAIN(tst_HostLoader)
#include "tst_hostloader.moc"
