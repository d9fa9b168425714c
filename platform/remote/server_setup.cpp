/*
 * Does what must succeed before the remote panel's thread can start: checks the TLS files, tries
 * the address and port, makes sure of enough descriptors, and creates the libwebsockets context
 * with its listening vhost. The checks work on OpenSSL objects and a socket of their own, thrown
 * away afterwards, so that a failure gets a precise one-line reason before the library is
 * involved. Passing them reserves nothing: another program can still take the port before listen()
 * binds it. The resulting ServerContext is the single owner of the lws_context.
 */
#include "platform/remote/server_setup.h"

#include "platform/printable.h"
#include "platform/remote/listen_address.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <fcntl.h>
#include <netdb.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

namespace {

// OpenSSL asks for a pass-phrase on the terminal unless told otherwise: never.
int noPassPhrase(char*, int, int, void* asked)
{
    // OpenSSL calls this only when the key is encrypted, so the call itself is the answer
    // keyIsEncrypted() wants. `asked` is null when the callback serves checkTlsFiles()'s context,
    // which sets no user data.
    if (asked != nullptr) *static_cast<bool*>(asked) = true;
    return 0;
}

bool keyIsEncrypted(const std::string& key)
{
    // A file that does not open counts as not encrypted; loading it later gives the real reason.
    BIO* file = BIO_new_file(key.c_str(), "r");
    if (file == nullptr) return false;
    bool asked = false;
    EVP_PKEY* read = PEM_read_bio_PrivateKey(file, nullptr, noPassPhrase, &asked);
    // Whether the key loaded does not matter here, and freeing a null key is allowed. The error
    // queue is emptied so that a failed load does not turn up as the reason for a later failure.
    EVP_PKEY_free(read);
    BIO_free(file);
    ERR_clear_error();
    return asked;
}

// A file that cannot be read, said as the system says it ("No such file or directory"), before
// OpenSSL would call it no PEM file.
Outcome checkReadable(const char* what, const std::string& path)
{
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO, and O_NOCTTY
    // keeps a terminal from becoming the program's controlling one.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return Outcome::failure(std::string("cannot read the ") + what + " " + printable(path) + ": " +
                                std::strerror(errno));
    close(fd);
    return Outcome::success();
}

// OpenSSL's reason for the last failure, or `fallback`.
std::string sslReason(const char* fallback)
{
    // Takes the earliest error in the queue and drops the rest, so one failure's leftovers are not
    // reported for the next.
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return fallback;
    // Null for a code OpenSSL has no text for.
    const char* reason = ERR_reason_error_string(code);
    return reason != nullptr ? reason : fallback;
}

// libwebsockets' own lines: the last error is kept for listen()'s message, nothing printed.
std::mutex logMutex;
// The library's log callback is set for the whole process and gets no user pointer, hence a
// global; the mutex is there because the server thread can log too.
std::string lastLibraryError;
void keepLibraryError(int level, const char* line)
{
    if (level != LLL_ERR || line == nullptr) return;
    const std::lock_guard lock(logMutex);
    lastLibraryError = line;
    while (!lastLibraryError.empty() &&
           (lastLibraryError.back() == '\n' || lastLibraryError.back() == '\r'))
        lastLibraryError.pop_back();
}

std::string takeLibraryError()
{
    // Empties the stored line as it reads it, so an old error is not given as the reason for a
    // later failure.
    const std::lock_guard lock(logMutex);
    return std::exchange(lastLibraryError, {});
}

} // namespace

