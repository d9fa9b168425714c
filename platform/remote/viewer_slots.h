#pragma once
// What each of the remote panel's viewers is due: the newest picture and what of it changed
// since the viewer's last message, the palette, beeps, and the newest of the controls' state
// and of the rig's line. The controller's thread gives them (present, beep, showState,
// showRig) under a short lock; the server thread takes each viewer's next message when its
// connection can take more, so a slow viewer is sent the newest, never a queue.

#include "platform/host.h"
#include "platform/remote/pending_areas.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

class ViewerSlots {
public:
    explicit ViewerSlots(int places);

    // The controller's thread. False when the picture is not the screen's size.
    bool present(std::span<const std::uint8_t> pixels, std::span<const PixelRect> changed,
                 const RgbPalette& palette);
    void beep();
    // False when the message is the one every viewer has already.
    bool showState(std::vector<std::uint8_t> message);
    bool showRig(std::vector<std::uint8_t> message);

    // The server thread: a place for a new viewer, due everything; none when all are taken.
    std::optional<int> claim();
    void release(int slot);
    int places() const { return static_cast<int>(slots.size()); }
    // True when the slot has something to send.
    bool hasWork(int slot);
    // Appends the slot's next message to `out` (nothing when none is due); true when more are due.
    bool appendNext(int slot, std::vector<std::uint8_t>& out);

private:
    struct Slot {
        bool used = false;
        PendingAreas areas;
        bool paletteDue = false;
        int beeps = 0;
        bool stateDue = false; // the newest of the controls' state and of the rig's line
        bool rigDue = false;
    };
    using Pixels = std::array<std::uint8_t, screenWidth * screenHeight>;

    // Keeps `message` as the newest of its kind and has every viewer sent it.
    bool latest(std::vector<std::uint8_t>& kept, std::vector<std::uint8_t> message, bool Slot::*due);
    // Under `mutex`.
    bool workIn(const Slot& slot) const;

    std::mutex mutex;
    Pixels picture{};
    RgbPalette palette{};
    bool havePicture = false;
    std::vector<Slot> slots;
    std::vector<std::uint8_t> stateMessage; // empty until the first
    std::vector<std::uint8_t> rigLine;

    Pixels sending{}; // the server thread's: the areas being sent, copied out of the lock
};
