/*
 * Builds the gathering host around the caller's lamp port, then, if wanted, a window that feeds it
 * keys and shows its pictures. openSpeaker adds to that host, so it can only follow a successful
 * open.
 */
#include "app/real_host.h"

#include "platform/system/report_line.h"

Result<RealHost> openRealHost(const RealHostConfig& config)
{
    LampPort* const port = config.lampPort;
    GatheringHostConfig hostConfig;
    hostConfig.epoch = config.epoch;
    hostConfig.trace = config.trace;
    hostConfig.closeLamps = [port](bool zeroFirst) {
        // The zero has to go out before the port closes.
        if (zeroFirst) port->write(dataRegisterAddress, 0);
        port->close();
    };
    RealHost real;
    real.host = std::make_unique<GatheringHost>(std::move(hostConfig));
    // The host lives on the heap, so this pointer, kept by the window's lost callback, stays good
    // when real is moved out.
    GatheringHost* const host = real.host.get();
    host->addWaitService(*port);
    if (!config.window) return real;
    SdlWindowConfig windowConfig;
    windowConfig.scale = config.scale;
    windowConfig.fullscreen = config.fullscreen;
    windowConfig.report = reportLine;
    windowConfig.keyAt = config.keyAt;
    windowConfig.lost = [host](const std::string& why) { host->endWithoutPanel(why); };
    Result<std::unique_ptr<SdlWindow>> opened = SdlWindow::open(std::move(windowConfig));
    if (!opened.ok()) return opened.outcome();
    real.window = std::move(opened.value());
    host->addKeySource(*real.window);
    host->addPresenter(*real.window);
    return real;
}

void RealHost::openSpeaker()
{
    speaker = std::make_unique<SdlSpeaker>(reportLine);
    host->addPresenter(*speaker);
}
