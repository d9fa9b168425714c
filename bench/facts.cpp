// The controller's own facts for the benchmark scripts, so that a change of the step formula,
// the settings file or a scan code is made once, in the library:
//   bench_facts step-us SPEED DELAYLOOPS    the step's length in microseconds
//   bench_facts settings FILE SPEED DELAYLOOPS
//                                           a settings file of the defaults with that speed
//                                           and delayLoops, as the controller writes it
//   bench_facts scan NAME                   the set-1 scan code of a key (enter, f1, f11, f12)

#include "core/controller_state.h"
#include "core/service_waits.h"
#include "core/settings_file.h"
#include "lamps/step_timing.h"
#include "platform/keyboard.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

int usage()
{
    std::fputs("usage: bench_facts step-us SPEED DELAYLOOPS | settings FILE SPEED DELAYLOOPS | scan NAME\n",
               stderr);
    return 2;
}

int number(const char* text) { return static_cast<int>(std::strtol(text, nullptr, 10)); }

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) return usage();
    const std::string_view what = argv[1];
    if (what == "step-us" && argc == 4) {
        const Duration step = passDuration(number(argv[3]) * innerPassesAt(number(argv[2])));
        std::printf("%lld\n", static_cast<long long>(step.count()));
        return 0;
    }
    if (what == "settings" && argc == 5) {
        setDefaultSettings();
        controller.settingsFileName = argv[2];
        controller.speed = static_cast<std::int16_t>(number(argv[3]));
        controller.delayLoops = static_cast<std::int16_t>(number(argv[4]));
        const Outcome written = writeSettings([](int) {});
        if (written.ok()) return 0;
        std::fprintf(stderr, "bench_facts: %s\n", written.message().c_str());
        return 1;
    }
    if (what == "scan" && argc == 3) {
        const struct {
            std::string_view name;
            std::uint8_t code;
        } keys[] = {{"enter", scanCode::enter}, {"f1", scanCode::f1}, {"f11", scanCode::f11}, {"f12", scanCode::f12}};
        for (const auto& key : keys) {
            if (key.name != argv[2]) continue;
            std::printf("%d\n", key.code);
            return 0;
        }
    }
    return usage();
}