Outcome checkTlsFiles(const std::string& certificate, const std::string& key)
{
    // Readability comes first for the system's own wording, then encryption, which would otherwise
    // show up only as a key that fails to load.
    if (Outcome readable = checkReadable("certificate", certificate); !readable.ok()) return readable;
    if (Outcome readable = checkReadable("key", key); !readable.ok()) return readable;
    if (keyIsEncrypted(key))
        return Outcome::failure("the key " + printable(key) + " is encrypted with a pass-phrase, which the panel " +
                                "does not ask for; write it out plain (mode 0600) with: openssl pkey -in " +
                                printable(key) + " -out PLAIN, and give PLAIN");
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (context == nullptr) return Outcome::failure("cannot start TLS: " + sslReason("out of memory"));
    SSL_CTX_set_default_passwd_cb(context, noPassPhrase);
    Outcome usable = Outcome::success();
    // The first failing step sets the message. The last one compares key and certificate, so both
    // have to be loaded by then.
    if (SSL_CTX_use_certificate_chain_file(context, certificate.c_str()) != 1) {
        usable = Outcome::failure("cannot use the certificate " + printable(certificate) + ": " +
                                  sslReason("not a PEM certificate"));
    } else if (SSL_CTX_use_PrivateKey_file(context, key.c_str(), SSL_FILETYPE_PEM) != 1) {
        usable = Outcome::failure("cannot use the key " + printable(key) + ": " + sslReason("not a PEM key"));
    } else if (SSL_CTX_check_private_key(context) != 1) {
        usable = Outcome::failure("the key " + printable(key) + " does not belong to the certificate " +
                                  printable(certificate));
    }
    SSL_CTX_free(context);
    ERR_clear_error();
    return usable;
}

Outcome checkBind(const std::string& address, std::uint16_t port)
{
    addrinfo hints{};
    // Numeric only: a host name fails here at once instead of starting a DNS lookup.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    const int resolved = getaddrinfo(address.c_str(), service.c_str(), &hints, &found);
    if (resolved != 0 || found == nullptr)
        return Outcome::failure(printable(address) + " is not an IPv4 or IPv6 address");
    std::string problem;
    const int fd = socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        problem = std::strerror(errno);
    } else {
        const int on = 1;
        // Lets the bind succeed while connections of an earlier run are still in TIME_WAIT; on
        // Linux a port with a live listener is refused all the same.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        // Matches what listen() asks of its vhost. Without it, trying "::" could collide with an
        // IPv4 program on the same port.
        if (found->ai_family == AF_INET6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
        // Port 0 makes the system pick a free port, so it does not run into EADDRINUSE for a port
        // in use.
        if (bind(fd, found->ai_addr, found->ai_addrlen) != 0) {
            // Kept at once, since later calls may change errno.
            const int error = errno;
            problem = std::strerror(error);
            if (error == EADDRINUSE)
                problem += " (another program listens there): give another port, or --remote=0 for any free one";
        }
        close(fd);
    }
    freeaddrinfo(found);
    return problem.empty() ? Outcome::success() : Outcome::failure(std::move(problem));
}

// The server's connections on top of what the rest of the program opens (the window, sound,
// MIDI, the lamps).
constexpr rlim_t descriptorsBesides = 128;

Outcome roomForDescriptors(unsigned connections)
{
    rlimit limit{};
    // For 40 connections this is 40 + 128 = 168: a soft limit of 1024 is left alone, while one of
    // 100 under a hard limit of 4096 is raised to 168.
    const rlim_t wanted = connections + descriptorsBesides;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= wanted)
        return Outcome::success();
    limit.rlim_cur = wanted;
    // A process may raise its soft limit up to the hard one without privileges; the hard limit is
    // written back as it was read.
    if ((limit.rlim_max == RLIM_INFINITY || limit.rlim_max >= wanted) && setrlimit(RLIMIT_NOFILE, &limit) == 0)
        return Outcome::success();
    return Outcome::failure("the remote panel needs " + std::to_string(wanted) + " open files and the limit is " +
                            std::to_string(limit.rlim_max) + "; raise it (ulimit -n " + std::to_string(wanted) +
                            ")");
}

