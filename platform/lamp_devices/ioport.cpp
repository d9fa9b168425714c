/*
 * Reaches the port's registers with direct port instructions through a seam, whose Linux
 * implementation is one shared object. Opening asks the kernel for both addresses and sets a flag
 * that the later register accesses check first; closing gives the addresses back and clears it.
 * When the kernel refuses for lack of permission, the lockdown mode decides which cause and remedy
 * the user is told.
 */
#include "platform/lamp_devices/ioport.h"

#include "platform/printable.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define GLOWMASTERIAN_PORT_IO 1
#endif

PortIoSeam::~PortIoSeam() = default;

namespace {

// The data register and the status register right after it.
constexpr unsigned registerCount = statusRegisterAddress - dataRegisterAddress + 1;

constexpr const char* lockdownFile = "/sys/kernel/security/lockdown";

class LinuxPortIo final : public PortIoSeam {
public:
    std::string lockdownMode() override
    {
        // A file that cannot be opened reads as empty text, which ends up as the empty mode, the
        // same answer as for text without brackets.
        std::ifstream file(lockdownFile);
        const std::string text{std::istreambuf_iterator<char>(file), {}};
        return activeLockdownMode(text);
    }

#ifdef GLOWMASTERIAN_PORT_IO
    int permit(std::uint16_t first, unsigned count, bool allow) override
    {
        // Linux keeps these permissions per thread, so the thread that grants them must be the one
        // that goes on to use the ports. The errno value is negated to fit the seam's convention.
        return ioperm(first, count, allow ? 1 : 0) == 0 ? 0 : -errno;
    }
    // outb takes the value first and the port second, the reverse of the seam's order.
    void out(std::uint16_t address, std::uint8_t value) override { outb(value, address); }
    std::uint8_t in(std::uint16_t address) override { return inb(address); }
#else
    int permit(std::uint16_t, unsigned, bool) override { return -ENOSYS; }
    void out(std::uint16_t, std::uint8_t) override {}
    std::uint8_t in(std::uint16_t) override { return 0; }
#endif
};

} // namespace

std::string activeLockdownMode(std::string_view lockdownFileText)
{
    // In "none [integrity] confidentiality" the brackets are at 5 and 15, so the 9 characters from
    // 6 are returned.
    const auto open = lockdownFileText.find('[');
    if (open == std::string_view::npos) return {};
    const auto close = lockdownFileText.find(']', open);
    if (close == std::string_view::npos) return {};
    return std::string(lockdownFileText.substr(open + 1, close - open - 1));
}

PortIoSeam& linuxPortIo()
{
    static LinuxPortIo system;
    return system;
}

IoportLampDevice::~IoportLampDevice() { close(); }

std::string IoportLampDevice::describe() const
{
    return "ioport " + std::to_string(dataRegisterAddress) + " and " +
           std::to_string(statusRegisterAddress);
}

Outcome IoportLampDevice::open(Duration)
{
    // Opening again while the permission is held succeeds without another system call.
    if (permitted) return Outcome::success();
    const int result = system.permit(dataRegisterAddress, registerCount, true);
    if (result == 0) {
        permitted = true;
        return Outcome::success();
    }
    const std::string addresses =
        std::to_string(dataRegisterAddress) + " and " + std::to_string(statusRegisterAddress);
    // Any other error, such as ENOSYS, is no matter of privilege, so the lockdown state is not
    // read and no remedy is offered.
    if (result != -EPERM && result != -EACCES) {
        return Outcome::failure("direct port I/O at " + addresses +
                                      " is not available: " + std::strerror(-result));
    }
    constexpr const char* ppdevInstead = "use --lamps=ppdev instead (it needs only the lp group)";
    const std::string refused = "direct port I/O at " + addresses + " is not permitted: ";
    const std::string lockdown = system.lockdownMode();
    if (!lockdown.empty() && lockdown != "none") {
        return Outcome::failure(refused + "the kernel is in lockdown (" + printable(lockdown) + ")",
                                      "lockdown, which Secure Boot usually brings, refuses port "
                                      "I/O even to root; " +
                                          std::string(ppdevInstead));
    }
    const std::string needs = "it needs root or the CAP_SYS_RAWIO capability";
    if (lockdown.empty()) {
        // The kernel does not say whether it is in lockdown, so both causes are possible.
        return Outcome::failure(refused + std::strerror(-result),
                                      needs + ", and a kernel in lockdown refuses it even to "
                                              "root; " +
                                          ppdevInstead);
    }
    // Only the mode "none" gets here, which rules lockdown out and leaves missing privilege as the
    // cause to name.
    return Outcome::failure(refused + std::strerror(-result), needs + "; " + ppdevInstead);
}

Outcome IoportLampDevice::writeData(std::uint8_t value)
{
    if (!permitted) return Outcome::failure("port I/O is not permitted");
    system.out(dataRegisterAddress, value);
    return Outcome::success();
}

Outcome IoportLampDevice::readStatus(std::uint8_t& status)
{
    if (!permitted) return Outcome::failure("port I/O is not permitted");
    status = system.in(statusRegisterAddress);
    return Outcome::success();
}

void IoportLampDevice::crashLampsOff() noexcept
{
    if (permitted) system.out(dataRegisterAddress, 0);
}

void IoportLampDevice::close()
{
    // The destructor closes too, so a second close must find nothing to do.
    if (!permitted) return;
    static_cast<void>(system.permit(dataRegisterAddress, registerCount, false));
    permitted = false;
}
