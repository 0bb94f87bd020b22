#ifndef DRIVERFRAME_H
#define DRIVERFRAME_H

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QObject>
#include <QStringList>
#include <QTime>

#include "CDriveBaseClass"
#include "CLabelVariable"
#include "addressmodel.h"
#include "byteimage.h"

// Everything a driver plug-in does for the host, written once for both
// plug-ins. Driver is the plug-in's driver class, which supplies its
// identity and the limits of its protocol:
//   driverName, versionText, stampPattern, buildDate, buildTime (texts)
//   maxReadBytes          longest read the request can express, in bytes
//   addressFits(area, w)  whether the request can carry the word address
//   transferLength(bytes) the length the transaction is given
// Link is the plug-in's link class with its read_cmd transaction.
template <class Driver, class Link>
class DriverFrame : public QObject, public CDriveBaseClass, public AddressModel, public ByteImage
{
public:
    QString getDriveName() override { return QString::fromLatin1(Driver::driverName); }
    QString getversion_number() override { return QString::fromLatin1(Driver::versionText); }

    QString DebugCmd(EDebugCmdType command) override
    {
        switch (command) {
        case DEBUG_START:
            cmd.debugFlag = true;
            return QStringLiteral("StartDebug");
        case DEBUG_STOP:
            cmd.debugFlag = false;
            return QStringLiteral("StopDebug");
        case DEBUG_VERSION:
            return buildStamp();
        case DEBUG_DRIVE_NAME:
            return getDriveName();
        }
        return QString();
    }

    int ConnectDrive(QString text) override
    {
        if (!text.contains(QLatin1Char(','))) {
            const QStringList parts = text.split(QLatin1Char(':'));
            if (parts.size() != 2)
                return -1;
            ethAddress = parts.at(0);
            ethPort = int(parts.at(1).toUInt(nullptr, 10));
            return cmd.EthConnectDrive(ethAddress, ethPort);
        }
        const QStringList parts = text.split(QLatin1Char(','));
        if (parts.size() != 5)
            return -1;
        serialPortName = parts.at(0);
        serialBaud = parts.at(1).toInt(nullptr, 10);
        serialDataBits = parts.at(2).toInt(nullptr, 10);
        serialStopBits = parts.at(3).toInt(nullptr, 10);
        serialParity = parts.at(4);
        if (serialPortName.isEmpty() || serialBaud == 0 || serialDataBits == 0 || serialStopBits == 0)
            return -1;
        return cmd.serialConnectDrive(serialPortName, serialBaud, serialDataBits, serialStopBits,
                                      serialParity);
    }

    int SetConnectPar(QString text) override
    {
        stationNo = text.toInt(nullptr, 10);
        return stationNo;
    }

    int DisConnectDrive() override
    {
        if (ethPort > 0)
            return cmd.EthDisConnectDrive();
        if (serialBaud > 0 && serialStopBits != 0 && serialDataBits != 0)
            return cmd.serialDisConnectDrive();
        return 1;
    }

    CLabelVariable ReadVariable(QString address, DataType type) override
    {
        return ReadVariable(address, type, 1);
    }

    CLabelVariable ReadVariable(QString address, DataType type, int count) override
    {
        CLabelVariable result;
        result.timestamp = QDateTime::currentDateTime();
        const AreaType area = getArea(address);
        const int wordAddress = getAddr(address, area);
        // Everything that the request cannot carry is refused before any
        // traffic: another word would be read, or another length.
        if (wordAddress < 0 || !Driver::addressFits(area, wordAddress)
            || (type == DT_BOOL && getbit(address) < 0))
            result.status = LV_BAD_ADDRESS;
        else if (count < 1)
            result.status = LV_BAD_COUNT; // NOLINT(bugprone-branch-clone): the type is checked between the two count checks
        else if (type == DT_NONE)
            result.status = LV_BAD_TYPE;
        else if (fetchLength(type, count, address) > Driver::maxReadBytes)
            result.status = LV_BAD_COUNT;
        else
            result = Read_data(wordAddress, type, count, area, address);
        result.address = address;
        result.dataType = type;
        result.count = count;
        return result;
    }