Result<ServerContext> ServerContext::listen(const ListenerSettings& settings, const std::string& where)
{
    // Set before the context is created, so that errors from the creation itself are kept for the
    // message.
    lws_set_log_level(LLL_ERR, keepLibraryError);
    lws_context_creation_info contextInfo{};
    // The context alone listens nowhere; the vhost created below brings the port.
    contextInfo.port = CONTEXT_PORT_NO_LISTEN;
    contextInfo.options = LWS_SERVER_OPTION_EXPLICIT_VHOSTS |
                          (settings.tls ? LWS_SERVER_OPTION_DO_SSL_GLOBAL_INIT : 0);
    contextInfo.user = settings.user;
    contextInfo.count_threads = 1;
    // libwebsockets would otherwise size its tables by the process's descriptor limit, which
    // may be a million.
    contextInfo.fd_limit_per_thread = settings.connections;
    ServerContext made;
    made.made = lws_create_context(&contextInfo);
    if (made.made == nullptr) return Outcome::failure("cannot start the remote panel: " + takeLibraryError());
    lws_context_creation_info hostInfo{};
    hostInfo.port = settings.port;
    hostInfo.iface = settings.address.c_str();
    hostInfo.protocols = settings.protocols;
    hostInfo.vhost_name = "glowmasterian";
    // Every connection a raw socket (TLS still the library's): the server reads its own HTTP
    // and WebSocket frames, which libwebsockets 4.1 would judge only in part.
    hostInfo.options = LWS_SERVER_OPTION_FAIL_UPON_UNABLE_TO_BIND | LWS_SERVER_OPTION_ADOPT_APPLY_LISTEN_ACCEPT_CONFIG |
                       (isIpv6Address(settings.address)
                            ? LWS_SERVER_OPTION_IPV6_V6ONLY_MODIFY | LWS_SERVER_OPTION_IPV6_V6ONLY_VALUE
                            : LWS_SERVER_OPTION_DISABLE_IPV6);
    // With the accept-config option above, each accepted socket takes this role and protocol, and
    // so reaches the protocol's callback with raw events rather than HTTP ones.
    hostInfo.listen_accept_role = "raw-skt";
    hostInfo.listen_accept_protocol = settings.protocolName;
    // HTTP/1.1 only: the page's WebSocket is an HTTP/1.1 upgrade.
    hostInfo.alpn = "http/1.1";
    if (settings.tls) {
        // libwebsockets looks for this on the vhost too before it speaks TLS there.
        hostInfo.options |= LWS_SERVER_OPTION_DO_SSL_GLOBAL_INIT;
        hostInfo.ssl_cert_filepath = settings.certificate.c_str();
        hostInfo.ssl_private_key_filepath = settings.key.c_str();
        // An empty pass-phrase given: the library's own load never prompts on the terminal.
        hostInfo.ssl_private_key_password = "";
    }
    lws_vhost* vhost = lws_create_vhost(made.made, &hostInfo);
    if (vhost == nullptr) {
        // Taken before destroy(), during which the library could log another error over it.
        const std::string reason = takeLibraryError();
        made.destroy();
        return Outcome::failure("cannot listen on " + printable(where) + " for the remote panel" +
                                (reason.empty() ? "" : ": " + reason));
    }
    // With port 0 the system chose the port, so the bound one is asked for.
    made.listenPort = static_cast<std::uint16_t>(lws_get_vhost_listen_port(vhost));
    return made;
}

// The source is left with null, so its destructor does nothing and the context is destroyed once.
ServerContext::ServerContext(ServerContext&& other) noexcept
    : made(std::exchange(other.made, nullptr)), listenPort(other.listenPort)
{
}

ServerContext& ServerContext::operator=(ServerContext&& other) noexcept
{
    // Without this test a self-move would destroy the very context it is meant to keep.
    if (this != &other) {
        destroy();
        made = std::exchange(other.made, nullptr);
        listenPort = other.listenPort;
    }
    return *this;
}

ServerContext::~ServerContext() { destroy(); }

void ServerContext::destroy()
{
    // Makes a second call harmless: run() destroys the context on the server thread, and the
    // destructor comes here again later. Connections still open are closed by the destruction and
    // reach the callback, so the context's user object has to be alive still.
    if (made == nullptr) return;
    lws_context_destroy(made);
    made = nullptr;
}
