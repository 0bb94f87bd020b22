// The host's view of the two plug-in files: both loaded into one process (one
// with the host loader, one with a bare QLibrary), reached only through the
// exported factory and CDriveBaseClass, and destroyed through their QObject
// side. Each must run its own copy of the shared code: the K plug-in with
// unsigned plain char, the CCM2 plug-in with the platform's signed char.

#include <QtTest>

#include <QLibrary>
#include <QProcess>
#include <QStandardPaths>

#include <memory>

#include "CDriveBaseClass"
#include "driverplugin.h"
#include "fakepeer.h"

namespace {

using Factory = CDriveBaseClass *(*)();

// Destroys a driver as a host does: through its QObject side.
struct DriverDeleter {
    void operator()(CDriveBaseClass *driver) const { delete dynamic_cast<QObject *>(driver); }
};
using DriverPtr = std::unique_ptr<CDriveBaseClass, DriverDeleter>;

// The scripted PLC side of one DT_INT16 / DT_UINT16 read of I0 at station 1
// whose data bytes are FF 00: FF is no BCD byte and converts to 165 (0xA5),
// which the 16-bit decoders see as a plain char.
void scriptK(FakePeer &peer)
{
    peer.expect(4, QByteArray::fromHex("4b2106"));
    peer.expect(8, QByteArray::fromHex("0600000000e000ff00031f"));
    peer.expect(1, QByteArray::fromHex("04"));
}

void scriptCcm2(FakePeer &peer)
{
    peer.expect(3, QByteArray::fromHex("4e2106"));
    peer.expect(17, QByteArray::fromHex("0600ff0003ff"));
    peer.expect(1, FakePeer::Answer()); // the closing EOT gets no answer
}

qint64 firstElement(const CLabelVariable &v)
{
    if (v.value.canConvert<QList<short>>() && v.dataType == DT_INT16)
        return v.value.value<QList<short>>().value(0);
    if (v.value.canConvert<QList<unsigned short>>() && v.dataType == DT_UINT16)
        return v.value.value<QList<unsigned short>>().value(0);
    return LLONG_MIN;
}

} // namespace

class tst_PluginLoad : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void identity_data();
    void identity();
    void factoryMakesIndependentDrivers();
    void eachPluginDecodesAsItself_data();
    void eachPluginDecodesAsItself();
    void onlyFactoryExported_data();
    void onlyFactoryExported();

private:
    DriverPtr create(const QString &plugin);

    QLibrary kLibrary;
    Factory kFactory = nullptr;
    DriverPlugin ccm2Plugin{QStringLiteral(ZEVA_CCM2_PLUGIN)};
};

void tst_PluginLoad::initTestCase()
{
    kLibrary.setFileName(QStringLiteral(ZEVA_K_PLUGIN));
    QVERIFY2(kLibrary.load(), qPrintable(kLibrary.errorString()));
    // A symbol's address to the function it is: no other cast can do that.
    kFactory = reinterpret_cast<Factory>(kLibrary.resolve("getSharedLibrary")); // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
    QVERIFY(kFactory);
    QVERIFY2(ccm2Plugin.load(), qPrintable(ccm2Plugin.errorString()));
}

DriverPtr tst_PluginLoad::create(const QString &plugin)
{
    return DriverPtr(plugin == QLatin1String("k") ? kFactory() : ccm2Plugin.create());
}

void tst_PluginLoad::identity_data()
{
    QTest::addColumn<QString>("plugin");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("stampVersion");
    QTest::addColumn<QString>("className");
    QTest::newRow("k") << "k" << "ZEVA_K" << "V1.0.2 20230518" << "v1.0.2 " << "LibZEVA_K";
    QTest::newRow("ccm2") << "ccm2" << "ZEVA_CCM2" << "V1.0.0 20230424" << "v1.0.0 " << "LibZEVA_CCM2";
}

void tst_PluginLoad::identity()
{
    QFETCH(QString, plugin);
    QFETCH(QString, name);
    QFETCH(QString, version);
    QFETCH(QString, stampVersion);
    QFETCH(QString, className);

    DriverPtr driver = create(plugin);
    QVERIFY(driver);
    QCOMPARE(driver->getDriveName(), name);
    QCOMPARE(driver->DebugCmd(DEBUG_DRIVE_NAME), name);
    QCOMPARE(driver->getversion_number(), version);
    QVERIFY(driver->DebugCmd(DEBUG_VERSION).startsWith(stampVersion));
    QCOMPARE(driver->DebugCmd(DEBUG_START), QStringLiteral("StartDebug"));
    QCOMPARE(driver->DisConnectDrive(), 1);
    QCOMPARE(driver->DestroyFree(), 1);

    // The QObject side answers for the interface and for its own class.
    QObject *object = dynamic_cast<QObject *>(driver.get());
    QVERIFY(object);
    QCOMPARE(object->qt_metacast("CDriveBaseClass"), static_cast<void *>(driver.get()));
    QCOMPARE(qobject_cast<CDriveBaseClass *>(object), driver.get());
    QCOMPARE(QString::fromLatin1(object->metaObject()->className()), className);
}

