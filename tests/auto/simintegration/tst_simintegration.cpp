// End to end, as a host runs the drivers: the real plug-in files loaded
// through the host loader read the zeva-sim PLC over TCP and over a
// pseudo-terminal. Every data type decodes to what the PLC's memory file
// says; every fault the PLC or the line can show ends in its status without
// a hang, and the next read after the fault clears succeeds.

#include <QtTest>

#include <QRandomGenerator>

#include <map>
#include <memory>

#include "CLabelVariable"
#include "fakepeer.h"
#include "simfixture.h"

Q_DECLARE_METATYPE(SimProcess::Transport)

namespace {

const QStringList plugins{QStringLiteral("k"), QStringLiteral("ccm2")};

const char *transportName(SimProcess::Transport t) { return t == SimProcess::Tcp ? "tcp" : "pty"; }

// ---- element lists as texts, so that a mismatch shows every element

template <typename T, typename Format>
QStringList listTexts(const CLabelVariable &v, Format format)
{
    if (v.value.userType() != qMetaTypeId<QList<T>>())
        return {QStringLiteral("not a %1 but %2").arg(QLatin1String(QMetaType::typeName(qMetaTypeId<QList<T>>())),
                                                      QLatin1String(v.value.typeName()))};
    QStringList texts;
    for (const T &element : v.value.value<QList<T>>())
        texts << format(element);
    return texts;
}

QString floatText(float f) { return QString::number(double(f), 'g', 9); }
QString doubleText(double d) { return QString::number(d, 'g', 17); }

QStringList elementTexts(const CLabelVariable &v)
{
    switch (v.dataType) {
    case DT_BOOL: return listTexts<bool>(v, [](bool b) { return QString::number(int(b)); });
    case DT_INT8: return listTexts<char>(v, [](char c) { return QString::number(int(c)); });
    case DT_UINT8: return listTexts<unsigned char>(v, [](unsigned char c) { return QString::number(c); });
    case DT_INT16: return listTexts<short>(v, [](short s) { return QString::number(s); });
    case DT_UINT16: return listTexts<unsigned short>(v, [](unsigned short s) { return QString::number(s); });
    case DT_INT32: return listTexts<int>(v, [](int i) { return QString::number(i); });
    case DT_UINT32: return listTexts<unsigned int>(v, [](unsigned int i) { return QString::number(i); });
    case DT_FLOAT: return listTexts<float>(v, floatText);
    case DT_INT64: return listTexts<long long>(v, [](long long i) { return QString::number(i); });
    case DT_UINT64: return listTexts<unsigned long long>(v, [](unsigned long long i) { return QString::number(i); });
    case DT_DOUBLE: return listTexts<double>(v, doubleText);
    default: return {QStringLiteral("no element type for data type %1").arg(int(v.dataType))};
    }
}

// The values of a memory file line, formatted as elementTexts formats them.
QString expectedText(DataType type, const QString &value)
{
    switch (type) {
    case DT_BOOL: return value == QLatin1String("1") || value == QLatin1String("true") ? "1" : "0";
    case DT_FLOAT: return floatText(value.toFloat());
    case DT_DOUBLE: return doubleText(value.toDouble());
    case DT_UINT64: return QString::number(value.toULongLong());
    default: return QString::number(value.toLongLong());
    }
}

DataType typeNamed(const QString &name)
{
    static const QHash<QString, DataType> types = {
        {"bool", DT_BOOL}, {"int8", DT_INT8}, {"uint8", DT_UINT8}, {"int16", DT_INT16},
        {"uint16", DT_UINT16}, {"int32", DT_INT32}, {"uint32", DT_UINT32}, {"float", DT_FLOAT},
        {"int64", DT_INT64}, {"uint64", DT_UINT64}, {"double", DT_DOUBLE}};
    return types.value(name, DT_NONE);
}

// ---- the reads every case ends with

// The faulty reads go to R2000 (word 1024), the clean reads to R2010 (word
// 1032); in both protocols unwritten words read back as their own number.
const int faultWord = 1024;
const QString faultAddress = QStringLiteral("R2000");
const QString cleanAddress = QStringLiteral("R2010");
const QStringList cleanValues{QStringLiteral("1032"), QStringLiteral("1033")};

CLabelVariable cleanRead(CDriveBaseClass *driver)
{
    return driver->ReadVariable(cleanAddress, DT_INT16, 2);
}

// A failed read carries no data and no time of data.
bool carriesNothing(const CLabelVariable &v) { return !v.value.isValid() && v.timestamp.isNull(); }

// ---- frames for the scripted peer: one clean read of R2010, two int16 at
// station 1, with the data of words 1032 and 1033 (BCD 32 10 33 10)

const QByteArray cleanData = QByteArray::fromHex("32103310");

QByteArray kDataAnswer()
{
    QByteArray a = QByteArray::fromHex("06024001100408") + cleanData;
    char bcc = 0;
    for (int i = 2; i < a.size(); ++i)
        bcc = char(bcc ^ a.at(i));
    return a.append('\x03').append(bcc);
}

QByteArray ccm2DataAnswer()
{
    char bcc = 0;
    for (char c : cleanData)
        bcc = char(bcc ^ c);
    return QByteArray::fromHex("0602") + cleanData + '\x03' + bcc;
}

void scriptCleanRead(FakePeer &peer, const QString &plugin)
{
    if (plugin == QLatin1String("k")) {
        peer.expect(4, QByteArray::fromHex("4b2106"));
        peer.expect(8, kDataAnswer());
        peer.expect(1, QByteArray::fromHex("04"));
    } else {
        peer.expect(3, QByteArray::fromHex("4e2106"));
        peer.expect(17, ccm2DataAnswer());
        peer.expect(1, FakePeer::Answer()); // the closing EOT gets no answer
    }
}

} // namespace

