#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

namespace zevasim {

enum class Protocol { K, Ccm2 };

// The PLC memory as raw bytes, two per 16-bit word, in the order the PLC
// sends them. The K PLC keys words by (area code, word number); the CCM2 PLC
// has one flat space of 65536 words and always uses area 0. Word numbers
// wrap at 65536.
//
// Words nobody wrote hold their own word number modulo 10000 as two BCD
// digit pairs, low pair first, so that a master decoding 16-bit integers
// reads back the word number (word 1024 holds 24 10 and reads 1024).
class MemoryImage
{
public:
    static quint8 defaultByte(int word, int half);

    quint8 byteAt(int area, int word, int byteOffset) const;
    void setByte(int area, int word, int byteOffset, quint8 value);

    // byteCount bytes from the first byte of `word` on, across word boundaries.
    QByteArray read(int area, int word, int byteCount) const;
    void write(int area, int word, const QByteArray &bytes);

private:
    static quint32 key(int area, int word, int byteOffset);
    QHash<quint32, quint8> m_written;
};

// Address texts of the memory file, in the syntax the drivers accept: area
// letters (I Q M SP T C S R, or any other single letter for the plain word
// space), an octal word number and, for bool values only, ".bit".
struct Address
{
    int area = 0;  // K area code; 0 for the plain word space (always 0 for CCM2)
    int word = 0;
    int bit = 0;
    bool hasBit = false;
};
bool parseAddress(const QString &text, Protocol protocol, Address *address, QString *error);

// The raw byte that the drivers' per-byte BCD conversion
// (((b >> 4) & 15) * 10 + (b & 15)) turns into `value`; values 0 to 99 give
// plain BCD. Only 0..165 can be produced; returns -1 for anything else.
int rawForConverted(int value);
int converted(quint8 raw);

// Raw memory bytes for one typed value (not bool, which is bitwise and needs
// the bytes around it: see loadMemoryText). Returns false with a message when
// the driver could not read the value back.
bool encodeValue(const QString &type, const QString &text, QByteArray *raw, QString *error);

// Applies a memory file's text to `memory`. Lines are
//   ADDRESS = TYPE VALUE[, VALUE...]
//   ADDRESS = raw HEXBYTES
// with '#' starting a comment. On failure `error` reads "line N: ...".
bool loadMemoryText(const QString &text, Protocol protocol, MemoryImage *memory, QString *error);
bool loadMemoryFile(const QString &path, Protocol protocol, MemoryImage *memory, QString *error);

} // namespace zevasim
