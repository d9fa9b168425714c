#pragma once
// The parallel port by direct port I/O at the controller's two addresses: ioperm for 888 and
// 889, then outb to the data register and inb from the status register. Linux allows ioperm
// only to root (CAP_SYS_RAWIO), and a kernel in lockdown refuses it even to root.

#include "platform/lamp_port_device.h"

#include <cstdint>

// The seam under the ioport backend: ioperm, outb, inb.
class PortIoSeam {
public:
    virtual ~PortIoSeam();
    // ioperm(2) for `count` addresses from `first`: 0, or -errno.
    virtual int permit(std::uint16_t first, unsigned count, bool allow) = 0;
    virtual void out(std::uint16_t address, std::uint8_t value) = 0;
    virtual std::uint8_t in(std::uint16_t address) = 0;
};

PortIoSeam& linuxPortIo();

// Knows the two addresses and no others: there is no way to make it touch a third.
class IoportLampDevice final : public LampDevice {
public:
    explicit IoportLampDevice(PortIoSeam& seam) : system(seam) {}
    ~IoportLampDevice() override;
    IoportLampDevice(const IoportLampDevice&) = delete;
    IoportLampDevice& operator=(const IoportLampDevice&) = delete;

    DeviceOutcome open(Duration busyWait) override;
    DeviceOutcome writeData(std::uint8_t value) override;
    DeviceOutcome readStatus(std::uint8_t& status) override;
    void close() override;
    std::string describe() const override;

private:
    PortIoSeam& system;
    bool permitted = false;
};
