#pragma once
// Something the host's waits look after while the controller sleeps, such as the retry of a
// lost lamp device: each has its due time, and a wait with room for it runs it.

#include "platform/host.h"

#include <optional>

class WaitService {
public:
    virtual ~WaitService() = default;

    // When service() is next due; nullopt while nothing is pending. Read at every wait.
    virtual std::optional<Instant> serviceDue() const = 0;
    // Does what is due; returns within a few milliseconds at worst.
    virtual void service() = 0;
};