class tst_SimIntegration : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void readsEveryType_data();
    void readsEveryType();
    void faultThenCleanRead_data();
    void faultThenCleanRead();
    void peerLost_data();
    void peerLost();
    void garbageAnswers_data();
    void garbageAnswers();
    void reconnectAfterDeadPeer_data();
    void reconnectAfterDeadPeer();
    void cleanupTestCase();

private:
    void addPluginTransportRows(const char *caseName);
    SimProcess *typedSimulator(const QString &plugin, SimProcess::Transport transport, QString *error);
    std::map<QString, std::unique_ptr<SimProcess>> typedSimulators;
};

void tst_SimIntegration::initTestCase()
{
    QString error;
    for (const QString &plugin : plugins)
        QVERIFY2(newDriver(plugin, &error), qPrintable(error));
}

// ---------------------------------------------------------------- data types

// One simulator with the typed memory file per plug-in and transport, kept
// for all the rows that read it.
SimProcess *tst_SimIntegration::typedSimulator(const QString &plugin, SimProcess::Transport transport,
                                               QString *error)
{
    const QString key = plugin + QLatin1Char('/') + QLatin1String(transportName(transport));
    std::unique_ptr<SimProcess> &sim = typedSimulators[key];
    if (!sim) {
        sim.reset(new SimProcess);
        if (!sim->start(plugin, transport, {QStringLiteral("--memory"), QStringLiteral(TYPED_MEMORY_FILE)})) {
            *error = sim->errorString();
            sim.reset();
        }
    }
    return sim.get();
}

