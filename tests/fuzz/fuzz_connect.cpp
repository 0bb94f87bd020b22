// Any connection strings through ConnectDrive of the driver frame (the CCM2
// driver; the parsing is the same in both) over the stand-in link, several
// in a row on one driver. A string with the wrong number of fields is
// refused with -1 and stores nothing; otherwise the stored members are the
// split fields, the link is asked with exactly those values, and only an IP
// address with a port that the text names within 1..65535 gets as far as a
// dial, with that very port.
//
// Input: results (u8: bit 0 the dial fails with -3, bit 1 the serial open
// fails with -1), then the strings (the rest, UTF-8, separated by newlines,
// at most 4).

#include "fuzzinput.h"
#include "libzeva_ccm2.h"
#include "standin.h"

#include <QHostAddress>
#include <QStringList>

namespace {

struct Members
{
    QString serialPortName;
    int serialBaud;
    int serialStopBits;
    int serialDataBits;
    QString serialParity;
    QString ethAddress;
    int ethPort;

    bool serialEqual(const Members &o) const
    {
        return serialPortName == o.serialPortName && serialBaud == o.serialBaud
            && serialStopBits == o.serialStopBits && serialDataBits == o.serialDataBits
            && serialParity == o.serialParity;
    }
    bool ethEqual(const Members &o) const { return ethAddress == o.ethAddress && ethPort == o.ethPort; }
};

Members membersOf(const LibZEVA_CCM2 &d)
{
    return {d.serialPortName, d.serialBaud, d.serialStopBits, d.serialDataBits,
            d.serialParity, d.ethAddress, d.ethPort};
}

void writeSeeds(const char *dir)
{
    int n = 0;
    const auto seed = [&](quint8 results, const char *text) {
        SeedWriter w;
        w.u8(results).bytes(text);
        writeSeed(dir, QStringLiteral("connect_%1").arg(n++), w.out);
    };
    for (const char *text :
         {"127.0.0.1:502", "192.168.1.10:65535", "10.0.0.1:65536", "10.0.0.1:66038", "10.0.0.1:0",
          "10.0.0.1:4294967297", "10.0.0.1:-1", "10.0.0.1:+502", "10.0.0.1", "::1", "1.2.3.4:5:6",
          "plc.local:502", ":502", "/dev/ttyS1,9600,8,1,E", "ttyS1,9600,8,1", "ttyS1,0,8,1,N",
          "ttyS1,9600,8,1.5,N", ",9600,8,1,N", "COM1,19200,7,2,Odd", "ttyS1,9600,8,3,",
          "ttyS1,9600,8,1,N,", "1.2.3.4:70000\nttyS1,9600,8,1,E\n1.2.3.4:x\n,,,,"})
        seed(0, text);
    seed(1, "127.0.0.1:502");
    seed(2, "/dev/ttyS1,9600,8,1,E");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    return writeSeedsIfAsked(writeSeeds);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    FuzzInput in(bytes, size);
    const int results = in.u8();
    const QStringList texts = QString::fromUtf8(in.rest()).split(QLatin1Char('\n'));

    standin::reset();
    standin::Script &s = standin::script();
    s.dialResult = (results & 1) ? -3 : 0;
    s.serialResult = (results & 2) ? -1 : 0;
    LibZEVA_CCM2 driver;

    for (int t = 0; t < texts.size() && t < 4; ++t) {
        const QString &text = texts.at(t);
        const Members before = membersOf(driver);
        const int ethCalls = s.ethCalls.size();
        const int dials = s.dialled.size();
        const int serialCalls = s.serialCalls.size();

        const int r = driver.ConnectDrive(text);
        const Members after = membersOf(driver);

        if (!text.contains(QLatin1Char(','))) {
            const QStringList parts = text.split(QLatin1Char(':'));
            FUZZ_CHECK(s.serialCalls.size() == serialCalls && after.serialEqual(before));
            if (parts.size() != 2) {
                FUZZ_CHECK(r == -1 && after.ethEqual(before));
                FUZZ_CHECK(s.ethCalls.size() == ethCalls && s.dialled.size() == dials);
                continue;
            }
            FUZZ_CHECK(after.ethAddress == parts.at(0));
            FUZZ_CHECK(after.ethPort == int(parts.at(1).toUInt(nullptr, 10)));
            FUZZ_CHECK(s.ethCalls.size() == ethCalls + 1);
            FUZZ_CHECK(s.ethCalls.last().address == parts.at(0) && s.ethCalls.last().port == after.ethPort);
            FUZZ_CHECK(driver.cmd.peerPort == after.ethPort);

            bool isNumber = false;
            const qulonglong named = parts.at(1).toULongLong(&isNumber, 10);
            const bool portFits = isNumber && named >= 1 && named <= 65535;
            const bool isAddress = QHostAddress().setAddress(parts.at(0));
            if (portFits && isAddress) {
                FUZZ_CHECK(s.dialled.size() == dials + 1);
                FUZZ_CHECK(qulonglong(s.dialled.last().port) == named);
                FUZZ_CHECK(r == s.dialResult);
            } else {
                FUZZ_CHECK(s.dialled.size() == dials);
                FUZZ_CHECK(r == -1);
            }
            continue;
        }

        const QStringList parts = text.split(QLatin1Char(','));
        FUZZ_CHECK(s.ethCalls.size() == ethCalls && after.ethEqual(before));
        if (parts.size() != 5) {
            FUZZ_CHECK(r == -1 && after.serialEqual(before) && s.serialCalls.size() == serialCalls);
            continue;
        }
        FUZZ_CHECK(after.serialPortName == parts.at(0));
        FUZZ_CHECK(after.serialBaud == parts.at(1).toInt(nullptr, 10));
        FUZZ_CHECK(after.serialDataBits == parts.at(2).toInt(nullptr, 10));
        FUZZ_CHECK(after.serialStopBits == parts.at(3).toInt(nullptr, 10));
        FUZZ_CHECK(after.serialParity == parts.at(4));
        if (parts.at(0).isEmpty() || after.serialBaud == 0 || after.serialDataBits == 0
            || after.serialStopBits == 0) {
            FUZZ_CHECK(r == -1 && s.serialCalls.size() == serialCalls);
            continue;
        }
        FUZZ_CHECK(s.serialCalls.size() == serialCalls + 1);
        const standin::SerialCall &call = s.serialCalls.last();
        FUZZ_CHECK(call.name == parts.at(0) && call.baud == after.serialBaud
                   && call.dataBits == after.serialDataBits && call.stopBits == after.serialStopBits
                   && call.parity == parts.at(4));
        FUZZ_CHECK(r == s.serialResult);
    }
    return 0;
}
