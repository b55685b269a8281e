// What the address-server connection hands to one print thread.
#pragma once

#include <string>

struct PrintJob {
    // TCP port of the job's data channel (1..65535).
    int m_nPort = 0;
    // Dotted IPv4 address of the server, as last resolved.
    std::string m_strServerIp;
    // Channel token, UTF-8.
    std::string m_strToken;
};