void tst_SimIntegration::readsEveryType_data()
{
    QTest::addColumn<QString>("plugin");
    QTest::addColumn<SimProcess::Transport>("transport");
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("expected");

    QFile file(QStringLiteral(TYPED_MEMORY_FILE));
    QVERIFY2(file.open(QIODevice::ReadOnly | QIODevice::Text), TYPED_MEMORY_FILE);
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    int typesSeen = 0;
    for (QString line : lines) {
        line = line.left(line.indexOf(QLatin1Char('#'))).trimmed();
        if (line.isEmpty())
            continue;
        const QString address = line.section(QLatin1Char('='), 0, 0).trimmed();
        const QString rhs = line.section(QLatin1Char('='), 1).trimmed();
        const QString typeName = rhs.section(QLatin1Char(' '), 0, 0);
        const DataType type = typeNamed(typeName);
        QVERIFY2(type != DT_NONE, qPrintable(line));
        typesSeen |= 1 << type;
        QStringList expected;
        for (const QString &value : rhs.section(QLatin1Char(' '), 1).split(QLatin1Char(',')))
            expected << expectedText(type, value.trimmed());
        for (const QString &plugin : plugins) {
            for (SimProcess::Transport transport : {SimProcess::Tcp, SimProcess::Pty}) {
                QTest::addRow("%s/%s %s %s", qPrintable(plugin), transportName(transport), qPrintable(address),
                              qPrintable(typeName))
                    << plugin << transport << address << int(type) << expected;
            }
        }
    }
    // Every type a driver decodes, DT_BOOL to DT_DOUBLE, has a line.
    QCOMPARE(typesSeen, 0xFFE);
}

void tst_SimIntegration::readsEveryType()
{
    QFETCH(QString, plugin);
    QFETCH(SimProcess::Transport, transport);
    QFETCH(QString, address);
    QFETCH(int, type);
    QFETCH(QStringList, expected);

    QString error;
    SimProcess *sim = typedSimulator(plugin, transport, &error);
    QVERIFY2(sim, qPrintable(error));
    DriverPtr driver = newDriver(plugin, &error);
    QVERIFY2(driver, qPrintable(error));
    QCOMPARE(driver->ConnectDrive(sim->connectionString()), 0);

    const CLabelVariable v = driver->ReadVariable(address, DataType(type), expected.size());
    QCOMPARE(v.status, int(LV_OK));
    QCOMPARE(elementTexts(v), expected);
    QVERIFY(v.timestamp.isValid());
    QCOMPARE(v.address, address);
    QCOMPARE(v.count, expected.size());
    QCOMPARE(int(v.dataType), type);
    QCOMPARE(driver->DisConnectDrive(), 0);
    QCOMPARE(driver->DestroyFree(), 0);
}

// ---------------------------------------------------------------- PLC faults

void tst_SimIntegration::faultThenCleanRead_data()
{
    QTest::addColumn<QString>("plugin");
    QTest::addColumn<SimProcess::Transport>("transport");
    QTest::addColumn<QStringList>("faultArgs");
    QTest::addColumn<bool>("sameSimulator"); // the clean read goes to the faulty PLC
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("serialTail");
    QTest::addColumn<int>("settleMs"); // for late bytes of the faulty answer to pass

    struct Case {
        const char *name;
        QStringList args;
        bool sameSimulator;
        int k;    // status through the K plug-in, -1: not a fault of this protocol
        int ccm2; // the same through the CCM2 plug-in
        bool ptyOnly = false;
        const char *serialTail = "115200,8,1,N";
        int settleMs = 0;
    };
    // The read faults hit only the faulty word, so that the same PLC then
    // answers the clean read; enquiry faults and the pace hit every read.
    const QStringList at{QStringLiteral("--fault-at"), QString::number(faultWord)};
    const QList<Case> cases = {
        {"refused enquiry", {"--refuse-enquiry"}, false, 7, 7},
        {"silent enquiry", {"--silent-enquiry"}, false, 7, 7},
        // Only CCM2 checks who answers the enquiry; the K answer's station
        // byte is not examined.
        {"enquiry answered by another station", {"--bad-station"}, false, 0, 7},
        {"silent", QStringList{"--silent"} + at, true, 8, 8},
        {"bad block check", QStringList{"--bad-check"} + at, true, 7, 7},
        {"bad address echo", QStringList{"--bad-echo"} + at, true, 7, -1},
        {"short by 1", QStringList{"--short", "1"} + at, true, 7, 7},
        {"short by 5", QStringList{"--short", "5"} + at, true, 7, 7},
        // K cuts an answer to the expected length; CCM2 wants it exactly.
        {"long by 2", QStringList{"--long", "2"} + at, true, 0, 7},
        // The expected length keeps the read waiting for the rest.
        {"split, pause within the limit", QStringList{"--split", "2:20"} + at, true, 0, 0},
        {"split byte by byte", QStringList{"--split", "64:2"} + at, true, 0, 0},
        {"split, pause beyond the limit", QStringList{"--split", "2:150"} + at, true, 7, 7, false,
         "115200,8,1,N", 300},
        // A real 9600-baud line, and one far too slow for the limit.
        {"paced at 9600 baud", {"--pace", "9600"}, true, 0, 0, true, "9600,8,1,N"},
        {"paced at 150 baud", {"--pace", "150"}, false, 7, 7},
    };
    for (const Case &c : cases) {
        for (const QString &plugin : plugins) {
            const int status = plugin == QLatin1String("k") ? c.k : c.ccm2;
            if (status < 0)
                continue;
            for (SimProcess::Transport transport : {SimProcess::Tcp, SimProcess::Pty}) {
                if (c.ptyOnly && transport != SimProcess::Pty)
                    continue;
                QTest::addRow("%s/%s %s", qPrintable(plugin), transportName(transport), c.name)
                    << plugin << transport << c.args << c.sameSimulator << status
                    << QString::fromLatin1(c.serialTail) << c.settleMs;
            }
        }
    }
}

