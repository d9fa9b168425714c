#pragma once
// What the remote panel's server lets a connection hold before it has logged in: a request's
// headers (and a login's body) within a short deadline, the answer within a longer one, and
// no more than a few connections from one address. Logged-in viewers are not counted here:
// their room is kept apart, so that whatever anyone holds without the password, the operator's
// page still loads. Pure bookkeeping on the clock the caller gives; the server closes what it
// is told to.

#include "platform/remote/allowance.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class ConnectionLimits {
public:
    using Clock = std::chrono::steady_clock;
    using Id = std::uintptr_t;

    // A browser opens six connections to a host at most; a few more for a second tab.
    static constexpr std::size_t perAddress = 8;
    // Connections not yet logged in, from all addresses together.
    static constexpr std::size_t anonymous = 48;
    // A request's headers, or a login's body, take at most this from the connection's start
    // or the end of its last answer; a slow sender holds nothing longer.
    static constexpr auto requestLimit = std::chrono::milliseconds(2500);
    // An answer (the page's largest file) is taken within this.
    static constexpr auto answerLimit = std::chrono::seconds(10);

    struct Admission {
        bool admitted = false;
        std::vector<Id> dropped; // older connections that make room, to be closed now
    };

    // When all places are taken, a newcomer pushes out an older connection; one address may
    // do that this often (a browser opens six at once), and gets the right back when the
    // connection that used it has had its answer.
    static constexpr double pushOutsPerSecond = 16;
    static constexpr double pushOutBurst = 16;

    // A new connection from `address` (limitedAddress's form). At a bound, room is made by
    // dropping the oldest connection not being answered: of the address itself when it is at
    // its own bound (one that had an answer before one that never had), else of any address
    // (one that never had an answer first) while the newcomer's has the right to push one
    // out; otherwise the newcomer is refused.
    Admission admit(Id id, const std::string& address, Clock::time_point now);
    // The request's headers (and body) are in: its answer has answerLimit.
    void requestRead(Id id, Clock::time_point now);
    // The answer is sent: the next request has requestLimit.
    void answered(Id id, Clock::time_point now);
    // A logged-in viewer now: no deadline, and no longer counted.
    void becameViewer(Id id);
    void closed(Id id);

    // Connections past their deadline (each told once), and the next deadline to wake for.
    std::vector<Id> expired(Clock::time_point now);
    std::optional<Clock::time_point> nextDeadline() const;

    std::size_t count() const { return connections.size(); }
    std::size_t countFrom(const std::string& address) const;

private:
    struct Connection {
        std::string address;
        Clock::time_point deadline;
        std::uint64_t order = 0; // admission order: smaller is older
        bool answering = false;  // its request is in: never dropped for room
        bool served = false;     // it has had an answer
        bool pushedIn = false;   // it took another's place, with a right of its address
        bool told = false;
    };
    void drop(Id id, std::vector<Id>& dropped);
    enum class Prefer { Served, NeverServed };
    template <typename Which> std::optional<Id> oldestWhere(Which which, Prefer prefer) const;
    bool takeRightToPushOut(const std::string& address, Clock::time_point now);

    std::unordered_map<Id, Connection> connections;
    std::unordered_map<std::string, std::size_t> perAddressCount;
    std::unordered_map<std::string, Allowance> pushOuts; // the rights of each address
    std::uint64_t admitted = 0;
};

// The address a limit counts by: an IPv4 address as it is, an IPv6 one by its first 64 bits
// (one network gives a host a whole /64), IPv4 mapped into IPv6 as IPv4.
std::string limitedAddress(const std::string& address);
