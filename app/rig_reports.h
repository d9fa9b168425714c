#pragma once
// The program's one RigStatusBoard, and what the lamp device's lines on standard error tell
// it: the device lost ("lamps: lost …") or back ("lamps: … is back").

#include "platform/rig_status.h"

#include <string>

RigStatusBoard& rigStatus();
void noteLampLine(RigStatusBoard& board, const std::string& line);