void tst_SimIntegration::faultThenCleanRead()
{
    QFETCH(QString, plugin);
    QFETCH(SimProcess::Transport, transport);
    QFETCH(QStringList, faultArgs);
    QFETCH(bool, sameSimulator);
    QFETCH(int, status);
    QFETCH(QString, serialTail);
    QFETCH(int, settleMs);

    SimProcess faulty;
    QVERIFY2(faulty.start(plugin, transport, faultArgs), qPrintable(faulty.errorString()));
    QString error;
    DriverPtr driver = newDriver(plugin, &error);
    QVERIFY2(driver, qPrintable(error));
    QCOMPARE(driver->ConnectDrive(faulty.connectionString(serialTail)), 0);

    const CLabelVariable v = driver->ReadVariable(faultAddress, DT_INT16, 1);
    QCOMPARE(v.status, status);
    if (status == LV_OK)
        QCOMPARE(elementTexts(v), QStringList{QString::number(faultWord)});
    else
        QVERIFY(carriesNothing(v));
    if (settleMs > 0)
        QTest::qWait(settleMs);

    // The fault clears: the PLC answers the next address, or a sound PLC
    // takes the place of a faulty one.
    SimProcess sound;
    if (!sameSimulator) {
        QVERIFY2(sound.start(plugin, transport), qPrintable(sound.errorString()));
        QCOMPARE(driver->ConnectDrive(sound.connectionString(serialTail)), 0);
    }
    const CLabelVariable clean = cleanRead(driver.get());
    QCOMPARE(clean.status, int(LV_OK));
    QCOMPARE(elementTexts(clean), cleanValues);
}

// ---------------------------------------------------------------- the peer lost

void tst_SimIntegration::addPluginTransportRows(const char *caseName)
{
    for (const QString &plugin : plugins) {
        for (SimProcess::Transport transport : {SimProcess::Tcp, SimProcess::Pty})
            QTest::addRow("%s/%s %s", qPrintable(plugin), transportName(transport), caseName)
                << plugin << transport << QString::fromLatin1(caseName);
    }
}

void tst_SimIntegration::peerLost_data()
{
    QTest::addColumn<QString>("plugin");
    QTest::addColumn<SimProcess::Transport>("transport");
    QTest::addColumn<QString>("how");
    addPluginTransportRows("killed between reads");
    addPluginTransportRows("killed during an answer");
    addPluginTransportRows("frozen");
}

