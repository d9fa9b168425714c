#pragma once
// The lamps as DMX512 slots: every lamp byte becomes one frame on a universe, channel n at
// slot firstSlot + n - 1, 255 for on and 0 for off. DMX has no status register: it reads 0,
// which is no Line signal. The frames go out through a DmxSender (OLA's streaming client in
// the program, a fake in the tests).

#include "platform/lamp_devices/device_port.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

inline constexpr unsigned dmxSlotCount = 512;
inline constexpr unsigned lampChannelCount = 8;
// The highest first slot that still fits the eight lamp channels into a universe.
inline constexpr unsigned lastFirstSlot = dmxSlotCount - lampChannelCount + 1;
inline constexpr std::uint8_t dmxSlotOn = 255;

class DmxSender {
public:
    virtual ~DmxSender();
    // Connects to whatever carries the frames. Called at start and for every retry.
    virtual Outcome connect() = 0;
    // One frame; slots[0] is DMX slot 1. Fails when the connection is gone.
    virtual Outcome send(unsigned universe, std::span<const std::uint8_t> slots) = 0;
    virtual void disconnect() = 0;
    // Where the frames go, e.g. "olad on 127.0.0.1:9010".
    virtual std::string describe() const = 0;
};

// The frame for one lamp byte: slots 1 to firstSlot + 7, those before firstSlot 0.
std::vector<std::uint8_t> dmxFrameFor(std::uint8_t lampByte, unsigned firstSlot);

class DmxLampDevice final : public LampDevice {
public:
    // `firstSlot` is 1 to lastFirstSlot.
    DmxLampDevice(std::unique_ptr<DmxSender> sender, unsigned universe, unsigned firstSlot);
    ~DmxLampDevice() override;

    Outcome open(Duration busyWait) override;
    Outcome writeData(std::uint8_t value) override;
    Outcome readStatus(std::uint8_t& status) override;
    void close() override;
    std::string describe() const override;
    std::string hangFix() const override;
    // A frame for the byte that stands once the writes of one moment are done.
    std::chrono::microseconds settleTime() const override { return std::chrono::milliseconds(1); }

private:
    std::unique_ptr<DmxSender> sender;
    unsigned universe;
    unsigned firstSlot;
};
