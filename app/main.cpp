// The program: reads the host options, builds the lamp port and the window, and hands over
// to the controller, which ends the program through Host::endProgram.

#include "app/auto_lamps.h"
#include "app/host_options.h"
#include "app/line_source.h"
#include "app/midi_monitor_output.h"
#include "app/pad_lights.h"
#include "app/real_host.h"
#include "app/remote_keys.h"
#include "app/remote_state.h"
#include "app/rig_reports.h"
#include "app/settings_location.h"
#include "controller/startup.h"
#include "platform/lamp_port.h"
#include "platform/lamp_devices/device_port.h"
#include "platform/lamp_devices/dmx.h"
#include "platform/lamp_devices/ioport.h"
#include "platform/lamp_devices/ppdev.h"
#include "platform/beep_tone.h"
#include "platform/midi/midi_map.h"
#include "platform/midi/midi_ports.h"
#include "platform/midi/midi_system.h"
#include "platform/printable.h"
#include "platform/rig_status.h"
#include "platform/remote/listen_address.h"
#include "platform/remote/page_addresses.h"
#include "platform/remote/password_file.h"
#include "platform/remote/remote_panel.h"
#include "platform/remote/session_key.h"
#include "platform/system/process_signals.h"
#include "platform/system/realtime.h"
#include "platform/system/report_line.h"
#include "platform/system/standard_streams.h"
#include "platform/trace.h"
#ifdef GLOWMASTERIAN_HAVE_OLA
#include "platform/lamp_devices/ola.h"
#endif

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

