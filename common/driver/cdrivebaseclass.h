#ifndef CDRIVEBASECLASS_H
#define CDRIVEBASECLASS_H

#include <QString>
#include <QtPlugin>

#include "CLabelVariable"

enum EDebugCmdType : int {
    DEBUG_START = 0,
    DEBUG_STOP = 1,
    DEBUG_VERSION = 2,
    DEBUG_DRIVE_NAME = 3
};

// What the HMI host sees of a driver. The host is compiled against this
// declaration: the eleven operations, their order and their signatures are
// fixed. There is deliberately no destructor: the host destroys a driver
// through its QObject side.
// NOLINTNEXTLINE(cppcoreguidelines-virtual-class-destructor): a destructor would change the host's vtable
class CDriveBaseClass
{
public:
    virtual QString getDriveName() = 0;
    virtual QString getversion_number() = 0;
    virtual QString DebugCmd(EDebugCmdType command) = 0;
    virtual int ConnectDrive(QString connection) = 0;
    virtual int SetConnectPar(QString stationText) = 0;
    virtual int DisConnectDrive() = 0;
    virtual CLabelVariable ReadVariable(QString address, DataType type) = 0;
    virtual CLabelVariable ReadVariable(QString address, DataType type, int count) = 0;
    virtual CLabelVariable WriteVariable(QString address, DataType type, CLabelVariable label) = 0;
    virtual CLabelVariable WriteVariable(QString address, DataType type, CLabelVariable label, int count) = 0;
    virtual int DestroyFree() = 0;
};

// Lets qobject_cast<CDriveBaseClass *> and QObject::qt_metacast("CDriveBaseClass")
// find the interface of a driver object.
Q_DECLARE_INTERFACE(CDriveBaseClass, "CDriveBaseClass")

// The one symbol a plug-in exports.
extern "C" __attribute__((visibility("default"))) CDriveBaseClass *getSharedLibrary();

#endif // CDRIVEBASECLASS_H
