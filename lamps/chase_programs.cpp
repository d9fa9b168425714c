/*
 * Plays one of six lamp patterns over and over until a key is read. runProgram draws the program
 * row, switches the direction hot keys off and repeats the chosen cycle from a table. The cycles
 * are built from on, off and waitStep, while the StepRhythm held by runProgram carries the timing
 * from step to step. Since on and off service the hot keys before each channel, a handler can run
 * in the middle of a cycle.
 */
#include "lamps/chase_programs.h"

#include "core/controller_state.h"
#include "core/hot_keys.h"
#include "lamps/lamp_output.h"
#include "lamps/step_timing.h"
#include "panel/display.h"
#include "panel/display_windows.h"
#include "panel/panel_geometry.h"
#include "platform/host.h"
#include "platform/keyboard.h"

#include <cmath>
#include <initializer_list>
#include <random>

namespace {
constexpr int directionTraps[] = {trap::forward, trap::backward, trap::bounce};

void on(std::initializer_list<std::int16_t> channels)
{
    for (const std::int16_t n : channels) {
        serviceHotKeys();
        lampOn(n);
    }
}

void off(std::initializer_list<std::int16_t> channels)
{
    for (const std::int16_t n : channels) {
        serviceHotKeys();
        lampOff(n);
    }
}

// One step that lights `channels`, waits, and darkens them again.
void flashStep(std::initializer_list<std::int16_t> channels)
{
    on(channels);
    waitStep();
    off(channels);
}

void cycleP1()
{
    serviceHotKeys();
    controller.currentChannel = drawRandomChannel(host().secondsSinceMidnight());
    const std::int16_t c = controller.currentChannel;
    flashStep({c});
}

// The end pairs, 1-8 and 4-5, come once a cycle, so the repeat holds neither for two steps.
void cycleP2()
{
    flashStep({1, 8});
    flashStep({2, 7});
    flashStep({3, 6});
    flashStep({4, 5});
    flashStep({3, 6});
    flashStep({2, 7});
}

void cycleP3()
{
    flashStep({1, 2});
    flashStep({3, 4});
    flashStep({5, 6});
    flashStep({7, 8});
}

void cycleP4()
{
    for (std::int16_t n = 1; n <= channelCount; ++n) {
        on({n});
        waitStep();
    }
    for (std::int16_t n = 1; n <= channelCount; ++n) {
        off({n});
        waitStep();
    }
}

void cycleP5()
{
    flashStep({1, 3, 5, 7});
    flashStep({2, 4, 6, 8});
}

void cycleP6()
{
    on({1, 8});
    waitStep();
    on({2, 7});
    waitStep();
    on({3, 6});
    waitStep();
    on({4, 5});
    waitStep();
    off({4, 5});
    waitStep();
    off({3, 6});
    waitStep();
    off({2, 7});
    waitStep();
    off({1, 8});
    waitStep();
}

constexpr void (*const cycles[])() = {cycleP1, cycleP2, cycleP3, cycleP4, cycleP5, cycleP6};
} // namespace

std::int16_t drawRandomChannel(double secondsSinceMidnight)
{
    // Microseconds of the day, so draws a few milliseconds apart get different seeds.
    std::mt19937 generator(static_cast<std::uint32_t>(std::llround(secondsSinceMidnight * 1e6)));
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // A draw of 0.5 gives floor(4.0) + 1 = channel 5.
    return static_cast<std::int16_t>(std::floor(8 * unit(generator)) + 1);
}

void runProgram(std::int16_t k)
{
    clearUnlatchedIndicators();
    putText(effectRow, effectLabelColumn, controller.colourEffectLabel, "EFFECT");
    dimProgramRow();
    putText(effectRow, programDigitColumn(k), controller.colourProgramNumber,
            std::string(1, static_cast<char>('0' + k)));
    for (const int n : directionTraps) setHotKey(n, false);

    // Has to live as long as the loop: waitStep finds it through a pointer, and without it each
    // timed step would start from now.
    const StepRhythm rhythm;
    for (;;) {
        serviceHotKeys();
        // Read only between cycles, so a cycle under way plays out first.
        if (keyboard().read()) break;
        // k must be 1 to 6; nothing here checks it.
        cycles[k - 1]();
    }

    for (const int n : directionTraps) setHotKey(n, true);
    dimProgramRow();
}