// A PLC that loses power (or its cable: on a pseudo-terminal the kill closes
// the line under the driver's open port) or hangs. The read in progress and
// the reads on the dead link fail and return; after a reconnect, or once a
// hung PLC runs again, reads succeed.
void tst_SimIntegration::peerLost()
{
    QFETCH(QString, plugin);
    QFETCH(SimProcess::Transport, transport);
    QFETCH(QString, how);

    // On TCP the bytes that came before the close are read, so the answer is
    // known to be cut; a pseudo-terminal that hangs up may drop them.
    const QList<int> failed = transport == SimProcess::Tcp ? QList<int>{LV_REPLY_ERROR}
                                                           : QList<int>{LV_REPLY_ERROR, LV_NO_REPLY};
    const bool duringAnswer = how == QLatin1String("killed during an answer");
    SimProcess sim;
    QStringList args;
    if (duringAnswer)
        args << "--verbose" << "--split" << "2:5000" << "--fault-at" << QString::number(faultWord);
    QVERIFY2(sim.start(plugin, transport, args), qPrintable(sim.errorString()));
    QString error;
    DriverPtr driver = newDriver(plugin, &error);
    QVERIFY2(driver, qPrintable(error));
    QCOMPARE(driver->ConnectDrive(sim.connectionString()), 0);
    QCOMPARE(cleanRead(driver.get()).status, int(LV_OK));

    if (how == QLatin1String("frozen")) {
        sim.freeze();
        const CLabelVariable v = cleanRead(driver.get());
        QCOMPARE(v.status, int(LV_REPLY_ERROR)); // the enquiry is not answered
        QVERIFY(carriesNothing(v));
        sim.thaw();
        QTest::qWait(300); // the late answer to the old enquiry comes and goes
        const CLabelVariable again = cleanRead(driver.get());
        QCOMPARE(again.status, int(LV_OK));
        QCOMPARE(elementTexts(again), cleanValues);
        return;
    }

    if (duringAnswer) {
        // The first half of the answer is out; the rest would come 5 s later.
        sim.killWhenTraced(QStringLiteral("piece 1 of 2"), 10);
        const CLabelVariable v = driver->ReadVariable(faultAddress, DT_INT16, 1);
        QVERIFY2(failed.contains(v.status), qPrintable(QString::number(v.status)));
        QVERIFY(carriesNothing(v));
        QVERIFY(sim.waitKilledByTrace(10000));
    }
    sim.kill();
    for (int i = 0; i < 2; ++i) {
        const CLabelVariable v = cleanRead(driver.get());
        QVERIFY2(failed.contains(v.status), qPrintable(QString::number(v.status)));
        QVERIFY(carriesNothing(v));
    }

    SimProcess replacement;
    QVERIFY2(replacement.start(plugin, transport), qPrintable(replacement.errorString()));
    QCOMPARE(driver->ConnectDrive(replacement.connectionString()), 0);
    const CLabelVariable v = cleanRead(driver.get());
    QCOMPARE(v.status, int(LV_OK));
    QCOMPARE(elementTexts(v), cleanValues);
}

// ---------------------------------------------------------------- garbage

void tst_SimIntegration::garbageAnswers_data()
{
    QTest::addColumn<QString>("plugin");
    QTest::addColumn<SimProcess::Transport>("transport");
    QTest::addColumn<QString>("how");
    addPluginTransportRows("enquiry answers");
    addPluginTransportRows("data answers");
}

