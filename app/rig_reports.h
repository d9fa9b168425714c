#pragma once
// The program's one RigStatusBoard, and what the lamp device's reports tell it: the device
// lost or back.

#include "platform/lamp_devices/device_port.h"
#include "platform/rig_status.h"

RigStatusBoard& rigStatus();
void noteLampReport(RigStatusBoard& board, const DeviceReport& report);
