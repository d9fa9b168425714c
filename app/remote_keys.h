#pragma once
// Where a tap on the remote panel's page presses which key: every key drawn on the panel,
// the pixels panel/ draws it on, and the set-1 key the keyboard sends for it.

#include "platform/remote/remote_messages.h"

#include <vector>

std::vector<TapArea> remotePanelTaps();
