#pragma once
// The MIDI ports there are now, looked at by the thread that follows them about once a
// second. With ALSA through RtMidi's own listing; with JACK through a client of our own that
// is never activated, so that no process cycle of the server wakes it.

#include "platform/midi/midi_system.h"
#include "platform/outcome.h"

#include <memory>
#include <string>
#include <vector>

struct PortList {
    std::vector<std::string> sources;      // where messages come from (a controller's pads)
    std::vector<std::string> destinations; // where messages go to (a controller's lights)
};

class PortLister {
public:
    virtual ~PortLister();
    // The ports now, or why the MIDI system cannot be reached. A lister that failed tries
    // again at the next call.
    virtual Result<PortList> list() = 0;
    // How often the MIDI system ended under the lister (a JACK server stopped). Ports opened
    // before that are dead, and libjack crashes in the calls that would close them.
    virtual unsigned systemEnds() const { return 0; }
};

std::unique_ptr<PortLister> makePortLister(MidiSystem system, const std::string& clientName);
