#pragma once
// The parallel port by direct port I/O at the controller's two addresses: ioperm for 888 and
// 889, then outb to the data register and inb from the status register. Linux allows ioperm
// only to root (CAP_SYS_RAWIO), and a kernel in lockdown refuses it even to root.

#include "platform/lamp_devices/device_port.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

// The seam under the ioport backend: ioperm, outb, inb, and the kernel's lockdown state.
class PortIoSeam {
public:
    virtual ~PortIoSeam();
    // ioperm(2) for `count` addresses from `first`: 0, or -errno.
    virtual int permit(std::uint16_t first, unsigned count, bool allow) = 0;
    // The kernel's lockdown mode ("none", "integrity", "confidentiality"), or empty when the
    // kernel does not say (no securityfs, no lockdown support).
    virtual std::string lockdownMode() = 0;
    virtual void out(std::uint16_t address, std::uint8_t value) = 0;
    virtual std::uint8_t in(std::uint16_t address) = 0;
};

PortIoSeam& linuxPortIo();

// The mode in brackets of /sys/kernel/security/lockdown ("none [integrity] confidentiality"),
// or empty.
std::string activeLockdownMode(std::string_view lockdownFile);

// Knows the two addresses and no others: there is no way to make it touch a third.
class IoportLampDevice final : public LampDevice {
public:
    explicit IoportLampDevice(PortIoSeam& seam) : system(seam) {}
    ~IoportLampDevice() override;
    IoportLampDevice(const IoportLampDevice&) = delete;
    IoportLampDevice& operator=(const IoportLampDevice&) = delete;

    Outcome open(Duration busyWait) override;
    Outcome writeData(std::uint8_t value) override;
    Outcome readStatus(std::uint8_t& status) override;
    void close() override;
    // outb 0 to the data register, while port I/O is permitted.
    void crashLampsOff() noexcept override;
    std::string describe() const override;

private:
    PortIoSeam& system;
    std::atomic<bool> permitted{false}; // also read by a crash signal's handler
};
