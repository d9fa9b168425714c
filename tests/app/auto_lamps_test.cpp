/*
 * Checks when autoLampsFallbackReason() adds the fix of a failed open to its reason: only with a
 * port present and a fix in the outcome. The text is then the problem, a semicolon and the fix.
 */
#include "app/auto_lamps.h"

#include <gtest/gtest.h>

namespace {

TEST(AutoLamps, TheFixComesOnlyWithAPortThatIsThere)
{
    const Outcome missing = Outcome::failure(
        "cannot open /dev/parport0: No such file or directory",
        "load the parallel-port drivers (sudo modprobe parport_pc ppdev)");
    const Outcome refused = Outcome::failure(
        "cannot open /dev/parport0: Permission denied", "add yourself to the lp group");
    const Outcome noFix = Outcome::failure("PPCLAIM on /dev/parport0 failed: Input/output error");
    // outcome is a reference, so the outcomes above must outlive the table. refused appears twice
    // with only portPresent changed, which shows that the flag decides whether its fix is added.
    const struct {
        const char* name;
        const Outcome& outcome;
        bool portPresent;
        std::string reason;
    } cases[] = {
        {"no port", missing, false, "cannot open /dev/parport0: No such file or directory"},
        {"a port this user may not open", refused, true,
         "cannot open /dev/parport0: Permission denied; add yourself to the lp group"},
        {"a port gone between the open and the look", refused, false,
         "cannot open /dev/parport0: Permission denied"},
        {"a port with no fix to offer", noFix, true, "PPCLAIM on /dev/parport0 failed: Input/output error"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(autoLampsFallbackReason(c.outcome, c.portPresent), c.reason) << c.name;
}

} // namespace
