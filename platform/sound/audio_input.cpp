/*
 * Builds message texts about capture devices, passing each given name through printable() before
 * it is shown.
 */
#include "platform/sound/audio_input.h"

#include "platform/printable.h"

std::string captureDeviceLabel(const std::string& device)
{
    return device.empty() ? "the default capture device" : "capture device '" + printable(device) + "'";
}

// With no names, the text ends at the colon.
std::string unknownDeviceText(const std::string& device, const std::vector<std::string>& names)
{
    std::string listed = "there is no " + captureDeviceLabel(device) + "; the capture devices are:";
    for (const auto& name : names) listed += "\n  " + printable(name);
    return listed;
}
