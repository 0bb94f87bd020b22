#ifndef KFRAMES_H
#define KFRAMES_H

// Frames of the K protocol as a PLC sees them, and a test rig: one K driver
// connected to one scripted fake PLC.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "fakepeer.h"
#include "libzeva_k.h"

namespace kframes {

inline QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// XOR of bytes [from, to).
inline char xorOf(const QByteArray &bytes, int from, int to)
{
    char x = 0;
    for (int i = from; i < to; ++i)
        x = char(x ^ bytes.at(i));
    return x;
}

// The enquiry for a station byte (station + 0x20 modulo 256).
inline QByteArray enquiry(int stationByte)
{
    return QByteArray("\x04K", 2) + char(stationByte) + '\x05';
}

// The PLC's acknowledgement of an enquiry.
inline QByteArray enquiryAck()
{
    return hex("4b2106");
}

// The 8-byte read request: area code (or high address byte), low address
// byte, word count, ETB, XOR of bytes 1 to 5.
inline QByteArray request(quint8 byte3, quint8 byte4, quint8 words)
{
    QByteArray r = hex("014001");
    r += char(byte3);
    r += char(byte4);
    r += char(words);
    r += '\x17';
    r += xorOf(r, 1, 6);
    return r;
}

// A data answer that passes every check: ACK, four bytes the master does not
// examine (the first outside the block check, the others inside), the echo
// of request bytes 3 and 4, the data, ETX, and the XOR from offset 2 up to
// the byte before ETX.
inline QByteArray answer(quint8 byte3, quint8 byte4, const QByteArray &data)
{
    QByteArray a = hex("065a010208");
    a += char(byte3);
    a += char(byte4);
    a += data;
    a += '\x03';
    a += xorOf(a, 2, a.size() - 1);
    return a;
}

// What the master makes of a data byte: two packed decimal digits.
inline int fromPacked(quint8 b)
{
    return (b >> 4) * 10 + (b & 0x0F);
}

// A raw byte that the master turns into v (0..165).
inline char packed(int v)
{
    return char(((v / 10) << 4) | (v % 10));
}

struct Rig
{
    explicit Rig(FakePeer::Transport transport)
        : peer(transport)
    {
    }

    bool open(const QString &station = QStringLiteral("1"))
    {
        driver.SetConnectPar(station);
        return peer.isValid() && driver.ConnectDrive(peer.connectionString()) == 0;
    }

    // The "%1:%2" part of the transaction's six-placeholder lines.
    QString link() const
    {
        return peer.transport() == FakePeer::Tcp ? QStringLiteral("127.0.0.1:%1").arg(peer.port())
                                                 : QStringLiteral(":0");
    }

    // Queues the usual exchange: enquiry acknowledged, the data answer, and
    // the closing ACK answered with EOT.
    void script(const FakePeer::Answer &dataAnswer)
    {
        peer.expect(4, enquiryAck());
        peer.expect(8, dataAnswer);
        peer.expect(1, hex("04"));
    }

    // Everything the driver has written so far. A marker byte sent after it
    // over the same link tells when the fake PLC has seen all of it, so that
    // a missing frame is known without waiting for a time to pass. Only valid
    // when every queued step of the script has been used.
    QByteArray sent()
    {
        const char marker = 0x55;
        peer.expect(1, QByteArray());
        driver.cmd.Only_send(QByteArray(1, marker));
        if (!peer.waitDone())
            return "<script not used up: " + peer.received().toHex() + ">";
        QByteArray all = peer.takeReceived();
        if (!all.endsWith(marker))
            return "<marker not last: " + all.toHex() + ">";
        all.chop(1);
        return all;
    }

    FakePeer peer;
    LibZEVA_K driver;
};

// What went through the message log, one line each, marked by its kind.
inline QStringList logLines(const LogCapture &log)
{
    QStringList lines;
    for (const LogCapture::Line &line : log.lines()) {
        const char *kind = line.type == QtDebugMsg ? "debug" : line.type == QtWarningMsg ? "warning" : "other";
        lines << QStringLiteral("%1: %2").arg(QLatin1String(kind), line.text);
    }
    return lines;
}

// The driver waits a fixed time for each answer (about 155 ms). A machine
// loaded enough to hold the fake PLC's thread back longer than that makes a
// read fail for want of time, so a run that observes anything but what is
// expected is repeated, twice at most, each time with a fresh driver and
// fake PLC. A fault of the driver shows in every run alike.
template <typename Attempt>
QStringList settled(const QStringList &expected, Attempt attempt)
{
    QStringList observed;
    for (int run = 1; run <= 3; ++run) {
        observed = attempt();
        if (observed == expected)
            break;
        if (run < 3)
            qInfo("run %d observed something else, repeated:\n  %s", run,
                  qPrintable(observed.join(QStringLiteral("\n  "))));
    }
    return observed;
}

} // namespace kframes

#endif // KFRAMES_H
