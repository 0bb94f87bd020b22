#ifndef STANDIN_H
#define STANDIN_H

// The script of the stand-in link (standin_cmdlink.cpp): what it answers,
// and what the code under test did with it. One script for the process;
// every fuzz input starts with reset().

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>

namespace standin {

struct Frame
{
    QByteArray bytes;
    bool viaSendData = false; // false: Only_send, no answer awaited
    int expectedLength = 0;   // what SendData was told to wait for
};

struct EthCall
{
    QString address;
    int port = 0;
};

struct SerialCall
{
    QString name;
    int baud = 0;
    int dataBits = 0;
    int stopBits = 0;
    QString parity;
};

struct Script
{
    // Answers to the SendData calls, in order. An empty answer, or none
    // left, means that nothing arrived before the limit.
    QList<QByteArray> answers;
    // When set, answers every SendData call instead of the list.
    std::function<QByteArray(const QByteArray &frame)> responder;
    QList<Frame> sent;

    // Every EthConnectDrive call, and those that passed the link's own
    // checks and would have dialled.
    QList<EthCall> ethCalls;
    QList<EthCall> dialled;
    int dialResult = 0; // 0 connected, -3 not connected in time
    QList<SerialCall> serialCalls;
    int serialResult = 0; // 0 opened, -1 open failed

    // The message log of the current input.
    QStringList warnings;
    QStringList debugs;
};

Script &script();
// Empties the script and routes the Qt message log into it (nothing is
// printed: the transactions warn on every refused answer).
void reset();

} // namespace standin

#endif // STANDIN_H
