/*
 * Drives the parallel port's data and status registers with x86 port instructions, behind a seam
 * that hides the system calls from the device logic. open asks the seam for access to both
 * registers and sets `permitted`; writeData and readStatus fail without touching the port until
 * then, and close hands the access back and clears the flag. The destructor calls close, which
 * still uses the seam, so the seam must outlive the device.
 */
#include "platform/lamp_port_ioport.h"

#include <cerrno>
#include <cstring>
#include <string>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
// Without this macro permit answers -ENOSYS, so open fails and the device never reaches the empty
// out and in.
#define GLOWMASTERIAN_PORT_IO 1
#endif

PortIoSeam::~PortIoSeam() = default;

namespace {

// The data register and the status register right after it.
constexpr unsigned registerCount = statusRegisterAddress - dataRegisterAddress + 1;

class LinuxPortIo final : public PortIoSeam {
public:
#ifdef GLOWMASTERIAN_PORT_IO
    int permit(std::uint16_t first, unsigned count, bool allow) override
    {
        // ioperm reports failure as -1 with the cause in errno; folding both into one int gives
        // open a cause to turn into text.
        return ioperm(first, count, allow ? 1 : 0) == 0 ? 0 : -errno;
    }
    // outb takes the value first and the port second, the reverse of the seam's order.
    void out(std::uint16_t address, std::uint8_t value) override { outb(value, address); }
    std::uint8_t in(std::uint16_t address) override { return inb(address); }
#else
    int permit(std::uint16_t, unsigned, bool) override { return -ENOSYS; }
    void out(std::uint16_t, std::uint8_t) override {}
    std::uint8_t in(std::uint16_t) override { return 0; }
#endif
};

} // namespace

PortIoSeam& linuxPortIo()
{
    static LinuxPortIo system;
    return system;
}

IoportLampDevice::~IoportLampDevice() { close(); }

std::string IoportLampDevice::describe() const
{
    return "ioport " + std::to_string(dataRegisterAddress) + " and " +
           std::to_string(statusRegisterAddress);
}

DeviceOutcome IoportLampDevice::open(Duration)
{
    if (permitted) return DeviceOutcome::success();
    // The kernel grants this to the calling thread, so a thread that is already running gains
    // nothing from it.
    const int result = system.permit(dataRegisterAddress, registerCount, true);
    if (result == 0) {
        permitted = true;
        return DeviceOutcome::success();
    }
    const std::string addresses =
        std::to_string(dataRegisterAddress) + " and " + std::to_string(statusRegisterAddress);
    if (result == -EPERM || result == -EACCES) {
        return DeviceOutcome::failure(
            "direct port I/O at " + addresses + " is not permitted: " + std::strerror(-result),
            "it needs root, and a kernel in lockdown refuses it even to root; use "
            "--lamps=ppdev instead");
    }
    return DeviceOutcome::failure("direct port I/O at " + addresses +
                                  " is not available: " + std::strerror(-result));
}

DeviceOutcome IoportLampDevice::writeData(std::uint8_t value)
{
    if (!permitted) return DeviceOutcome::failure("port I/O is not permitted");
    system.out(dataRegisterAddress, value);
    return DeviceOutcome::success();
}

DeviceOutcome IoportLampDevice::readStatus(std::uint8_t& status)
{
    if (!permitted) return DeviceOutcome::failure("port I/O is not permitted");
    status = system.in(statusRegisterAddress);
    return DeviceOutcome::success();
}

void IoportLampDevice::close()
{
    // Makes a second close, such as the destructor's after an explicit one, do nothing.
    if (!permitted) return;
    static_cast<void>(system.permit(dataRegisterAddress, registerCount, false));
    permitted = false;
}
