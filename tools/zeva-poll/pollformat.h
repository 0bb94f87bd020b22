#ifndef POLLFORMAT_H
#define POLLFORMAT_H

#include <QDateTime>
#include <QString>
#include <QStringList>

#include "CLabelVariable"

// How zeva-poll shows what a read returned.
namespace ZevaPoll {

// LV_OK, LV_NO_REPLY, ...; "LV_?" for a code that has no name.
QString statusName(int status);
// What a status means, in a few words.
QString statusMeaning(int status);

// The elements of a record's value as texts (bool as 1/0, numbers in
// decimal, float and double in the shortest form that reads back exactly).
// Empty when the value holds no list of the record's data type.
QStringList valueTexts(const CLabelVariable &record);

// The time a row shows: the record's timestamp, or `fallback` (when the read
// returned) for a failed read, which carries none.
QDateTime rowTime(const CLabelVariable &record, const QDateTime &fallback);

// Table rows; `addressWidth` is the widest address text of the run (the
// column is at least as wide as its title).
QString tableHeader(int addressWidth);
QString tableRow(const CLabelVariable &record, const QDateTime &time, int addressWidth);

// One line of JSON for one read of poll number `poll`.
QString jsonLine(const CLabelVariable &record, const QDateTime &time, int poll);

struct Statistics {
    int polls = 0;
    int reads = 0;
    int ok = 0;
    int failed = 0;
    bool interrupted = false;
    void add(const CLabelVariable &record)
    {
        ++reads;
        if (record.status == LV_OK)
            ++ok;
        else
            ++failed;
    }
};
QString statisticsLine(const Statistics &s);

} // namespace ZevaPoll

#endif // POLLFORMAT_H
