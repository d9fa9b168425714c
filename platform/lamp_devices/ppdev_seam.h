#pragma once
// The seam under the ppdev backend: stat, open, the six ppdev ioctls it uses, close. The real
// one calls Linux; the unit tests put a fake device behind it.

#include "platform/host.h"

#include <cstdint>
#include <string>

enum class PpdevIoctl {
    Exclusive,  // PPEXCL: register as the port's only user (before the first claim)
    Claim,      // PPCLAIM: take the port; blocks while another driver has it
    Release,    // PPRELEASE
    WriteData,  // PPWDATA: the byte to the data register
    ReadStatus, // PPRSTATUS: the raw status register
    ClearInterrupts, // PPCLRIRQ: resets the count of interrupts that makes the node readable
};

// The ppdev driver's character devices, /dev/parportN, have this major number.
inline constexpr unsigned ppdevMajor = 99;

// What a path names, as stat(2) says.
struct DeviceNode {
    enum class Kind { CharacterDevice, BlockDevice, RegularFile, Directory, Other };
    Kind kind = Kind::Other;
    unsigned major = 0; // of a device
};

class PpdevSeam {
public:
    virtual ~PpdevSeam();
    // stat(2), through symbolic links: 0, or -errno.
    virtual int inspect(const std::string& path, DeviceNode& node) = 0;
    // open(2) for reading and writing, without waiting (for a serial line's carrier, say) and
    // without becoming a controlling terminal: the descriptor, or -errno.
    virtual int open(const std::string& path) = 0;
    // One ioctl on `fd`: 0, or -errno. `byte` is what PPWDATA writes and where PPRSTATUS puts
    // the register; the other requests leave it alone. A `waitLimit` above zero bounds a call
    // that can block (PPCLAIM): past it the call is cut short with -EINTR.
    virtual int ioctl(int fd, PpdevIoctl request, std::uint8_t& byte, Duration waitLimit) = 0;
    virtual void close(int fd) = 0;
    // What poll(2) watches for the port's interrupts on `fd`: the node itself for the real
    // driver; -1 when there is nothing to watch.
    virtual int interruptDescriptor(int fd) { return fd; }
    // The IRQ the parport driver has for the port that `path` names, or -1 when it has none
    // (parport_pc takes one only when told, irq=7 say) or does not say.
    virtual int portIrq(const std::string& path) = 0;
};

// The seam over the real system calls.
PpdevSeam& linuxPpdev();