namespace {

constexpr int exitUsage = 2;
constexpr const char* remoteSessionKeyName = "remote-session-key";
constexpr int exitFailure = 1;

// How long the claim of a parallel port that another driver holds may wait: a port named on
// the command line gets a while, the automatic choice takes only one that is free at once.
constexpr Duration namedPortBusyWait = std::chrono::seconds(1);
constexpr Duration autoPortBusyWait = std::chrono::milliseconds(50);

[[noreturn]] void fail(int status, const std::string& message)
{
    reportLine(message);
    std::exit(status);
}

// Opens `device` behind the port that keeps the controller going when the device is lost;
// the reason when it does not open.
DeviceLampPort::Started startDevice(std::unique_ptr<LampDevice> device, Duration busyWait,
                                    const HostEpoch& epoch)
{
    return DeviceLampPort::start(std::move(device), busyWait, [epoch] { return epoch.now(); },
                                 [](const DeviceReport& report) {
                                     reportLine(report.line);
                                     noteLampReport(rigStatus(), report);
                                 });
}

// Opens `device` or ends the program with its message.
std::unique_ptr<LampPort> openOrFail(std::unique_ptr<LampDevice> device, Duration busyWait,
                                     const HostEpoch& epoch)
{
    DeviceLampPort::Started started = startDevice(std::move(device), busyWait, epoch);
    if (!started.port) fail(exitFailure, started.outcome.message());
    return std::move(started.port);
}

std::unique_ptr<LampDevice> olaDevice(const HostOptions& options)
{
#ifdef GLOWMASTERIAN_HAVE_OLA
    return std::make_unique<DmxLampDevice>(makeOlaSender(), options.olaUniverse,
                                           options.olaFirstSlot);
#else
    static_cast<void>(options);
    fail(exitFailure, "this glowmasterian was built without OLA (the build found no libola), "
                      "so --lamps=ola is not available; install libola-dev and build again");
#endif
}

// The MIDI ports the options ask for, not yet started; none without --midi or --line=midi.
// A bad mapping file or MIDI system ends the program here, before anything opens.
std::unique_ptr<MidiPorts> midiPortsFor(const HostOptions& options, std::function<void()> beat,
                                        std::unique_ptr<MidiMonitorOutput>& monitor)
{
    const bool clock = options.line == LineInput::Midi;
    if (!options.midiKeys && !clock) return nullptr;
    const Result<MidiSystem> system = midiSystemNamed(std::getenv(midiSystemVariable));
    if (!system.ok()) fail(exitUsage, system.outcome().message());
    MidiPortsConfig config;
    config.system = system.value();
    config.report = reportLine;
    if (options.midiKeys) {
        config.keyPorts = options.midiKeyPorts;
        if (options.midiMapFile.empty()) {
            config.map = builtInMidiMap();
            config.mapName = "the built-in map";
        } else {
            Result<MidiMap> read = readMidiMapFile(options.midiMapFile);
            if (!read.ok()) fail(exitUsage, read.outcome().message());
            config.map = std::move(read.value());
            config.mapName = printable(options.midiMapFile);
        }
    }
    if (options.midiMonitor) {
        monitor = std::make_unique<MidiMonitorOutput>(config.map, stdout);
        MidiMonitorOutput* const output = monitor.get();
        config.heard = [output](std::span<const std::uint8_t> message) { output->hear(message); };
    }
    if (clock) {
        config.clockPorts = options.midiClockPorts;
        config.beat = std::move(beat);
    }
    return std::make_unique<MidiPorts>(std::move(config));
}

std::unique_ptr<LampPort> openLampPort(const HostOptions& options, const HostEpoch& epoch)
{
    switch (options.lamps) {
    case LampInterface::None: break;
    case LampInterface::Ppdev:
        return openOrFail(std::make_unique<PpdevLampDevice>(linuxPpdev(), options.parportDevice),
                          namedPortBusyWait, epoch);
    case LampInterface::Ioport:
        return openOrFail(std::make_unique<IoportLampDevice>(linuxPortIo()), Duration::zero(),
                          epoch);
    case LampInterface::Ola: return openOrFail(olaDevice(options), Duration::zero(), epoch);
    case LampInterface::Auto: {
        DeviceLampPort::Started started =
            startDevice(std::make_unique<PpdevLampDevice>(linuxPpdev(), defaultParportDevice),
                        autoPortBusyWait, epoch);
        if (started.port) return std::move(started.port);
        std::error_code unused;
        const bool portPresent = std::filesystem::exists(defaultParportDevice, unused);
        return std::make_unique<NoneLampPort>(autoLampsFallbackReason(started.outcome, portPresent));
    }
    }
    return std::make_unique<NoneLampPort>();
}

// The panel for web browsers, listening before the window opens, so that a port in use or a
// password file that will not do ends the program before anything shows.
std::unique_ptr<RemotePanel> startRemotePanel(const HostOptions& options, const std::string& settingsFile)
{
    const std::string where = hostPort(options.remoteAddress, static_cast<std::uint16_t>(options.remotePort));
    RemotePanelConfig config;
    config.address = options.remoteAddress;
    config.port = static_cast<std::uint16_t>(options.remotePort);
    if (!options.remotePasswordFile.empty()) {
        const Result<PasswordHash> read = readPasswordHash(options.remotePasswordFile);
        if (!read.ok()) fail(exitFailure, read.outcome().message());
        if (!read->warning.empty()) reportLine(read->warning);
        config.passwordHash = read->hash;
    } else if (addressNeedsPassword(options.remoteAddress)) {
        fail(exitFailure, "--remote=" + printable(where) + " would let anyone on the network work the "
                          "lamps: give --remote-password-file=FILE with a password hash "
                          "(mkpasswd -m yescrypt > FILE), or listen on 127.0.0.1");
    }
    config.tlsCertificate = options.remoteCertificate;
    config.tlsKey = options.remoteKey;
    // Beside the settings, so that the viewers' sessions outlive a restart.
    const std::string keyFile =
        (std::filesystem::path(settingsFile).parent_path() / remoteSessionKeyName).string();
    if (const Result<SessionKey> key = loadOrMakeSessionKey(keyFile); key.ok()) config.sessionKey = key.value();
    else reportLine("remote panel: sessions end with the program: " + key.outcome().message());
    config.taps = remotePanelTaps();
    config.beep = {beepHertz, beepMillis, beepGapMillis};
    config.report = reportLine;
    config.viewersChanged = [](int viewers) { rigStatus().report([viewers](RigStatus& s) { s.viewers = viewers; }); };
    Result<std::unique_ptr<RemotePanel>> started = RemotePanel::start(std::move(config));
    if (!started.ok()) fail(exitFailure, started.outcome().message());
    return std::move(started.value());
}

} // namespace

