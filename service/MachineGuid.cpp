#include "service/MachineGuid.h"

#include <cstdio>
#include <cstring>

#include <systemd/sd-id128.h>

namespace {

// Our own application id: keeps the machine id itself off the network and
// gives this application an identifier no other one shares.
constexpr sd_id128_t kAppId = SD_ID128_MAKE(19, f9, a9, ee, cb, f0, 4f, fa, ba, 46, cd, 17, ee, 09, cb, d1);

int AppSpecificMachineId(unsigned char id[16]) {
    sd_id128_t out;
    const int rc = sd_id128_get_machine_app_specific(kAppId, &out);
    if (rc < 0) return rc;
    std::memcpy(id, out.bytes, 16);
    return 0;
}

}  // namespace

int GetMachineGuid(std::wstring& strId) { return GetMachineGuid(strId, AppSpecificMachineId); }

int GetMachineGuid(std::wstring& strId, MachineIdSource source) {
    unsigned char b[16];
    if (source(b) < 0) return -1;
    char text[37];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                  b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    strId.assign(text, text + 36);
    return 0;
}
