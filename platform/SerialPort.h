// Serial line settings of an open serial device, in the Windows codes the
// configuration holds: parity 0 none, 1 odd, 2 even, 3 mark, 4 space; stop
// bits 0 one, 1 one and a half (five data bits only), 2 two.
#pragma once

#include <cstdint>

namespace platform {

enum SerialParity : uint8_t {
    kNoParity = 0,
    kOddParity = 1,
    kEvenParity = 2,
    kMarkParity = 3,
    kSpaceParity = 4,
};

enum SerialStopBits : uint8_t {
    kOneStopBit = 0,
    kOne5StopBits = 1,
    kTwoStopBits = 2,
};

struct SerialSettings {
    uint32_t m_nRate = 9600;
    uint8_t m_byByteSize = 8;
    uint8_t m_byParity = kNoParity;
    uint8_t m_byStopBits = kOneStopBit;

    bool operator==(const SerialSettings&) const = default;
};

// The line's current settings; false when fd is not a serial device.
bool ReadSerialSettings(int fd, SerialSettings& settings);

// Puts the line into raw mode (no translation of the bytes either way,
// receiver on, modem lines ignored) with the given rate, data bits, parity
// and stop bits, then reads them back. False when a value has no meaning
// (5 to 8 data bits, one and a half stop bits only with 5, two only with 6
// to 8), the device refuses them, or what it keeps differs.
bool ApplySerialSettings(int fd, const SerialSettings& settings);

// The data bits, parity and stop bits as termios control flags (CSIZE,
// PARENB, PARODD, CMSPAR, CSTOPB; mark and space parity through CMSPAR), and
// back; the rate is left alone.
uint32_t SerialLineFlags(const SerialSettings& settings);
void DecodeSerialLineFlags(uint32_t flags, SerialSettings& settings);

// The rate as the kernel's extended interface holds it (any rate, not only
// the standard ones); false on failure. Kept apart because its headers and
// <termios.h> cannot meet in one file.
bool GetSerialRate(int fd, uint32_t& rate);
bool SetSerialRate(int fd, uint32_t rate);

}  // namespace platform
