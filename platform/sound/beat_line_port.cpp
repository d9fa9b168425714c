/*
 * Answers status register reads from the beat latch and hands every other address to the wrapped
 * lamp port. A BeatWatch opens a latch wait and pushes its value for as long as it lives; read()
 * returns the newest value pushed when the latch yields a beat. Beats come in through beat() on
 * the source's thread and touch only the latch.
 */
#include "platform/sound/beat_line_port.h"

#include <algorithm>

BeatSource::~BeatSource() = default;

class BeatLinePort::BeatWatch final : public StatusWatch {
public:
    BeatWatch(BeatLinePort& owner, std::uint8_t watched) : port(owner), value(watched)
    {
        port.watchedValues.push_back(value);
        port.latch.beginWait();
    }
    ~BeatWatch() override
    {
        port.latch.endWait();
        // Innermost first, as the waits nest; any entry of the same value would do.
        auto& values = port.watchedValues;
        // base() points one past the element found, hence the - 1: in {1, 0, 1}, looking for 1
        // erases index 2. The constructor's push guarantees a match.
        values.erase(std::find(values.rbegin(), values.rend(), value).base() - 1);
    }
    BeatWatch(const BeatWatch&) = delete;
    BeatWatch& operator=(const BeatWatch&) = delete;

    int descriptor() const override { return port.latch.wakeDescriptor(); }

private:
    BeatLinePort& port;
    std::uint8_t value;
};

BeatLinePort::BeatLinePort(std::unique_ptr<LampPort> lampPort) : inner(std::move(lampPort)) {}

std::uint8_t BeatLinePort::read(std::uint16_t address)
{
    if (address != statusRegisterAddress) return inner->read(address);
    if (watchedValues.empty()) return 0;
    const std::uint8_t value = watchedValues.back();
    if (latch.take()) return value;
    // Not the value between beats, even when the value watched for is 0.
    return value == 0 ? 0xFF : 0;
}

std::unique_ptr<StatusWatch> BeatLinePort::watchStatus(std::uint16_t address, std::uint8_t value)
{
    if (address != statusRegisterAddress) return inner->watchStatus(address, value);
    return std::make_unique<BeatWatch>(*this, value);
}

void BeatLinePort::close()
{
    // Stopped first, so no beat comes while the lamp port closes.
    if (source) source->stop();
    inner->close();
}

std::string BeatLinePort::describe() const
{
    return inner->describe() + "; Line signal: beats from " +
           (source ? source->describe() : std::string("no sound input"));
}