void tst_PluginLoad::factoryMakesIndependentDrivers()
{
    for (const QString &plugin : {QStringLiteral("k"), QStringLiteral("ccm2")}) {
        DriverPtr a = create(plugin);
        DriverPtr b = create(plugin);
        QVERIFY(a && b && a.get() != b.get());
        QCOMPARE(a->SetConnectPar(QStringLiteral("7")), 7);
        QCOMPARE(b->SetConnectPar(QStringLiteral("x")), 0);
        QVERIFY(!dynamic_cast<QObject *>(a.get())->parent());
    }
    // The host loader destroys a driver of either plug-in the same way.
    QVERIFY(DriverPlugin::destroy(kFactory()));
    QVERIFY(DriverPlugin::destroy(ccm2Plugin.create()));
}

void tst_PluginLoad::eachPluginDecodesAsItself_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<qint64>("kValue");
    QTest::addColumn<qint64>("ccm2Value");
    QTest::newRow("int16") << int(DT_INT16) << qint64(165) << qint64(-91);
    QTest::newRow("uint16") << int(DT_UINT16) << qint64(165) << qint64(65445);
}

void tst_PluginLoad::eachPluginDecodesAsItself()
{
    QFETCH(int, type);
    QFETCH(qint64, kValue);
    QFETCH(qint64, ccm2Value);

    FakePeer kPeer(FakePeer::Tcp), ccm2Peer(FakePeer::Tcp);
    QVERIFY(kPeer.isValid() && ccm2Peer.isValid());
    DriverPtr k = create(QStringLiteral("k"));
    DriverPtr ccm2 = create(QStringLiteral("ccm2"));
    for (CDriveBaseClass *driver : {k.get(), ccm2.get()})
        QCOMPARE(driver->SetConnectPar(QStringLiteral("1")), 1);
    QCOMPARE(k->ConnectDrive(kPeer.connectionString()), 0);
    QCOMPARE(ccm2->ConnectDrive(ccm2Peer.connectionString()), 0);

    scriptK(kPeer);
    scriptCcm2(ccm2Peer);
    const CLabelVariable fromK = k->ReadVariable(QStringLiteral("I0"), DataType(type), 1);
    const CLabelVariable fromCcm2 = ccm2->ReadVariable(QStringLiteral("I0"), DataType(type), 1);
    QCOMPARE(fromK.status, 0);
    QCOMPARE(fromCcm2.status, 0);
    QCOMPARE(firstElement(fromK), kValue);
    QCOMPARE(firstElement(fromCcm2), ccm2Value);
    QVERIFY(kPeer.waitDone());
    QVERIFY(ccm2Peer.waitDone());

    QCOMPARE(k->DisConnectDrive(), 0);
    QCOMPARE(k->DestroyFree(), 0);
}

void tst_PluginLoad::onlyFactoryExported_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("k") << QStringLiteral(ZEVA_K_PLUGIN);
    QTest::newRow("ccm2") << QStringLiteral(ZEVA_CCM2_PLUGIN);
}

void tst_PluginLoad::onlyFactoryExported()
{
    QFETCH(QString, file);

    // Shared code stays inside: the loader finds none of it.
    QLibrary library(file);
    QVERIFY2(library.load(), qPrintable(library.errorString()));
    QVERIFY(library.resolve("getSharedLibrary"));
    for (const char *hidden : {"_ZN7CmdLink7hex2bcdEi", "_ZN9ByteImage10getBytelenE8DataTypei",
                               "_ZN14CLabelVariableplERKS_", "_ZN12AddressModel6getbitE7QString"})
        QVERIFY2(!library.resolve(hidden), hidden);

    const QString nm = QStandardPaths::findExecutable(QStringLiteral("nm"));
    if (nm.isEmpty())
        QSKIP("nm is not installed; the symbol table is not examined");
    QProcess process;
    process.start(nm, {QStringLiteral("-D"), QStringLiteral("--defined-only"), file});
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    QStringList symbols;
    for (const QString &line : QString::fromLocal8Bit(process.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const QStringList fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (!fields.isEmpty())
            symbols << fields.last();
    }
    QCOMPARE(symbols, QStringList{QStringLiteral("getSharedLibrary")});
}

QTEST_GUILESS_MAIN(tst_PluginLoad)
#include "tst_pluginload.moc"
