#ifndef FUZZINPUT_H
#define FUZZINPUT_H

// Reading a fuzzer's input as fields, and writing seed inputs in the same
// layout. Numbers are little-endian; a read past the end gives zeros, so that
// every input, however short, is a complete case. A chunk is a 16-bit length
// followed by that many bytes (fewer when the input ends first).

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// A violated property: stop here, so that libFuzzer keeps the input. A macro,
// to print the condition's text and line.
// NOLINTNEXTLINE(cppcoreguidelines-macro-usage)
#define FUZZ_CHECK(condition)                                                                     \
    do {                                                                                          \
        if (!(condition)) {                                                                       \
            fprintf(stderr, "property violated: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
            abort();                                                                              \
        }                                                                                         \
    } while (0)

class FuzzInput
{
public:
    FuzzInput(const uint8_t *data, size_t size) : data(data), size(size) {}

    bool atEnd() const { return pos >= size; }
    size_t remaining() const { return size - pos; }

    // libFuzzer hands the input over as a pointer and a size.
    uint8_t u8() { return pos < size ? data[pos++] : 0; } // NOLINT(cppcoreguidelines-pro-bounds-pointer-arithmetic)
    uint16_t u16()
    {
        const uint16_t low = u8();
        return uint16_t(low | uint16_t(u8()) << 8);
    }
    uint32_t u32()
    {
        const uint32_t low = u16();
        return low | uint32_t(u16()) << 16;
    }
    int32_t i32()
    {
        const uint32_t bits = u32();
        int32_t value = 0;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    uint64_t u64()
    {
        const uint64_t low = u32();
        return low | uint64_t(u32()) << 32;
    }

    QByteArray bytes(size_t n)
    {
        n = n < remaining() ? n : remaining();
        // The input's bytes as chars, from the read position on.
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast,cppcoreguidelines-pro-bounds-pointer-arithmetic)
        QByteArray out(reinterpret_cast<const char *>(data + pos), int(n));
        pos += n;
        return out;
    }
    QByteArray chunk() { return bytes(u16()); }
    QByteArray rest() { return bytes(remaining()); }

private:
    const uint8_t *data;
    size_t size;
    size_t pos = 0;
};

class SeedWriter
{
public:
    SeedWriter &u8(uint8_t v)
    {
        out.append(char(v));
        return *this;
    }
    SeedWriter &u16(uint16_t v) { return u8(uint8_t(v)).u8(uint8_t(v >> 8)); }
    SeedWriter &u32(uint32_t v) { return u16(uint16_t(v)).u16(uint16_t(v >> 16)); }
    SeedWriter &i32(int32_t v)
    {
        uint32_t bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        return u32(bits);
    }
    SeedWriter &u64(uint64_t v) { return u32(uint32_t(v)).u32(uint32_t(v >> 32)); }
    SeedWriter &bytes(const QByteArray &b)
    {
        out.append(b);
        return *this;
    }
    SeedWriter &chunk(const QByteArray &b) { return u16(uint16_t(b.size())).bytes(b); }

    QByteArray out;
};

// With ZEVA_FUZZ_SEEDS=<dir> in the environment a target writes its seed
// inputs there instead of fuzzing; each target builds them from valid frames.
inline const char *seedDirectory()
{
    return std::getenv("ZEVA_FUZZ_SEEDS");
}

// With ZEVA_FUZZ_SEEDS set, the target writes its seed inputs there and
// exits instead of fuzzing.
inline int writeSeedsIfAsked(void (*writeSeeds)(const char *dir))
{
    if (const char *dir = seedDirectory()) {
        writeSeeds(dir);
        std::exit(0);
    }
    return 0;
}

// Reference helpers for the properties, written apart from the driver's own:
// byte i as 0..255 (0 outside), XOR of bytes [from, to), packed decimal.
inline int at(const QByteArray &b, int i)
{
    return i >= 0 && i < b.size() ? quint8(b.at(i)) : 0;
}

inline int xorRange(const QByteArray &b, int from, int to)
{
    int x = 0;
    for (int i = from; i < to; ++i)
        x ^= at(b, i);
    return x;
}

inline int bcd(int byte)
{
    return ((byte >> 4) & 0xF) * 10 + (byte & 0xF);
}

inline void writeSeed(const char *dir, const QString &name, const QByteArray &seed)
{
    QDir().mkpath(QString::fromLocal8Bit(dir));
    QFile file(QString::fromLocal8Bit(dir) + QLatin1Char('/') + name);
    if (!file.open(QIODevice::WriteOnly) || file.write(seed) != seed.size()) {
        fprintf(stderr, "cannot write seed %s\n", qPrintable(file.fileName()));
        exit(1);
    }
}

#endif // FUZZINPUT_H
