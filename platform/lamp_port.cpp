/*
 * Keeps the process-wide port pointer and the small defaults of the port classes. A null watch
 * sends the waiting caller back to reading the register itself, while a NeverSeen watch, with
 * descriptor -1, lets it sleep on. The tracing port owns another port and logs each write on its
 * way there.
 */
#include "platform/lamp_port.h"

#include "platform/trace.h"

#include <cassert>
#include <utility>

StatusWatch::~StatusWatch() = default;

LampPort::~LampPort() = default;

std::unique_ptr<StatusWatch> LampPort::watchStatus(std::uint16_t, std::uint8_t) { return nullptr; }

namespace {
LampPort* currentLampPort = nullptr;

class NeverSeen final : public StatusWatch {
public:
    int descriptor() const override { return -1; }
};
} // namespace

std::unique_ptr<StatusWatch> neverSeenWatch() { return std::make_unique<NeverSeen>(); }

std::unique_ptr<StatusWatch> NoneLampPort::watchStatus(std::uint16_t, std::uint8_t)
{
    return neverSeenWatch();
}

LampPort& lampPort()
{
    // setLampPort() must have run first; the pointer owns nothing, so the port has to outlive its
    // use here.
    assert(currentLampPort != nullptr);
    return *currentLampPort;
}

void setLampPort(LampPort* port) { currentLampPort = port; }

TracingLampPort::TracingLampPort(std::unique_ptr<LampPort> innerPort, Trace& traceFile,
                                 Clock traceClock)
    : inner(std::move(innerPort)), trace(traceFile), clock(std::move(traceClock))
{
}

void TracingLampPort::write(std::uint16_t address, std::uint8_t value)
{
    // Traced before the device sees it, so a write that hangs in the device still shows.
    trace.portWrite(clock(), address, value);
    inner->write(address, value);
}

std::string TracingLampPort::describe() const
{
    return inner->describe() + ", traced to " + trace.path();
}
