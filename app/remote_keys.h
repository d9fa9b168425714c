#pragma once
// Where a tap on the remote panel's page presses which key: every key drawn on the panel,
// the pixels panel/ draws it on, and the set-1 key the keyboard sends for it.

#include "platform/remote/remote_messages.h"

#include <optional>
#include <vector>

std::vector<TapArea> remotePanelTaps();

// The key drawn at framebuffer pixel (x, y), as a tap there presses it; none off the keys.
std::optional<KeyTransition> panelKeyAt(int x, int y);
