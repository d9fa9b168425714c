/*
 * Keeps the one host pointer, not owned; set before use.
 */
#include "platform/host.h"

#include <cassert>

namespace {
Host* currentHost = nullptr;
}

Host& host()
{
    assert(currentHost != nullptr);
    return *currentHost;
}

void setHost(Host* newHost) { currentHost = newHost; }
