#include "platform/remote/connection_limits.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstring>

ConnectionLimits::Admission ConnectionLimits::admit(Id id, const std::string& address, Clock::time_point now)
{
    Admission admission;
    closed(id); // a descriptor number used again
    const std::size_t own = countFrom(address);
    if (own >= perAddress || connections.size() >= anonymous) {
        // Room is made by the oldest connection that is not being answered: of the address
        // itself when it is at its bound, else of the addresses that hold the most, unless
        // they hold fewer than the newcomer's. A new connection is the last to go, so it
        // has the time of many others' arrivals to send its request.
        std::size_t most = 0;
        if (own < perAddress) {
            for (const auto& [other, connection] : connections)
                if (!connection.answering) most = std::max(most, countFrom(connection.address));
            if (most < own || most == 0) return admission;
        }
        std::optional<Id> oldest;
        std::uint64_t oldestOrder = 0;
        for (const auto& [other, connection] : connections) {
            if (connection.answering) continue;
            const bool candidate = own >= perAddress ? connection.address == address
                                                     : countFrom(connection.address) == most;
            if (candidate && (!oldest || connection.order < oldestOrder)) {
                oldest = other;
                oldestOrder = connection.order;
            }
        }
        if (!oldest) return admission;
        drop(*oldest, admission.dropped);
    }
    connections[id] = Connection{address, now + requestLimit, ++admitted, false, false};
    ++perAddressCount[address];
    admission.admitted = true;
    return admission;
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
