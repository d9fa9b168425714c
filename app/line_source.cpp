/*
 * Provides the beats that release the Line trigger's steps when they do not come from the lamp
 * interface's own status register. inFrontOf() must come first: it wraps the lamp port in a
 * BeatLinePort and creates the audio, tap or Link source the options ask for. start() then sets
 * that source going, or attaches the MIDI clock. The port takes ownership of the sources, while
 * this object keeps plain pointers to the port and to the tap and Link sources for later calls and
 * for state().
 */
#include "app/line_source.h"

#include "app/rig_reports.h"
#include "app/trigger_watch.h"
#include "platform/link/link_beats.h"
#include "platform/midi/midi_ports.h"
#include "platform/sdl/audio_inputs.h"
#include "platform/sound/audio_capture.h"
#include "platform/sound/beat_line_port.h"
#include "platform/system/process_signals.h"
#include "platform/system/realtime.h"
#include "platform/tap/tap_beats.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace {
// One decimal: 120 gives "120.0 BPM".
std::string tempoText(double bpm)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f BPM", bpm);
    return text;
}
} // namespace

LineSource::LineSource(const HostOptions& hostOptions, HostEpoch hostEpoch, Report reportLine)
    : options(hostOptions), epoch(hostEpoch), report(std::move(reportLine))
{
}

// Defined here, where the included headers make the types of the owned objects complete, as their
// deletion requires.
LineSource::~LineSource() = default;

// Needs beatPort, which inFrontOf() sets before it creates any source.
void LineSource::heard()
{
    // The step first: the trace line may come after the lamp's, at its own time.
    const Instant at = epoch.now();
    beatPort->beat();
    if (trace != nullptr) trace->beat(at);
    rigStatus().beat(at);
}

// The action holds `this`, so the LineSource must stay in place for as long as a source can call
// it.
std::function<void()> LineSource::beatAction()
{
    return [this] { heard(); };
}

// With --line=port the lamp port comes back as it was and beatPort stays null. Otherwise the
// caller owns the new port and must keep it while this object is in use, since beatPort only
// points to it. The trace may be null.
std::unique_ptr<LampPort> LineSource::inFrontOf(std::unique_ptr<LampPort> lamps, Trace* traceFile)
{
    if (options.line == LineInput::Port) return lamps;
    auto port = std::make_unique<BeatLinePort>(std::move(lamps));
    beatPort = port.get();
    trace = traceFile;
    switch (options.line) {
    case LineInput::Port:
    case LineInput::Midi: break;
    case LineInput::Audio: {
        BeatSettings beatSettings;
        beatSettings.threshold = static_cast<float>(options.beatThreshold);
        beatSettings.minimumGap = options.beatGap;
        // Only created here; it opens in start(), which can report a failure.
        capture = std::make_unique<AudioCapture>(audioInputs(options.captureDevice), options.captureDevice,
                                                 options.beats, beatSettings, beatAction(), report);
        if (trace != nullptr) {
            Trace* const tempoTrace = trace;
            const HostEpoch tempoEpoch = epoch;
            // Captures copies of the pointer and the epoch, so this callback does not depend on
            // `this`.
            capture->reportTempo([tempoTrace, tempoEpoch](std::optional<double> bpm) { tempoTrace->tempo(tempoEpoch.now(), bpm); });
        }
        break;
    }
    case LineInput::Tap: {
        auto tapBeats = std::make_unique<TapBeats>(beatAction(), epoch.start);
        // Taken before the move below, which gives the object to the port.
        taps = tapBeats.get();
        beatPort->listenTo(std::move(tapBeats));
        break;
    }
    case LineInput::Link: {
        std::unique_ptr<LinkBeats> linkBeats;
        {
            // Link starts its network thread at once.
            const EndingSignalsBlocked forLinksThreads;
            // Each line about the peers comes with a change of them: the rig's state follows.
            linkBeats = std::make_unique<LinkBeats>(beatAction(), [this](const std::string& line) {
                report(line);
                // link is set only after the constructor has returned. A line that arrives during
                // construction is reported without a peer count.
                if (link != nullptr) {
                    const auto peers = static_cast<int>(link->peers());
                    rigStatus().report([peers](RigStatus& s) { s.peers = peers; });
                }
            });
        }
        link = linkBeats.get();
        beatPort->listenTo(std::move(linkBeats));
        break;
    }
    }
    return port;
}

void LineSource::start(GatheringHost& host, MidiPorts* midi)
{
    // Each beat thread takes the controller thread's scheduling: a beat must reach the waiting
    // step as soon on a busy machine as on a quiet one.
    const auto [policy, priority] = currentThreadScheduling();
    if (capture) {
        // After the host, which takes the ending signals.
        Outcome started;
        {
            const EndingSignalsBlocked forTheAudioThreads;
            started = capture->start();
        }
        // An input that does not start ends the program with its message and status 1.
        if (!started.ok()) {
            report(started.message());
            std::exit(1);
        }
        // Handed over only once it runs; capture is empty afterwards.
        beatPort->listenTo(std::move(capture));
    }
    if (midi != nullptr && options.line == LineInput::Midi) beatPort->listenTo(midi->clockBeats());
    if (taps != nullptr) {
        {
            const EndingSignalsBlocked forTheTimer;
            taps->start(policy, priority);
        }
        TapBeats* const tapBeats = taps;
        Trace* const tapTrace = trace;
        // Other keys return false. A tap key returns true even when press() does not count the
        // transition as a tap; only counted taps reach the trace.
        host.setKeyFilter([tapBeats, tapTrace](const KeyTransition& transition, Instant at) {
            if (!isTapKey(transition)) return false;
            if (tapBeats->press(transition, at) && tapTrace != nullptr) tapTrace->tap(at);
            return true;
        });
        // Lets a change seen by the watch clear the taps so far. It is kept in a member because
        // the host is given a reference to it.
        triggerWatch = std::make_unique<TriggerWatch>([tapBeats] { tapBeats->forget(); });
        host.addPresenter(*triggerWatch);
    }
    if (link != nullptr) {
        const EndingSignalsBlocked forLinksThreads;
        link->start(policy, priority);
    }
}

LineSignal LineSource::signal() const
{
    switch (options.line) {
    case LineInput::Port: return LineSignal::StatusRegister;
    case LineInput::Audio: return LineSignal::Audio;
    case LineInput::Midi: return LineSignal::MidiClock;
    case LineInput::Tap: return LineSignal::Tap;
    case LineInput::Link: return LineSignal::Link;
    }
    // Reached only by a value outside the enumeration; the switch names every LineInput.
    return LineSignal::StatusRegister;
}

// Empty as soon as beats stand in for the register, so it is meaningful only after inFrontOf().
std::string LineSource::statusRegisterText() const
{
    return beatPort != nullptr ? "" : "; Line signal: the status register";
}

// The text is empty for the register, audio and MIDI.
std::string LineSource::state() const
{
    if (taps != nullptr) {
        const auto bpm = taps->bpm();
        return bpm ? "taps at " + tempoText(*bpm) : "no taps";
    }
    if (link != nullptr) {
        // Read once, so that the number and the choice of "peer" or "peers" agree even if the
        // session changes meanwhile.
        const std::size_t peers = link->peers();
        if (peers == 0) return "Link: no peer";
        return "Link: " + std::to_string(peers) + (peers == 1 ? " peer at " : " peers at ") +
               tempoText(link->bpm().value_or(0));
    }
    return "";
}
