#pragma once
// The parallel port through the Linux ppdev driver (/dev/parportN): open, PPEXCL, PPCLAIM at
// start; PPWDATA for each lamp byte; PPRSTATUS for each status read; PPRELEASE and close at
// the end. PPEXCL keeps other drivers off the port while the controller runs.

#include "platform/lamp_port_device.h"
#include "platform/ppdev_seam.h"

#include <functional>
#include <string>

class PpdevLampDevice final : public LampDevice {
public:
    PpdevLampDevice(PpdevSeam& seam, std::string devicePath);
    ~PpdevLampDevice() override;
    PpdevLampDevice(const PpdevLampDevice&) = delete;
    PpdevLampDevice& operator=(const PpdevLampDevice&) = delete;

    DeviceOutcome open(Duration busyWait) override;
    DeviceOutcome writeData(std::uint8_t value) override;
    DeviceOutcome readStatus(std::uint8_t& status) override;
    void close() override;
    std::string describe() const override { return "ppdev " + path; }

private:
    DeviceOutcome openFailure(int error) const;
    DeviceOutcome claimFailure(int error, Duration busyWait) const;

    PpdevSeam& system;
    std::string path;
    int fd = -1;
};

// Runs `call`, a system call that may block, and cuts it short after `limit`: a one-shot
// timer signals this thread, whose call then fails with EINTR. Returns what `call` returned.
int callWithin(Duration limit, const std::function<int()>& call);
