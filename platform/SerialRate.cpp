// The extended termios interface, for rates that have no B constant.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cstdint>

#include "platform/SerialPort.h"

namespace platform {

bool GetSerialRate(int fd, uint32_t& rate) {
    struct termios2 t {};
    if (::ioctl(fd, TCGETS2, &t) != 0)
        return false;
    rate = t.c_ospeed;
    return true;
}

bool SetSerialRate(int fd, uint32_t rate) {
    struct termios2 t {};
    if (::ioctl(fd, TCGETS2, &t) != 0)
        return false;
    t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    t.c_ospeed = rate;
    t.c_ispeed = rate;
    return ::ioctl(fd, TCSETS2, &t) == 0;
}

}  // namespace platform
