#pragma once
// Setting up the remote panel's server: the checks that say in plain words why it cannot
// listen (the TLS files, the address and port, the descriptor limit), and the libwebsockets
// context and vhost that listen.

#include "platform/outcome.h"

#include <libwebsockets.h>

#include <cstdint>
#include <string>

// Loads the certificate chain and key as the server will, to say what is wrong with them: a
// file that is not there as the system says it, a key under a pass-phrase (never asked for)
// with the command that writes it out plain, a key of another certificate.
Outcome checkTlsFiles(const std::string& certificate, const std::string& key);

// Binds a socket to the address and port as the server will, so that the port in use or an
// address that is not this machine's can be said in plain words.
Outcome checkBind(const std::string& address, std::uint16_t port);

// Raises the process's descriptor limit, within the hard limit, to hold `connections` on top
// of what the rest of the program opens.
Outcome roomForDescriptors(unsigned connections);

struct ListenerSettings {
    std::string address; // numeric, as listeningAddress() gives it
    std::uint16_t port = 0;
    bool tls = false;
    std::string certificate;
    std::string key;
    const lws_protocols* protocols = nullptr;
    const char* protocolName = nullptr; // of `protocols`: the one every connection is bound to
    void* user = nullptr;               // lws_context_user()'s answer
    unsigned connections = 0;           // the most connections at once
};

// A libwebsockets context with one listening vhost, destroyed with its owner unless destroy()
// was called first.
class ServerContext {
public:
    // Why not, as libwebsockets says it, when the context or the vhost cannot be made.
    static Result<ServerContext> listen(const ListenerSettings& settings, const std::string& where);

    ServerContext() = default;
    ServerContext(ServerContext&& other) noexcept;
    ServerContext& operator=(ServerContext&& other) noexcept;
    ~ServerContext();

    lws_context* context() const { return made; }
    std::uint16_t port() const { return listenPort; }
    // Closes every connection, with their callbacks, on the thread that serves them.
    void destroy();

private:
    lws_context* made = nullptr;
    std::uint16_t listenPort = 0;
};
