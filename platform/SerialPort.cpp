#include "platform/SerialPort.h"

#include <termios.h>

namespace platform {

namespace {

struct RateCode {
    uint32_t rate;
    speed_t code;
};

constexpr RateCode kRates[] = {
    {50, B50},       {75, B75},       {110, B110},       {134, B134},       {150, B150},
    {200, B200},     {300, B300},     {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},   {4800, B4800},   {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600}, {115200, B115200}, {230400, B230400},
};

bool RateCodeOf(uint32_t rate, speed_t& code) {
    for (const RateCode& r : kRates)
        if (r.rate == rate) {
            code = r.code;
            return true;
        }
    return false;
}

bool ValidSettings(const SerialSettings& s) {
    if (s.m_nRate == 0 || s.m_byByteSize < 5 || s.m_byByteSize > 8 || s.m_byParity > kSpaceParity)
        return false;
    if (s.m_byStopBits == kOne5StopBits)
        return s.m_byByteSize == 5;
    if (s.m_byStopBits == kTwoStopBits)
        return s.m_byByteSize != 5;
    return s.m_byStopBits == kOneStopBit;
}

}  // namespace

uint32_t SerialLineFlags(const SerialSettings& settings) {
    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    tcflag_t flags = settings.m_byByteSize >= 5 && settings.m_byByteSize <= 8 ? kSizes[settings.m_byByteSize - 5] : CS8;
    switch (settings.m_byParity) {
    case kOddParity: flags |= PARENB | PARODD; break;
    case kEvenParity: flags |= PARENB; break;
    case kMarkParity: flags |= PARENB | PARODD | CMSPAR; break;
    case kSpaceParity: flags |= PARENB | CMSPAR; break;
    default: break;
    }
    if (settings.m_byStopBits != kOneStopBit)
        flags |= CSTOPB;
    return flags;
}

void DecodeSerialLineFlags(uint32_t flags, SerialSettings& settings) {
    switch (flags & CSIZE) {
    case CS5: settings.m_byByteSize = 5; break;
    case CS6: settings.m_byByteSize = 6; break;
    case CS7: settings.m_byByteSize = 7; break;
    default: settings.m_byByteSize = 8; break;
    }
    if (!(flags & PARENB))
        settings.m_byParity = kNoParity;
    else if (flags & CMSPAR)
        settings.m_byParity = (flags & PARODD) ? kMarkParity : kSpaceParity;
    else
        settings.m_byParity = (flags & PARODD) ? kOddParity : kEvenParity;
    if (!(flags & CSTOPB))
        settings.m_byStopBits = kOneStopBit;
    else
        settings.m_byStopBits = settings.m_byByteSize == 5 ? kOne5StopBits : kTwoStopBits;
}

bool ReadSerialSettings(int fd, SerialSettings& settings) {
    termios t{};
    if (::tcgetattr(fd, &t) != 0)
        return false;
    SerialSettings s;
    if (!GetSerialRate(fd, s.m_nRate))
        return false;
    DecodeSerialLineFlags(t.c_cflag, s);
    settings = s;
    return true;
}

bool ApplySerialSettings(int fd, const SerialSettings& settings) {
    if (!ValidSettings(settings))
        return false;
    termios t{};
    if (::tcgetattr(fd, &t) != 0)
        return false;
    // Raw: label data is binary, and a translated line end would corrupt it.
    ::cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
    t.c_cflag |= SerialLineFlags(settings);
    speed_t code = B0;
    const bool standard = RateCodeOf(settings.m_nRate, code);
    if (standard && (::cfsetispeed(&t, code) != 0 || ::cfsetospeed(&t, code) != 0))
        return false;
    if (::tcsetattr(fd, TCSANOW, &t) != 0)
        return false;
    if (!standard && !SetSerialRate(fd, settings.m_nRate))
        return false;
    // tcsetattr succeeds when any part was taken; only the read-back tells.
    SerialSettings kept;
    return ReadSerialSettings(fd, kept) && kept == settings;
}

}  // namespace platform
