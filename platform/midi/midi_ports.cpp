#include "platform/midi/midi_ports.h"

#include "platform/midi/midi_clock.h"
#include "platform/midi/midi_keys.h"
#include "platform/midi/pad_lights.h"
#include "platform/midi/port_lister.h"
#include "platform/midi/port_names.h"
#include "platform/printable.h"
#include "platform/system/process_signals.h"
#include "platform/system/quiet_stderr.h"
#include "platform/system/report_line.h"

#include <RtMidi.h>
#include <jack/jack.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <pthread.h>
#include <set>
#include <thread>
#include <vector>

namespace {

// How often the port list is looked at: a controller plugged in is taken within this.
constexpr std::chrono::seconds lookInterval{1};
// How long stop() waits for the ports to close; a JACK server that does not answer (stopped)
// must not hold the way out.
constexpr std::chrono::milliseconds stopLimit{400};

RtMidi::Api rtMidiApi(MidiSystem system) { return system == MidiSystem::Jack ? RtMidi::UNIX_JACK : RtMidi::LINUX_ALSA; }

// A client of the MIDI system for one port (RtMidiIn or RtMidiOut), or why none can be made.
template <typename Port>
Result<std::unique_ptr<Port>> newClient(MidiSystem system)
{
    try {
        const QuietStderr quiet;
        return std::make_unique<Port>(rtMidiApi(system), programName);
    } catch (const RtMidiError& error) {
        const std::string& why = error.getMessage();
        return Outcome::failure(why.empty() ? "RtMidi gave no reason" : why);
    }
}

// libjack writes each failure to connect to standard error; a server that is not there yet is
// no news for the user every second.
void unheard(const char*) {}

// The last error RtMidi gave for one port object, from whichever thread it came.
class ErrorNote {
public:
    static void note(RtMidiError::Type type, const std::string& text, void* self)
    {
        if (type == RtMidiError::DEBUG_WARNING) return;
        auto* errors = static_cast<ErrorNote*>(self);
        const std::lock_guard held(errors->lock);
        errors->text = text;
    }
    std::string last()
    {
        const std::lock_guard held(lock);
        return text;
    }

private:
    std::mutex lock;
    std::string text;
};

// Opens the port of `name` on `port` (an input or an output), its errors noted in `errors`. A
// port can go between the listing and the opening.
Outcome openNamedPort(RtMidi& port, const std::string& name, const std::string& role, ErrorNote& errors)
{
    port.setErrorCallback(ErrorNote::note, &errors);
    const unsigned count = port.getPortCount();
    for (unsigned i = 0; i < count; ++i) {
        if (port.getPortName(i) != name) continue;
        port.openPort(i, role);
        if (port.isPortOpen()) return Outcome::success();
        break;
    }
    const std::string problem = errors.last();
    return Outcome::failure(problem.empty() ? "it went before it could be opened" : problem);
}

std::string rolesText(bool keys, bool clock)
{
    if (keys && clock) return "keys and clock";
    return keys ? "keys" : "clock";
}

} // namespace

std::string midiInputsText(const std::string& wanted)
{
    return wanted.empty() ? "every MIDI input" : "the MIDI inputs named like '" + printable(wanted) + "'";
}

struct MidiPorts::PortFollower {
    struct Input {
        PortFollower* follower = nullptr;
        std::string name;
        bool forKeys = false;
        bool forClock = false;
        MidiKeys keys;
        KeyInbox::Sender sender; // what this controller holds goes up when it goes
        MidiClock clock;
        ErrorNote errors;
        // Last: destroyed first, so that no message arrives for the rest once it goes.
        std::unique_ptr<RtMidiIn> port;

        Input(PortFollower* owner, std::string portName, const MidiMap& map)
            : follower(owner), name(std::move(portName)), keys(map), sender(owner->inbox)
        {
        }
    };
    struct Output {
        std::string name;
        PadLights lights;
        ErrorNote errors;
        std::unique_ptr<RtMidiOut> port;

        Output(std::string portName, std::size_t bindings) : name(std::move(portName)), lights(bindings) {}
    };

