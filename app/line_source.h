#pragma once
// The Line signal the options ask for, chosen and built here alone: the lamp interface's own
// status register, or a BeatLinePort in front of the lamp port whose status register reads
// the beats of a BeatSource: a sound input, a MIDI clock, taps on the tap key, an Ableton Link
// session. Each beat is a `<t> beat` line of the trace.

#include "app/host_options.h"
#include "app/trigger_watch.h"
#include "platform/rig_status.h"
#include "platform/gathering/gathering_host.h"
#include "platform/lamp_port.h"
#include "platform/trace.h"

#include <functional>
#include <memory>
#include <string>

class AudioCapture;
class BeatLinePort;
class LinkBeats;
class MidiPorts;
class TapBeats;

class LineSource {
public:
    using Report = std::function<void(const std::string& line)>;

    // Chooses; nothing opens yet.
    LineSource(const HostOptions& options, HostEpoch epoch, Report report);
    ~LineSource();
    LineSource(const LineSource&) = delete;
    LineSource& operator=(const LineSource&) = delete;

    // What a source calls at each beat, from its own thread; the MIDI clock's.
    std::function<void()> beatAction();
    // The lamp port whose status register the Line steps read: `lamps` itself for the status
    // register, else the beat port in front of it. The sound input is made here, before the
    // host starts SDL's audio for its beep, so the monitors are listed.
    std::unique_ptr<LampPort> inFrontOf(std::unique_ptr<LampPort> lamps, Trace* trace);
    // After the host opened and the real-time request, whose scheduling the beat threads take:
    // starts the source. The tap key's transitions go to the taps from here on; `midi` is the
    // MIDI ports that hear the clock (--line=midi only). A source that cannot start ends the
    // program with its message.
    void start(GatheringHost& host, MidiPorts* midi);
    // Where the signal comes from, for the start-up line (empty with a beat port, which says it).
    std::string statusRegisterText() const;
    // The source's state for the state of the rig: the tempo tapped, the Link session's peers
    // and tempo; empty for the others.
    std::string state() const;
    // Which kind of signal it is, for the state of the rig.
    LineSignal signal() const;

private:
    void heard();

    const HostOptions& options;
    HostEpoch epoch;
    Report report;
    BeatLinePort* beatPort = nullptr;
    Trace* trace = nullptr;
    std::unique_ptr<AudioCapture> capture; // until start() hands it to the beat port
    TapBeats* taps = nullptr;              // owned by the beat port
    LinkBeats* link = nullptr;             // owned by the beat port
    std::unique_ptr<TriggerWatch> triggerWatch;
};
