/*
 * Sends DMX frames to a running olad through a streaming client. The client pointer doubles as the
 * connection state: connecting fills it, a failed setup or send empties it, and from then on sends
 * fail at once until the next successful connect.
 */
#include "platform/lamp_devices/ola.h"

#include <ola/Constants.h>
#include <ola/DmxBuffer.h>
#include <ola/client/StreamingClient.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

namespace {

class OlaSender final : public DmxSender {
public:
    // Ignoring the signal applies to the whole process and outlasts this object.
    OlaSender()
    {
        // A write to an olad that has gone away raises SIGPIPE; the failed send says so.
        std::signal(SIGPIPE, SIG_IGN);
    }

    Outcome connect() override
    {
        disconnect();
        ola::client::StreamingClient::Options options;
        options.auto_start = false; // never spawn a daemon behind the user's back
        options.server_port = ola::OLA_DEFAULT_PORT;
        client = std::make_unique<ola::client::StreamingClient>(options);
        // Setup returns only true or false, so errno is cleared first; otherwise a value left by
        // an earlier call could be reported as the reason.
        errno = 0;
        if (client->Setup()) return Outcome::success();
        // Saved before the reset, because destroying the client may change errno.
        const int error = errno;
        client.reset();
        std::string problem = "cannot reach " + describe();
        if (error != 0) problem += std::string(": ") + std::strerror(error);
        return Outcome::failure(problem);
    }

    Outcome send(unsigned universe, std::span<const std::uint8_t> slots) override
    {
        if (!client) return Outcome::failure("not connected to " + describe());
        const ola::DmxBuffer frame(slots.data(), static_cast<unsigned>(slots.size()));
        if (client->SendDmx(universe, frame)) return Outcome::success();
        client.reset();
        return Outcome::failure(describe() + " closed the connection");
    }

    void disconnect() override { client.reset(); }

    std::string describe() const override
    {
        return "olad on 127.0.0.1:" + std::to_string(ola::OLA_DEFAULT_PORT);
    }

private:
    std::unique_ptr<ola::client::StreamingClient> client;
};

} // namespace

std::unique_ptr<DmxSender> makeOlaSender() { return std::make_unique<OlaSender>(); }
