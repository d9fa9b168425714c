#include "platform/remote/connection_limits.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstring>

ConnectionLimits::Admission ConnectionLimits::admit(Id id, const std::string& address, Clock::time_point now)
{
    Admission admission;
    bool pushedIn = false;
    closed(id); // an id used again
    const std::size_t own = countFrom(address);
    if (own >= perAddress) {
        // The address's own oldest makes room: it holds no one else's place. One kept open
        // after its answer goes first: its browser opens it again by itself, while a fresh one
        // may carry the request of a page that is loading.
        std::optional<Id> oldest =
            oldestWhere([&](const Connection& c) { return c.address == address; }, Prefer::Served);
        if (!oldest) return admission;
        drop(*oldest, admission.dropped);
    } else if (connections.size() >= anonymous) {
        // The oldest connection not being answered makes room: a new connection is the last
        // to go. Each address may push out only so many a second, so that however many
        // addresses an attacker has, a connection lives long enough to send its request.
        std::optional<Id> oldest = oldestWhere([](const Connection&) { return true; }, Prefer::NeverServed);
        if (!oldest || !takeRightToPushOut(address, now)) return admission;
        drop(*oldest, admission.dropped);
        pushedIn = true;
    }
    connections[id] = Connection{address, now + requestLimit, ++admitted};
    connections[id].pushedIn = pushedIn;
    ++perAddressCount[address];
    admission.admitted = true;
    return admission;
}

template <typename Which>
std::optional<ConnectionLimits::Id> ConnectionLimits::oldestWhere(Which which, Prefer prefer) const
{
    // Among other addresses, one that has had an answer is a browser's, kept for its next
    // request: it goes only when no connection that never brought a request is left.
    const bool servedFirst = prefer == Prefer::Served;
    std::optional<Id> oldest;
    std::uint64_t oldestOrder = 0;
    bool oldestServed = !servedFirst;
    for (const auto& [id, connection] : connections) {
        if (connection.answering || !which(connection)) continue;
        const bool before = !oldest || (connection.served == oldestServed ? connection.order < oldestOrder
                                                                          : connection.served == servedFirst);
        if (before) {
            oldest = id;
            oldestOrder = connection.order;
            oldestServed = connection.served;
        }
    }
    return oldest;
}

bool ConnectionLimits::takeRightToPushOut(const std::string& address, Clock::time_point now)
{
    if (pushOuts.size() > 4 * anonymous) {
        // Addresses whose rights are whole again need not be remembered.
        std::erase_if(pushOuts, [&](const auto& entry) { return entry.second.left(now) >= pushOutBurst; });
    }
    return pushOuts.try_emplace(address, pushOutsPerSecond, pushOutBurst, now).first->second.take(now);
}

void ConnectionLimits::drop(Id id, std::vector<Id>& dropped)
{
    closed(id);
    dropped.push_back(id);
}

void ConnectionLimits::requestRead(Id id, Clock::time_point now)
{
    const auto found = connections.find(id);
    if (found == connections.end()) return;
    found->second.deadline = now + answerLimit;
    found->second.answering = true;
    found->second.told = false;
}

void ConnectionLimits::answered(Id id, Clock::time_point now)
{
    const auto found = connections.find(id);
    if (found == connections.end()) return;
    found->second.deadline = now + requestLimit;
    found->second.answering = false;
    found->second.served = true;
    if (found->second.pushedIn) {
        // A connection that brought a request and took its answer gives its address back the
        // right it used: a browser loading the page keeps them, an attacker holding places not.
        found->second.pushedIn = false;
        const auto rights = pushOuts.find(found->second.address);
        if (rights != pushOuts.end()) rights->second.giveBack(1);
    }
    found->second.told = false;
}

void ConnectionLimits::becameViewer(Id id) { closed(id); }

void ConnectionLimits::closed(Id id)
{
    const auto found = connections.find(id);
    if (found == connections.end()) return;
    const auto count = perAddressCount.find(found->second.address);
    if (count != perAddressCount.end() && --count->second == 0) perAddressCount.erase(count);
    connections.erase(found);
}

std::vector<ConnectionLimits::Id> ConnectionLimits::expired(Clock::time_point now)
{
    std::vector<Id> late;
    for (auto& [id, connection] : connections) {
        if (connection.told || now < connection.deadline) continue;
        connection.told = true;
        late.push_back(id);
    }
    return late;
}

std::optional<ConnectionLimits::Clock::time_point> ConnectionLimits::nextDeadline() const
{
    std::optional<Clock::time_point> next;
    for (const auto& [id, connection] : connections)
        if (!connection.told && (!next || connection.deadline < *next)) next = connection.deadline;
    return next;
}

std::size_t ConnectionLimits::countFrom(const std::string& address) const
{
    const auto found = perAddressCount.find(address);
    return found == perAddressCount.end() ? 0 : found->second;
}

std::string limitedAddress(const std::string& address)
{
    in6_addr six{};
    if (inet_pton(AF_INET6, address.c_str(), &six) != 1) return address;
    if (IN6_IS_ADDR_V4MAPPED(&six)) {
        char four[INET_ADDRSTRLEN] = {};
        if (inet_ntop(AF_INET, six.s6_addr + 12, four, sizeof four) != nullptr) return four;
        return address;
    }
    std::memset(six.s6_addr + 8, 0, 8);
    char network[INET6_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET6, &six, network, sizeof network) == nullptr) return address;
    return std::string(network) + "/64";
}
