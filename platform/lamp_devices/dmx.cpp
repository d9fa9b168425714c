/*
 * Turns each lamp byte into a DMX frame and passes it to the sender, which holds the connection,
 * while the universe and first slot stay fixed from construction. A failed connect gets a hint for
 * the user unless the sender supplied its own. The status read succeeds without asking the sender,
 * so a lost connection shows up only in a connect or a send.
 */
#include "platform/lamp_devices/dmx.h"

#include <cassert>
#include <utility>

DmxSender::~DmxSender() = default;

std::vector<std::uint8_t> dmxFrameFor(std::uint8_t lampByte, unsigned firstSlot)
{
    assert(firstSlot >= 1 && firstSlot <= lastFirstSlot);
    // The frame ends at the last lamp slot: firstSlot 10 gives 17 slots, and lamp byte 0x05 then
    // sets indexes 9 and 11, which are DMX slots 10 and 12.
    std::vector<std::uint8_t> slots(firstSlot - 1 + lampChannelCount, 0);
    for (unsigned channel = 1; channel <= lampChannelCount; ++channel) {
        if (lampByte & (1u << (channel - 1))) slots[firstSlot - 1 + channel - 1] = dmxSlotOn;
    }
    return slots;
}

DmxLampDevice::DmxLampDevice(std::unique_ptr<DmxSender> frameSender, unsigned universeId,
                             unsigned first)
    : sender(std::move(frameSender)), universe(universeId), firstSlot(first)
{
    assert(firstSlot >= 1 && firstSlot <= lastFirstSlot);
}

DmxLampDevice::~DmxLampDevice() { close(); }

std::string DmxLampDevice::describe() const
{
    return "ola universe " + std::to_string(universe) + ", slots " + std::to_string(firstSlot) +
           "-" + std::to_string(firstSlot + lampChannelCount - 1) + " (" + sender->describe() +
           ")";
}

std::string DmxLampDevice::hangFix() const
{
    return "olad takes the connection but does not answer: restart olad";
}

Outcome DmxLampDevice::open(Duration)
{
    Outcome outcome = sender->connect();
    if (!outcome.ok() && outcome.fix.empty()) {
        outcome.fix = "start olad and patch universe " + std::to_string(universe) +
                      " to an output (see the README), or choose another --lamps";
    }
    return outcome;
}

Outcome DmxLampDevice::writeData(std::uint8_t value)
{
    return sender->send(universe, dmxFrameFor(value, firstSlot));
}

Outcome DmxLampDevice::readStatus(std::uint8_t& status)
{
    status = 0;
    return Outcome::success();
}

void DmxLampDevice::close() { sender->disconnect(); }