int main(int argc, char** argv)
{
    openClosedStandardStreams();
    const HostEpoch epoch;
    ignoreBrokenPipes();
    takeCrashSignals();
    const Result<HostOptions> parsed = parseHostOptions(argc, argv);
    if (!parsed.ok()) {
        // What is wrong, and where the rest is: the usage would bury the one line that matters.
        reportLine(parsed.outcome().message());
        std::fputs("Try 'glowmasterian --help' for more information.\n", stderr);
        return exitUsage;
    }
    const HostOptions& options = parsed.value();
    if (options.help || options.version) {
        const std::string text = options.help ? hostUsage() : hostVersionLine() + "\n";
        // A usage nobody got (a full disk, a closed pipe) is a failure the caller must see.
        errno = 0;
        if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0 || std::ferror(stdout)) {
            const int error = errno != 0 ? errno : EIO;
            fail(exitFailure, std::string("cannot write the ") + (options.help ? "usage" : "version") +
                                  " to standard output: " + std::strerror(error));
        }
        return 0;
    }

    std::error_code notThere;
    const Result<SettingsLocation> located =
        locateSettingsFile(options.settings, processSettingsEnvironment(),
                           std::filesystem::is_directory(options.settings, notThere));
    if (!located.ok()) fail(exitFailure, located.outcome().message());
    const SettingsLocation& settings = located.value();
    // Said by the controller, in the one line about its settings.
    const std::string settingsUnusable = makeSettingsDirectory(settings).message();

    // The lamps stay where the lamp port sends them; the status register a Line step waits on
    // may read the beats of another source.
    LineSource line(options, epoch, reportLine);
    std::unique_ptr<MidiMonitorOutput> midiMonitor;
    std::unique_ptr<MidiPorts> midi = midiPortsFor(options, line.beatAction(), midiMonitor);

    std::unique_ptr<Trace> trace;
    if (!options.traceFile.empty()) {
        trace = std::make_unique<Trace>(options.traceFile, reportLine);
        if (!trace->isOpen()) {
            fail(exitFailure, "cannot open the trace file " + printable(options.traceFile) +
                                  ": " + trace->openProblem());
        }
    }
    // The device thread of each lamp interface leaves the ending signals to this thread itself.
    std::unique_ptr<LampPort> lampPort = openLampPort(options, epoch);
    const std::string lampInterface = lampPort->describe(); // without the beats and the trace
    lampPort = line.inFrontOf(std::move(lampPort), trace.get());
    if (trace) {
        lampPort = std::make_unique<TracingLampPort>(std::move(lampPort), *trace,
                                                     [epoch] { return epoch.now(); });
    }
    std::unique_ptr<RemotePanel> remote;
    if (options.remote) remote = startRemotePanel(options, settings.file);
    RealHostConfig config;
    config.epoch = epoch;
    config.window = options.window;
    config.scale = options.scale;
    config.fullscreen = options.fullscreen;
    config.lampPort = lampPort.get();
    config.trace = trace.get();
    config.keyAt = panelKeyAt;
    Result<RealHost> opened = openRealHost(config);
    if (!opened.ok()) fail(exitFailure, opened.outcome().message());
    RealHost& real = opened.value();
    if (remote) {
        real.host->addKeySource(*remote);
        real.host->addPresenter(*remote);
        const bool guarded = !options.remotePasswordFile.empty();
        const bool plain = options.remoteCertificate.empty();
        // An address of every interface is no address to open: say those it has.
        const bool everywhere = options.remoteAddress == "0.0.0.0" || options.remoteAddress == "::";
        std::string served = remote->pageAddress();
        if (everywhere) {
            served.clear();
            for (const std::string& url : pageAddresses(options.remoteAddress, remote->port(), !plain, interfaceAddresses()))
                served += (served.empty() ? "" : " ") + url;
            if (served.empty()) served = "port " + std::to_string(remote->port()) + " of every address of this machine (none is up now)";
        }
        reportLine("remote panel: " + served +
                   (guarded ? (plain ? " with a password (sent in the clear without --remote-tls)" : " with a password")
                            : " (this machine only)"));
    }
    const std::string scheduling =
        options.requestRealtime ? requestRealtimeScheduling() : "normal priority: --no-realtime";
    real.openSpeaker();
    line.start(*real.host, midi.get());
    rigStatus().report([&](RigStatus& s) {
        s.lamps = lampInterface;
        s.line = line.signal();
        s.lineSource = printable(options.line == LineInput::Audio ? options.captureDevice : options.midiClockPorts);
        if (remote) s.viewers = remote->viewerCount();
    });
    real.host->addKeySource(rigStatus());
    real.host->addWaitService(rigStatus());
    std::unique_ptr<PanelStatePresenter> remoteState;
    if (remote) {
        RemotePanel* const panel = remote.get();
        remoteState = std::make_unique<PanelStatePresenter>([panel](const PanelState& state) { panel->showState(state); });
        real.host->addPresenter(*remoteState);
        rigStatus().watch([panel](const RigStatus& status) { panel->showRig(rigSummary(status)); });
    }
    if (real.window) {
        SdlWindow* const window = real.window.get();
        rigStatus().watch([window](const RigStatus& status) { window->showStatus(rigSummary(status)); });
    }
    std::unique_ptr<PadLightPresenter> padLights;
    if (midi) {
        if (options.midiKeys) {
            real.host->addKeySource(*midi);
            MidiPorts* const ports = midi.get();
            padLights = std::make_unique<PadLightPresenter>(
                [ports](MappedKey key, bool lit) { ports->lightKey(key, lit); }, [ports] { ports->stop(); });
            real.host->addPresenter(*padLights);
        }
    }
    reportLine("lamps: " + lampPort->describe() + line.statusRegisterText() + "; " + scheduling);
    if (midi) {
        if (options.midiKeys) reportLine("midi: " + midi->describe());
        // After the real-time request, whose scheduling the MIDI threads take.
        midi->start();
    }

    setHost(real.host.get());
    setLampPort(lampPort.get());
    startUp(settings.file, settingsUnusable);
}
