// The computer's identifier as the service announces it: an id derived for
// this application from the machine id, never the machine id itself.
#pragma once

#include <string>

// Fills id with the 16 bytes of the identifier; 0 or a negative errno.
using MachineIdSource = int (*)(unsigned char id[16]);

// 0 with strId set to a lower-case GUID (8-4-4-4-12); -1 when the machine id
// cannot be read, strId then left as it was.
int GetMachineGuid(std::wstring& strId);
int GetMachineGuid(std::wstring& strId, MachineIdSource source);