// Noise on the line in place of answers: random bytes of random lengths. No
// read takes it for data, and when the PLC answers properly again the next
// read succeeds on the same link.
void tst_SimIntegration::garbageAnswers()
{
    QFETCH(QString, plugin);
    QFETCH(SimProcess::Transport, transport);
    QFETCH(QString, how);

    const bool k = plugin == QLatin1String("k");
    const int enquiryLength = k ? 4 : 3;
    const int requestLength = k ? 8 : 17;
    const int answerLength = k ? 2 * 2 + 9 : 4 + 4;
    FakePeer peer(transport == SimProcess::Tcp ? FakePeer::Tcp : FakePeer::Pty);
    QVERIFY(peer.isValid());
    QString error;
    DriverPtr driver = newDriver(plugin, &error);
    QVERIFY2(driver, qPrintable(error));
    QCOMPARE(driver->ConnectDrive(peer.connectionString(QStringLiteral("115200,8,1,N"))), 0);

    QRandomGenerator random(how == QLatin1String("data answers") ? 5 : 7);
    for (int round = 0; round < 12; ++round) {
        QByteArray noise(random.bounded(1, 2 * answerLength + 1), '\0');
        for (char &c : noise)
            c = char(random.bounded(256));
        if (how == QLatin1String("enquiry answers")) {
            if (noise.size() > 2 && noise.at(2) == '\x06')
                noise[2] = '\x15'; // an ACK there would be an acknowledgement, not noise
            peer.expect(enquiryLength, noise);
        } else {
            peer.expect(enquiryLength, QByteArray::fromHex(k ? "4b2106" : "4e2106"));
            peer.expect(requestLength, noise);
        }
        const CLabelVariable v = cleanRead(driver.get());
        QVERIFY2(v.status == LV_REPLY_ERROR, qPrintable(QStringLiteral("status %1 for %2")
                                                            .arg(v.status).arg(QString::fromLatin1(noise.toHex()))));
        QVERIFY(carriesNothing(v));
        QVERIFY(peer.waitDone());
    }

    scriptCleanRead(peer, plugin);
    const CLabelVariable v = cleanRead(driver.get());
    QCOMPARE(v.status, int(LV_OK));
    QCOMPARE(elementTexts(v), cleanValues);
    QVERIFY(peer.waitDone());
}

// ---------------------------------------------------------------- reconnect

void tst_SimIntegration::reconnectAfterDeadPeer_data()
{
    QTest::addColumn<QString>("plugin");
    QTest::addColumn<QString>("how");
    for (const QString &plugin : plugins) {
        QTest::addRow("%s accepts, never answers", qPrintable(plugin)) << plugin << "accepts, never answers";
        QTest::addRow("%s nothing listening", qPrintable(plugin)) << plugin << "nothing listening";
    }
}

// A TCP peer that takes the connection and never says a word, or no peer at
// all: reads fail and return; ConnectDrive to a sound PLC brings reads back.
void tst_SimIntegration::reconnectAfterDeadPeer()
{
    QFETCH(QString, plugin);
    QFETCH(QString, how);

    QString error;
    DriverPtr driver = newDriver(plugin, &error);
    QVERIFY2(driver, qPrintable(error));
    if (how == QLatin1String("accepts, never answers")) {
        FakePeer mute(FakePeer::Tcp); // no script: it answers nothing
        QVERIFY(mute.isValid());
        QCOMPARE(driver->ConnectDrive(mute.connectionString()), 0);
        for (int i = 0; i < 2; ++i) {
            const CLabelVariable v = cleanRead(driver.get());
            QCOMPARE(v.status, int(LV_REPLY_ERROR));
            QVERIFY(carriesNothing(v));
        }
        QVERIFY(mute.acceptedConnections() == 1);
        QVERIFY(!mute.received().isEmpty());
    } else {
        int port = 0;
        {
            FakePeer closed(FakePeer::Tcp); // a port that was free a moment ago
            QVERIFY(closed.isValid());
            port = closed.port();
        }
        QCOMPARE(driver->ConnectDrive(QStringLiteral("127.0.0.1:%1").arg(port)), -3);
        const CLabelVariable v = cleanRead(driver.get());
        QCOMPARE(v.status, int(LV_REPLY_ERROR));
        QVERIFY(carriesNothing(v));
    }

    SimProcess sound;
    QVERIFY2(sound.start(plugin, SimProcess::Tcp), qPrintable(sound.errorString()));
    QCOMPARE(driver->ConnectDrive(sound.connectionString()), 0);
    const CLabelVariable v = cleanRead(driver.get());
    QCOMPARE(v.status, int(LV_OK));
    QCOMPARE(elementTexts(v), cleanValues);
}

void tst_SimIntegration::cleanupTestCase()
{
    typedSimulators.clear();
}

QTEST_GUILESS_MAIN(tst_SimIntegration)
#include "tst_simintegration.moc"
