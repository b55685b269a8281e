// Port devices as files: the device names of parallel and serial ports, and
// exclusive opening and complete writing of a device node (parallel, serial
// or USB printer).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// The device node of a port name: "LPTn" is <dir>/lp(n-1) and "COMn" is
// <dir>/ttyS(n-1), n from 1 to 256, the prefix in any case; empty for any
// other name. <dir> is "/dev" unless SetDeviceDirectory changed it.
std::string PortDevicePath(const std::wstring& name);

// Where PortDevicePath looks (tests put stand-in devices there); an empty
// text restores "/dev".
void SetDeviceDirectory(const std::string& dir);

// Opens an existing file for reading and writing, never creating it, and
// takes it for this caller alone: a second open of the same file fails until
// the first is closed. Returns the descriptor, or -1 with errno set (EBUSY
// when another holds it).
int OpenDeviceFile(const std::string& path);

// Writes every byte, however many calls the device takes. False when the
// device fails or takes no byte for stallTimeoutMs (a printer that stopped),
// or once abort is set (nothing is written then, or no more), with errno set
// (ETIMEDOUT for the stall, ECANCELED for the abort); written says how many
// bytes went out either way.
bool WriteDeviceFile(int fd, const uint8_t* bytes, size_t count, int stallTimeoutMs, size_t* written = nullptr,
                     const std::atomic<bool>* abort = nullptr);

// Closes the device. With discard, what a serial line still holds to send
// is dropped first: its close would otherwise wait for the printer to take
// it (up to the line's closing wait, 30 s by default).
void CloseDeviceFile(int fd, bool discard = false);

}  // namespace platform
