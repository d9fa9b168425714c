#include "controller/startup.h"

#include "controller/key_bindings.h"
#include "controller/key_loop.h"
#include "controller/power_switch.h"
#include "core/controller_state.h"
#include "core/hot_keys.h"
#include "core/service_waits.h"
#include "core/settings_file.h"
#include "lamps/lamp_output.h"
#include "panel/display.h"
#include "panel/display_windows.h"
#include "panel/panel_layout.h"
#include "platform/host.h"
#include "platform/keyboard.h"

#include <cstdlib>

namespace {
LabelSet labels;
int errorDepth = 0;
} // namespace

void startUp(const std::string& settingsFileName, const std::string& settingsUnusable)
{
    controller.settingsFileName = settingsFileName;

    keyboard().setShiftFlags(host().startupLockState());
    controller.savedShiftFlags = keyboard().shiftFlags();
    keyboard().setShiftFlags(0); // the hot keys match only with no shift or lock state
    resetHotKeys();
    setQuitAction(shutDown);

    if (!settingsUnusable.empty()) {
        // No file can be there: nothing to read and nowhere to write.
        setDefaultSettings();
        computeChecksumLine();
        host().report("settings: " + settingsUnusable + "; running on the default settings");
    } else {
        probeSettingsFile(handleError);
        if (const Outcome loaded = loadSettings(handleError); !loaded.ok())
            host().report("settings: " + loaded.message());
    }
    labels = buildLabels();
    drawPanel(labels);
    enterIdle();
}

void enterIdle()
{
    // Power-off unwinds to here; a loop rather than a call, so a thousand power cycles
    // leave the stack where the first one left it.
    for (;;) {
        try {
            resetControllerState();
            resetDisplays(lampOff);
            armHotKeys();
            waitForKeyPress();
            if (controller.powerOn == 1) mainKeyLoop();
            shutDown();
        } catch (const PowerOff&) {
        }
    }
}

void shutDown()
{
    // The lamps first: what follows talks to the window system, which may not answer.
    writeLampPort(0);
    const auto savedFlags = static_cast<std::uint8_t>(controller.savedShiftFlags);
    keyboard().setShiftFlags(savedFlags);
    host().restoreLockState(savedFlags);
    clearScreen();
    presentDisplay(true);
    restoreDisplayMode();
    host().endProgram(0);
    std::abort(); // a host that returns from endProgram is a bug
}

void handleError(int code)
{
    ++errorDepth;
    holdHotKeyHandlers(true);
    // A write that fails here is tried once more by loadSettings, which reports it.
    if (code == errorFileNotFound) static_cast<void>(writeDefaultSettings(handleError));
    if (--errorDepth == 0) holdHotKeyHandlers(false);
}