    explicit PortFollower(MidiPortsConfig settings) : config(std::move(settings)), wantedLights(config.map.bindings().size(), false)
    {
        if (config.system == MidiSystem::Jack) {
            jack_set_error_function(unheard);
            jack_set_info_function(unheard);
        }
    }

    void report(const std::string& line) const
    {
        if (config.report) config.report("midi: " + line);
    }

    // Each line once while it stays true, so a missing sequencer is not said every second.
    void reportProblem(const std::string& problem)
    {
        if (problem == lastProblem) return;
        lastProblem = problem;
        if (!problem.empty()) report(problem);
    }

    static void onMessage(double, std::vector<unsigned char>* message, void* context)
    {
        if (message == nullptr) return;
        auto* input = static_cast<Input*>(context);
        input->follower->received(*input, *message);
    }

    // On the input's RtMidi thread (ALSA's reader, JACK's process cycle).
    void received(Input& input, std::span<const std::uint8_t> message)
    {
        if (MidiClock::isClockMessage(message)) {
            if (!input.forClock) return;
            // Every clock counts its own quarter notes, so one that takes over is on its beat.
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
            const bool beat = input.clock.beatAt(message, seconds);
            bool fromOwner = false;
            {
                const std::lock_guard held(clockLock);
                // Two clocks would beat twice: one gives the beats until it stops.
                const MidiClock* owner = clockOwner != nullptr ? &clockOwner->clock : nullptr;
                if (takesOverBeats(owner, input.clock, message, seconds)) clockOwner = &input;
                fromOwner = clockOwner == &input;
            }
            if (fromOwner && beat && config.beat) config.beat();
            return;
        }
        if (!input.forKeys) return;
        if (config.heard) config.heard(message);
        input.keys.translate(message, input.sender);
    }

    void lightKey(MappedKey key, bool lit)
    {
        bool changed = false;
        {
            const std::lock_guard held(lightsLock);
            const auto& bindings = config.map.bindings();
            for (std::size_t i = 0; i < bindings.size(); ++i) {
                if (bindings[i].speed || bindings[i].key != key || wantedLights[i] == lit) continue;
                wantedLights[i] = lit;
                changed = true;
            }
            lightsChanged = lightsChanged || changed;
        }
        if (changed) wake.notify_one();
    }

    bool wantedForKeys(const std::string& name) const { return config.keyPorts && portWanted(name, *config.keyPorts); }
    bool wantedForClock(const std::string& name) const
    {
        return config.clockPorts && portWanted(name, *config.clockPorts);
    }

    // Opens `name` for what it is wanted for.
    Result<std::unique_ptr<Input>> openInput(const std::string& name, bool keys, bool clock)
    {
        auto input = std::make_unique<Input>(this, name, config.map);
        input->forKeys = keys;
        input->forClock = clock;
        Result<std::unique_ptr<RtMidiIn>> client = newClient<RtMidiIn>(config.system);
        if (!client.ok()) return client.outcome();
        input->port = std::move(client.value());
        RtMidiIn& port = *input->port;
        // System exclusive and active sensing never mean anything here; the clock only where
        // it is listened to, so a key input's clock costs no call.
        port.ignoreTypes(true, !clock, true);
        port.setCallback(onMessage, input.get());
        if (Outcome opened = openNamedPort(port, name, rolesText(keys, clock), input->errors); !opened.ok())
            return opened;
        return input;
    }

    Result<std::unique_ptr<Output>> openOutput(const std::string& name)
    {
        auto output = std::make_unique<Output>(name, config.map.bindings().size());
        Result<std::unique_ptr<RtMidiOut>> client = newClient<RtMidiOut>(config.system);
        if (!client.ok()) return client.outcome();
        output->port = std::move(client.value());
        if (Outcome opened = openNamedPort(*output->port, name, "pad lights", output->errors); !opened.ok())
            return opened;
        return output;
    }

    void closeInput(std::unique_ptr<Input>& input)
    {
        // The port first: its thread ends before anything it touches goes.
        input->port.reset();
        {
            const std::lock_guard held(clockLock);
            if (clockOwner == input.get()) clockOwner = nullptr;
        }
        input.reset();
    }