    CLabelVariable WriteVariable(QString address, DataType type, CLabelVariable label) override
    {
        return WriteVariable(address, type, label, 1);
    }

    CLabelVariable WriteVariable(QString address, DataType type, CLabelVariable label, int count) override
    {
        if (count < 0)
            label.status = LV_BAD_COUNT;
        else if (type == DT_NONE)
            label.status = LV_BAD_TYPE;
        else
            label = Write_data(type, label, address);
        label.address = address;
        label.dataType = type;
        label.count = count;
        return label;
    }

    int DestroyFree() override { return cmd.DestroyFree(); }

    // One transaction and the decoding of its bytes.
    CLabelVariable Read_data(int wordAddress, DataType type, int count, int area, QString address)
    {
        CLabelVariable result;
        QByteArray data;
        const int byteLength = int(fetchLength(type, count, address));
        const int r = cmd.read_cmd(stationNo, wordAddress, Driver::transferLength(byteLength), &data,
                                   area, address);
        switch (r) {
        case 0: break;
        case -1: result.status = LV_REPLY_ERROR; return result;
        case -2: result.status = LV_NO_REPLY; return result;
        case -3: result.status = LV_TRANSACTION_ERROR; return result;
        default: return result;
        }
        result.timestamp = QDateTime::currentDateTime();
        result.status = LV_OK;
        switch (type) {
        case DT_BOOL: result.value = set_variant_bool(getbit(address), data, count); break;
        case DT_INT8: result.value = set_variant_Int8(data, count); break;
        case DT_UINT8: result.value = set_variant_UInt8(data, count); break;
        case DT_INT16: result.value = set_variant_Int16(data, count); break;
        case DT_UINT16: result.value = set_variant_UInt16(data, count); break;
        case DT_INT32: result.value = set_variant_Int32(data, count); break;
        case DT_UINT32: result.value = set_variant_UInt32(data, count); break;
        case DT_FLOAT: result.value = set_variant_fload(data, count); break;
        case DT_INT64: result.value = set_variant_Int64(data, count); break;
        case DT_UINT64: result.value = set_variant_UInt64(data, count); break;
        case DT_DOUBLE: result.value = set_variant_double(data, count); break;
        default: result.status = LV_BAD_TYPE; break;
        }
        return result;
    }

    CLabelVariable Write_data(DataType type, CLabelVariable label, QString address)
    {
        Q_UNUSED(type)
        Q_UNUSED(address)
        label.timestamp = QDateTime::currentDateTime();
        label.status = LV_OK;
        return label;
    }

    Link cmd;
    int stationNo = 0;
    QString serialPortName;
    int serialBaud = 0;
    int serialStopBits = 0;
    int serialDataBits = 0;
    QString serialParity;
    QString ethAddress;
    int ethPort = 0;

private:
    // Bytes a read fetches. A bool read fetches whole words up to the last
    // bit asked for, counted from the address's bit number.
    static qint64 fetchLength(DataType type, int count, const QString &address)
    {
        const qint64 bytes = getBytelen(type, count);
        if (type != DT_BOOL)
            return bytes;
        const qint64 lastBit = qint64(getbit(address)) + count;
        return qMax(bytes, 2 * ((lastBit + 15) / 16));
    }

    // "v1.0.2 2023-12-18 11:14:05": the version and the time the plug-in was
    // compiled, from the compiler's date ("Dec 18 2023"; a day below 10 comes
    // padded with a blank, hence one day digit must parse) and time texts.
    static QString buildStamp()
    {
        static const QDate date = QLocale(QLocale::English).toDate(
            QString::fromLatin1(Driver::buildDate).replace(QStringLiteral("  "), QStringLiteral(" ")),
            QStringLiteral("MMM d yyyy"));
        const QTime time = QTime::fromString(QString::fromLatin1(Driver::buildTime), QStringLiteral("hh:mm:ss"));
        return QString::fromLatin1(Driver::stampPattern)
            .arg(date.toString(QStringLiteral("yyyy-MM-dd")), time.toString(QStringLiteral("hh:mm:ss")));
    }
};

#endif // DRIVERFRAME_H
