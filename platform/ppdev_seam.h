#pragma once
// The seam under the ppdev backend: open, the five ppdev ioctls it uses, close. The real one
// calls Linux; the unit tests put a fake device behind it.

#include "platform/host.h"

#include <cstdint>
#include <string>

enum class PpdevIoctl {
    Exclusive,  // PPEXCL: register as the port's only user (before the first claim)
    Claim,      // PPCLAIM: take the port; blocks while another driver has it
    Release,    // PPRELEASE
    WriteData,  // PPWDATA: the byte to the data register
    ReadStatus, // PPRSTATUS: the raw status register
};

class PpdevSeam {
public:
    virtual ~PpdevSeam();
    // open(2) for reading and writing: the descriptor, or -errno.
    virtual int open(const std::string& path) = 0;
    // One ioctl on `fd`: 0, or -errno. `byte` is what PPWDATA writes and where PPRSTATUS puts
    // the register; the other requests leave it alone. A `waitLimit` above zero bounds a call
    // that can block (PPCLAIM): past it the call is cut short with -EINTR.
    virtual int ioctl(int fd, PpdevIoctl request, std::uint8_t& byte, Duration waitLimit) = 0;
    virtual void close(int fd) = 0;
};

// The seam over the real system calls.
PpdevSeam& linuxPpdev();