    // The MIDI system ended under the open ports: they are dead, and closing one would crash in
    // libjack, so they are left as they are, a few hundred bytes each time a server ends.
    void abandonEverything()
    {
        for (auto& input : inputs) {
            report("lost " + printable(input->name) + " with the MIDI system");
            lost.insert(std::string(portIdentity(input->name)));
            // Its pads can send nothing more; what they held is let go.
            input->sender.releaseAll();
            {
                const std::lock_guard held(clockLock);
                if (clockOwner == input.get()) clockOwner = nullptr;
            }
            static_cast<void>(input.release());
        }
        inputs.clear();
        for (auto& output : outputs) static_cast<void>(output.release());
        outputs.clear();
    }

    // One look at the port list: what went is closed, what came is opened.
    void look()
    {
        Result<PortList> reached = lister->list();
        if (lister->systemEnds() != systemEnds) {
            systemEnds = lister->systemEnds();
            abandonEverything();
        }
        // When the system went (a JACK server ended), what was open through it is gone too.
        PortList ports;
        if (reached.ok()) {
            ports = std::move(reached.value());
            reportProblem({});
        } else {
            reportProblem(reached.outcome().message());
        }
        const auto own = [](const std::string& name) { return isOwnPort(name, programName); };
        std::erase_if(ports.sources, own);
        std::erase_if(ports.destinations, own);
        const auto listed = [](const std::vector<std::string>& names, const std::string& name) {
            return std::find(names.begin(), names.end(), name) != names.end();
        };

        for (auto& input : inputs) {
            if (listed(ports.sources, input->name)) continue;
            report("lost " + printable(input->name));
            lost.insert(std::string(portIdentity(input->name)));
            closeInput(input);
        }
        std::erase(inputs, nullptr);
        std::erase_if(outputs, [&](const std::unique_ptr<Output>& output) {
            return !listed(ports.destinations, output->name);
        });

        for (const std::string& name : ports.sources) {
            const bool connected = std::any_of(inputs.begin(), inputs.end(),
                                               [&](const std::unique_ptr<Input>& input) { return input->name == name; });
            const bool keys = wantedForKeys(name);
            const bool clock = wantedForClock(name);
            if (connected || (!keys && !clock)) continue;
            Result<std::unique_ptr<Input>> input = openInput(name, keys, clock);
            if (!input.ok()) {
                // Said once; tried again at every look.
                if (refused.insert(name).second)
                    report("cannot open " + printable(name) + ": " + input.outcome().message());
                continue;
            }
            refused.erase(name);
            const std::string identity(portIdentity(name));
            if (lost.erase(identity) > 0) report(printable(name) + " is back");
            else report(rolesText(keys, clock) + " from " + printable(name));
            inputs.push_back(std::move(input.value()));
        }

        for (const auto& input : inputs) {
            if (!input->forKeys) continue;
            const auto at = lightsOutputFor(input->name, ports.destinations);
            if (!at) continue;
            const std::string& name = ports.destinations[*at];
            const bool open = std::any_of(outputs.begin(), outputs.end(),
                                          [&](const std::unique_ptr<Output>& output) { return output->name == name; });
            if (open) continue;
            Result<std::unique_ptr<Output>> output = openOutput(name);
            if (!output.ok()) {
                if (refused.insert(name).second)
                    report("cannot open " + printable(name) + " for the pad lights: " + output.outcome().message());
                continue;
            }
            refused.erase(name);
            report("pad lights to " + printable(name));
            outputs.push_back(std::move(output.value()));
        }
    }

    void sendLights()
    {
        std::vector<bool> wanted;
        {
            const std::lock_guard held(lightsLock);
            wanted = wantedLights;
            lightsChanged = false;
        }
        for (const auto& output : outputs) {
            for (const LightMessage& message : output->lights.follow(config.map, wanted))
                output->port->sendMessage(message.bytes.data(), message.bytes.size());
        }
    }

