#pragma once
// The parallel port through the Linux ppdev driver (/dev/parportN): stat, open, PPEXCL,
// PPCLAIM at start; PPWDATA for each lamp byte; PPRSTATUS for each status read; PPRELEASE and
// close at the end. PPEXCL keeps other drivers off the port while the controller runs. Only a
// ppdev node is ever opened: opening some other devices does something by itself (a watchdog
// arms, a tape rewinds).

#include "platform/lamp_devices/device_port.h"
#include "platform/lamp_devices/ppdev_seam.h"

#include <atomic>
#include <functional>
#include <string>

class PpdevLampDevice final : public LampDevice {
public:
    PpdevLampDevice(PpdevSeam& seam, std::string devicePath);
    ~PpdevLampDevice() override;
    PpdevLampDevice(const PpdevLampDevice&) = delete;
    PpdevLampDevice& operator=(const PpdevLampDevice&) = delete;

    Outcome open(Duration busyWait) override;
    Outcome writeData(std::uint8_t value) override;
    Outcome readStatus(std::uint8_t& status) override;
    void close() override;
    // PPWDATA 0 on the open node.
    void crashLampsOff() noexcept override;
    std::string describe() const override { return "ppdev " + shownPath; }
    std::string hangFix() const override;
    // The node itself: ppdev makes it readable when the port's IRQ fires (the Ack line), on
    // ports whose driver was given an IRQ; elsewhere it never is.
    int interruptDescriptor() const override;
    Outcome clearInterrupts() override;

private:
    Outcome openFailure(int error) const;
    Outcome claimFailure(int error, Duration busyWait) const;
    Outcome notPpdev(const std::string& what) const;
    // Closes the descriptor of an open that went wrong and says why.
    Outcome abandon(Outcome why);

    PpdevSeam& system;
    std::string path;
    std::string shownPath; // the path as messages show it
    std::atomic<int> fd{-1}; // also read by a crash signal's handler
    int irq = -1; // of the open port
};

// Runs `call`, a system call that may block, and cuts it short after `limit`: a timer signals
// this thread, whose call then fails with EINTR. The signal repeats until `call` returns, so
// one that lands before the call has started to wait is followed by another.
int callWithin(Duration limit, const std::function<int()>& call);
