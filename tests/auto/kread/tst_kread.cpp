#include <QtTest>

#include "fakepeer.h"
#include "libzeva_k.h"

class tst_KRead : public QObject
{
    Q_OBJECT
private slots:
    void readInt16_data();
    void readInt16();
};

void tst_KRead::readInt16_data()
{
    QTest::addColumn<int>("transport");
    QTest::addColumn<int>("split");
    for (int t : {int(FakePeer::Tcp), int(FakePeer::Pty)}) {
        const char *tn = t == FakePeer::Tcp ? "tcp" : "pty";
        QTest::newRow(QByteArray(tn).append(" whole")) << t << 0;
        QTest::newRow(QByteArray(tn).append(" halves")) << t << 1;
        QTest::newRow(QByteArray(tn).append(" bytes")) << t << 2;
    }
}

void tst_KRead::readInt16()
{
    QFETCH(int, transport);
    QFETCH(int, split);
    FakePeer peer{FakePeer::Transport(transport)};
    QVERIFY(peer.isValid());
    LibZEVA_K driver;
    QCOMPARE(driver.ConnectDrive(peer.connectionString()), 0);
    driver.SetConnectPar(QStringLiteral("1"));
    const QByteArray answer = QByteArray::fromHex("0600000000e000123403c6");
    peer.expect(4, QByteArray::fromHex("4b2106"));
    peer.expect(8, split == 0 ? FakePeer::whole(answer)
                 : split == 1 ? FakePeer::halves(answer, 3) : FakePeer::byteByByte(answer, 1));
    peer.expect(1, QByteArray::fromHex("04"));
    const CLabelVariable v = driver.ReadVariable(QStringLiteral("I0"), DT_INT16, 1);
    QCOMPARE(v.status, 0);
    QCOMPARE(v.value.value<QList<short>>(), QList<short>{3412});
    QVERIFY(peer.waitDone());
    QCOMPARE(peer.received().toHex(), QByteArray("044b2105014001e0000117a006"));
}

QTEST_GUILESS_MAIN(tst_KRead)
#include "tst_kread.moc"
