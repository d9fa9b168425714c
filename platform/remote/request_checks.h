#pragma once
// What a request to the remote panel's server must show before it is served: the page that
// opens the WebSocket comes from this server (its Origin is the Host it asked), and, where no
// password guards the panel, the Host is a loopback name, so that a site whose name an
// attacker points at 127.0.0.1 (DNS rebinding) cannot read the page or drive the lamps.

#include <string_view>

// True when `origin` (the Origin header) is the page's own: "http://" or, with TLS,
// "https://", then exactly the Host header's value, compared without regard to case.
bool originIsHost(std::string_view origin, std::string_view host, bool tls);

// True for a Host header that names this machine's loopback: localhost, 127.0.0.0/8 or
// [::1], with or without a port.
bool hostIsLoopback(std::string_view host);

// True for a listening address on the loopback: 127.0.0.0/8, ::1 or "localhost".
bool addressIsLoopback(std::string_view address);

// The token of an "Authorization: Bearer TOKEN" header, or empty.
std::string_view bearerToken(std::string_view authorization);

// The session token among the WebSocket subprotocols the page offered
// ("glowmasterian-panel, token.HEX"), or empty.
std::string_view subprotocolToken(std::string_view protocols);
