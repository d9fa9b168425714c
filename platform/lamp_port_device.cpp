/*
 * Moves one lamp device between connected, lost and closed. A failed write or read closes the
 * device and marks it lost; writes are then only remembered and reads give 0, until service()
 * reopens it and sends the last byte. No lock is taken here, so calls must not overlap.
 */
#include "platform/lamp_port_device.h"

#include <utility>

LampDevice::~LampDevice() = default;

// lastAttempt calls the clock member, so clock must stay declared before it.
DeviceLampPort::DeviceLampPort(std::unique_ptr<LampDevice> openDevice, Clock deviceClock,
                               Report reportLine)
    : device(std::move(openDevice)), clock(std::move(deviceClock)), report(std::move(reportLine)),
      lastAttempt(clock())
{
}

void DeviceLampPort::write(std::uint16_t address, std::uint8_t value)
{
    if (address != dataRegisterAddress) {
        refuse("a write to", address);
        return;
    }
    currentByte = value;
    // While the device is lost the byte waits for the next retry.
    if (state != State::Connected) return;
    const DeviceOutcome outcome = device->writeData(value);
    if (!outcome.ok()) lose(outcome);
}

std::uint8_t DeviceLampPort::read(std::uint16_t address)
{
    if (address != statusRegisterAddress) {
        refuse("a read from", address);
        return 0;
    }
    // A lost device gives no Line signal.
    if (state != State::Connected) return 0;
    std::uint8_t status = 0;
    const DeviceOutcome outcome = device->readStatus(status);
    if (outcome.ok()) return status;
    lose(outcome);
    return 0;
}

void DeviceLampPort::close()
{
    if (state == State::Connected) device->close();
    // Final: service() retries only a lost device, so nothing reopens it after this.
    state = State::Closed;
}

std::optional<Instant> DeviceLampPort::serviceDue() const
{
    if (state != State::Lost) return std::nullopt;
    // lose() leaves lastAttempt alone: a device lost 5 s after the last attempt is due at once,
    // one lost after 0.3 s waits another 0.7 s.
    return lastAttempt + retryInterval;
}

void DeviceLampPort::service()
{
    if (state != State::Lost) return;
    const Instant now = clock();
    if (now < lastAttempt + retryInterval) return;
    lastAttempt = now;
    // A failed retry says nothing: the loss was reported once.
    if (!device->open(retryBusyWait).ok()) return;
    state = State::Connected;
    report("lamps: " + device->describe() + " is back");
    // Empty until the first write, so a reopened device is not sent a byte nobody asked for.
    if (!currentByte) return;
    const DeviceOutcome outcome = device->writeData(*currentByte);
    if (!outcome.ok()) lose(outcome);
}

void DeviceLampPort::lose(const DeviceOutcome& fault)
{
    device->close();
    state = State::Lost;
    report("lamps: lost " + device->describe() + ": " + fault.problem +
           "; the panel goes on and the lamps are retried once a second");
}

void DeviceLampPort::refuse(const char* what, std::uint16_t address)
{
    // One flag serves reads and writes, so only the first refusal is reported.
    if (refusalReported) return;
    refusalReported = true;
    report("lamps: refused " + std::string(what) + " I/O address " + std::to_string(address) +
           ": the lamps answer only at " + std::to_string(dataRegisterAddress) + " and " +
           std::to_string(statusRegisterAddress));
}
