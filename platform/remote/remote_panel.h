#pragma once
// The panel in a web browser: an HTTP and WebSocket server (libwebsockets) on a thread of its
// own serves the page, shows every viewer the framebuffer as it is, pixel for pixel, and takes
// their keys back, as one more key source and presenter of the host.
//
// The controller's thread only ever copies under a short lock: present() keeps the newest
// picture and what changed, beep() counts the beep, and both wake the server thread. Each
// viewer is sent what changed since its last message when its connection can take more, so
// a slow or stalled viewer gets the newest picture, never a queue of old ones, and holds up
// nobody else. Keys arrive on the server thread and wait in a key inbox (platform/key_inbox.h)
// for takeTransitions(); each viewer's held keys go up when it goes.

#include "platform/key_source.h"
#include "platform/outcome.h"
#include "platform/presenter.h"
#include "platform/remote/panel_state.h"
#include "platform/remote/remote_messages.h"
#include "platform/remote/session_tokens.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct RemotePanelConfig {
    std::string address = "127.0.0.1"; // IPv4 or IPv6 address, or "localhost"
    std::uint16_t port = 0;             // 0: any free port (port() tells which)
    // A crypt(3) hash (password_file.h); empty: no password, which only a loopback address
    // may go without.
    std::string passwordHash;
    // PEM files; both empty: plain HTTP.
    std::string tlsCertificate;
    std::string tlsKey;
    // Signs the sessions (session_key.h); none: a key of this process alone, so sessions end
    // with it.
    std::optional<SessionKey> sessionKey;
    std::vector<TapArea> taps; // where the page's taps press which key
    BeepTone beep;
    // Lines for standard error (a viewer refused, a login refused); never a token or a password.
    std::function<void(const std::string&)> report;
    // Called on the server thread with the number of viewers after each arrival or departure.
    std::function<void(int)> viewersChanged;
};

class RemotePanel final : public KeySource, public Presenter {
public:
    static constexpr int maxViewers = 16;

    // Listens and starts the server thread; why not when it cannot (the port in use, an
    // address that is not this machine's, a certificate or key that is not there, does not
    // load or is under a pass-phrase, a non-loopback address without a password, a
    // descriptor limit too low for the connections), as one line without the program's name.
    static Result<std::unique_ptr<RemotePanel>> start(RemotePanelConfig config);
    ~RemotePanel() override;
    RemotePanel(const RemotePanel&) = delete;
    RemotePanel& operator=(const RemotePanel&) = delete;

    // The port it listens on, and the page's address as a browser would open it.
    std::uint16_t port() const;
    std::string pageAddress() const;
    // Viewers connected now.
    int viewerCount() const;

    int descriptor() override;
    void takeTransitions(const Take& take) override;

    void present(std::span<const std::uint8_t> pixels, std::span<const PixelRect> changed,
                 const RgbPalette& palette) override;
    void beep() override;
    // The controls' state for the touch view and the rig's line for the page's title; each
    // viewer gets the newest of each, once.
    void showState(const PanelState& state);
    void showRig(const std::string& line);
    // Tells every viewer the panel has gone (close code 1001) and stops the server thread,
    // within about half a second however the viewers behave.
    void leave() override;

    struct Server; // libwebsockets stays in the .cpp

private:
    explicit RemotePanel(std::unique_ptr<Server> server);
    std::unique_ptr<Server> server;
};