    void follow()
    {
        pthread_setname_np(pthread_self(), "midi ports");
        lister = makePortLister(config.system, programName);
        auto nextLook = std::chrono::steady_clock::now();
        std::unique_lock held(lightsLock);
        while (!stopping) {
            if (std::chrono::steady_clock::now() >= nextLook) {
                held.unlock();
                look();
                held.lock();
                nextLook = std::chrono::steady_clock::now() + lookInterval;
                // An output opened by the look gets every light.
                lightsChanged = true;
            }
            if (lightsChanged) {
                held.unlock();
                sendLights();
                held.lock();
            }
            wake.wait_until(held, nextLook, [this] { return stopping || lightsChanged; });
        }
        std::fill(wantedLights.begin(), wantedLights.end(), false);
        held.unlock();
        // The pads go dark with the program; RtMidi's JACK output sends what it holds before it closes.
        sendLights();
        outputs.clear();
        for (auto& input : inputs) closeInput(input);
        inputs.clear();
        lister.reset();
        held.lock();
        finished = true;
        finishing.notify_all();
    }

    MidiPortsConfig config;
    KeyInbox inbox; // before the inputs, whose senders it outlives

    std::mutex clockLock; // clockOwner, between the MIDI threads and the port thread
    Input* clockOwner = nullptr;

    std::mutex lightsLock; // what follows, between the controller, the port thread and stop()
    std::condition_variable wake;     // the port thread: lights changed, or stop
    std::condition_variable finishing; // stop(): the port thread is through
    std::vector<bool> wantedLights;
    bool lightsChanged = false;
    bool stopping = false;
    bool finished = false;

    // The port thread's alone.
    std::unique_ptr<PortLister> lister;
    std::vector<std::unique_ptr<Input>> inputs;
    std::vector<std::unique_ptr<Output>> outputs;
    std::set<std::string> lost;    // identities of the inputs that went, to say when one is back
    std::set<std::string> refused; // ports that would not open, said once
    std::string lastProblem;
    unsigned systemEnds = 0;

    std::thread thread;
    std::once_flag stopped;
    bool detached = false; // the thread did not end in time and may still use the follower
};

namespace {
class MidiClockBeats final : public BeatSource {
public:
    MidiClockBeats(MidiPorts& midi, std::string wanted, MidiSystem midiSystem)
        : ports(midi), inputs(std::move(wanted)), system(midiSystem)
    {
    }
    std::string describe() const override
    {
        return "the MIDI clock of " + midiInputsText(inputs) + " (" + std::string(midiSystemName(system)) + ")";
    }
    void stop() override { ports.stop(); }

private:
    MidiPorts& ports;
    std::string inputs;
    MidiSystem system;
};
} // namespace

MidiPorts::MidiPorts(MidiPortsConfig config) : follower(std::make_unique<PortFollower>(std::move(config))) {}

MidiPorts::~MidiPorts()
{
    stop();
    if (follower->detached) static_cast<void>(follower.release());
}

void MidiPorts::start()
{
    if (follower->thread.joinable()) return;
    const EndingSignalsBlocked inheritedByTheThreads;
    follower->thread = std::thread([follower = follower.get()] { follower->follow(); });
}

void MidiPorts::stop()
{
    std::call_once(follower->stopped, [follower = follower.get()] {
        if (!follower->thread.joinable()) return;
        bool finished = false;
        {
            std::unique_lock held(follower->lightsLock);
            follower->stopping = true;
            follower->wake.notify_all();
            finished = follower->finishing.wait_for(held, stopLimit, [follower] { return follower->finished; });
        }
        if (finished) {
            follower->thread.join();
        } else {
            follower->report("the MIDI system does not answer (a stopped JACK server?); ending without it");
            follower->thread.detach(); // the process ends without it
            follower->detached = true;
        }
    });
}

int MidiPorts::descriptor() { return follower->inbox.descriptor(); }

void MidiPorts::takeTransitions(const Take& take) { follower->inbox.takeTransitions(take); }

void MidiPorts::lightKey(MappedKey key, bool lit) { follower->lightKey(key, lit); }

std::unique_ptr<BeatSource> MidiPorts::clockBeats()
{
    return std::make_unique<MidiClockBeats>(*this, follower->config.clockPorts.value_or(""), follower->config.system);
}

std::string MidiPorts::describe() const
{
    const MidiPortsConfig& config = follower->config;
    const std::string keys = config.keyPorts ? midiInputsText(*config.keyPorts) : "no MIDI input";
    return "keys from " + keys + " by " + config.mapName + " (" + std::string(midiSystemName(config.system)) + ")";
}
