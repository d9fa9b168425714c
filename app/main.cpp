// The program: reads the host options, builds the lamp port and the window, and hands over
// to the controller, which ends the program through Host::endProgram.

#include "app/host_options.h"
#include "core/startup.h"
#include "platform/lamp_port.h"
#include "platform/sdl_host.h"
#include "platform/trace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr int exitUsage = 2;
constexpr int exitFailure = 1;

[[noreturn]] void fail(int status, const std::string& message)
{
    std::fprintf(stderr, "glowmasterian: %s\n", message.c_str());
    std::exit(status);
}

std::unique_ptr<LampPort> openLampPort(const HostOptions& options)
{
    switch (options.lamps) {
    case LampInterface::Ppdev:
        fail(exitUsage, "the ppdev lamp interface is not built into this version");
    case LampInterface::Ioport:
        fail(exitUsage, "the ioport lamp interface is not built into this version");
    case LampInterface::Auto:
        // FIXME: try ppdev on the default device first once that backend exists.
    case LampInterface::None: break;
    }
    return std::make_unique<NoneLampPort>();
}

} // namespace

int main(int argc, char** argv)
{
    const HostEpoch epoch;
    const HostOptionsResult parsed = parseHostOptions(argc, argv);
    if (const auto* error = std::get_if<std::string>(&parsed)) {
        std::fprintf(stderr, "glowmasterian: %s\n%s", error->c_str(), hostUsage().c_str());
        return exitUsage;
    }
    const HostOptions& options = std::get<HostOptions>(parsed);
    if (options.help) {
        std::fputs(hostUsage().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("%s\n", hostVersionLine().c_str());
        return 0;
    }

    std::unique_ptr<LampPort> lampPort = openLampPort(options);
    std::unique_ptr<Trace> trace;
    if (!options.traceFile.empty()) {
        trace = std::make_unique<Trace>(options.traceFile);
        if (!trace->isOpen()) {
            fail(exitFailure, "cannot open the trace file " + options.traceFile + ": " +
                                  std::strerror(trace->openError()));
        }
        lampPort = std::make_unique<TracingLampPort>(std::move(lampPort), *trace,
                                                     [epoch] { return epoch.now(); });
    }
    SdlHostConfig config;
    config.epoch = epoch;
    config.scale = options.scale;
    config.fullscreen = options.fullscreen;
    config.lampPort = lampPort.get();
    config.trace = trace.get();
    std::string error;
    std::unique_ptr<SdlHost> sdlHost = SdlHost::open(config, error);
    if (!sdlHost) fail(exitFailure, error);
    std::fprintf(stderr, "glowmasterian: lamps: %s\n", lampPort->describe().c_str());

    setHost(sdlHost.get());
    startUp();
}
