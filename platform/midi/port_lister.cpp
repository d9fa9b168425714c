#include "platform/midi/port_lister.h"

#include "platform/system/quiet_stderr.h"

#include <RtMidi.h>
#include <jack/jack.h>
#include <jack/midiport.h>

#include <atomic>

PortLister::~PortLister() = default;

namespace {

// RtMidi's own listing of ALSA's ports: a sequencer client that costs nothing between looks.
class AlsaPortLister final : public PortLister {
public:
    explicit AlsaPortLister(std::string name) : clientName(std::move(name)) {}

    Result<PortList> list() override
    {
        if (!inputs || !outputs) {
            try {
                // RtMidi writes a failure to standard error before it throws.
                const QuietStderr quiet;
                inputs = std::make_unique<RtMidiIn>(RtMidi::LINUX_ALSA, clientName);
                outputs = std::make_unique<RtMidiOut>(RtMidi::LINUX_ALSA, clientName);
            } catch (const RtMidiError& error) {
                inputs.reset();
                outputs.reset();
                return Outcome::failure("cannot open the ALSA sequencer (" + error.getMessage() + ")",
                                        "without /dev/snd/seq load its module (sudo modprobe snd-seq); "
                                        "looked for again every second");
            }
            inputs->setErrorCallback(ignore, nullptr);
            outputs->setErrorCallback(ignore, nullptr);
        }
        PortList ports;
        for (unsigned i = 0, count = inputs->getPortCount(); i < count; ++i)
            ports.sources.push_back(inputs->getPortName(i));
        for (unsigned i = 0, count = outputs->getPortCount(); i < count; ++i)
            ports.destinations.push_back(outputs->getPortName(i));
        return ports;
    }

private:
    // A port that went between the count and its name reads as an empty name: no harm.
    static void ignore(RtMidiError::Type, const std::string&, void*) {}

    std::string clientName;
    std::unique_ptr<RtMidiIn> inputs;
    std::unique_ptr<RtMidiOut> outputs;
};

// A JACK client that is never activated: it may ask for the ports, and no cycle wakes it.
class JackPortLister final : public PortLister {
public:
    explicit JackPortLister(std::string name) : clientName(std::move(name)) {}
    ~JackPortLister() override { closeClient(); }
    JackPortLister(const JackPortLister&) = delete;
    JackPortLister& operator=(const JackPortLister&) = delete;

    Result<PortList> list() override
    {
        if (client != nullptr && serverGone) serverEnded();
        if (client == nullptr) {
            jack_status_t status{};
            client = jack_client_open(clientName.c_str(), JackNoStartServer, &status);
            if (client == nullptr) {
                return Outcome::failure("no JACK server to connect to (status " +
                                            std::to_string(static_cast<int>(status)) + ")",
                                        "start one (jackd), or leave " + std::string(midiSystemVariable) +
                                            " unset for ALSA; looked for again every second");
            }
            serverGone = false;
            jack_on_shutdown(client, onShutdown, this);
        }
        PortList ports;
        ports.sources = named(JackPortIsOutput);
        ports.destinations = named(JackPortIsInput);
        if (!answers()) serverGone = true;
        if (serverGone) {
            // It ended while we asked: what it said may be half a list.
            serverEnded();
            return Outcome::failure("the JACK server ended");
        }
        return ports;
    }
    unsigned systemEnds() const override { return ends; }

private:
    void serverEnded()
    {
        closeClient();
        ++ends;
    }

    static void onShutdown(void* self) { static_cast<JackPortLister*>(self)->serverGone = true; }

    // The port list is read from memory the server shares, which a killed server leaves as it
    // was, and the word of its end does not always reach a client never activated: a question
    // that the server itself must answer shows whether it is still there.
    bool answers()
    {
        char* uuid = jack_get_uuid_for_client_name(client, jack_get_client_name(client));
        if (uuid == nullptr) return false;
        jack_free(uuid);
        return true;
    }

    std::vector<std::string> named(unsigned long flags)
    {
        std::vector<std::string> names;
        const char** found = jack_get_ports(client, nullptr, JACK_DEFAULT_MIDI_TYPE, flags);
        if (found == nullptr) return names;
        for (const char** name = found; *name != nullptr; ++name) names.emplace_back(*name);
        jack_free(found);
        return names;
    }

    void closeClient()
    {
        if (client != nullptr) jack_client_close(client);
        client = nullptr;
    }

    std::string clientName;
    jack_client_t* client = nullptr;
    std::atomic<bool> serverGone{false}; // set by libjack's thread at the server's end
    unsigned ends = 0;
};

} // namespace

std::unique_ptr<PortLister> makePortLister(MidiSystem system, const std::string& clientName)
{
    if (system == MidiSystem::Jack) return std::make_unique<JackPortLister>(clientName);
    return std::make_unique<AlsaPortLister>(clientName);
}
