/*
 * Keeps a table of addresses that guessed wrong and lets mayTry decide from it and the common
 * allowance; the caller asks mayTry before judging a password, then reports wrong or right.
 */
#include "platform/remote/login_pause.h"

#include <algorithm>

bool LoginPause::mayTry(const std::string& address, Clock::time_point now)
{
    const auto found = guessers.find(address);
    if (found == guessers.end() || now - found->second.last >= memory) {
        // A first try is judged whatever the others do; it still counts against them, down to
        // nothing left.
        shared.spend(now, std::min(1.0, shared.left(now)));
        return true;
    }
    // The order counts: a try still inside its own pause stops at the first test and takes nothing
    // from the shared allowance.
    return now >= found->second.allowedFrom && shared.take(now);
}

void LoginPause::wrong(const std::string& address, Clock::time_point now)
{
    forgetOld(now);
    if (guessers.size() >= capacity && !guessers.contains(address)) {
        const auto longestAgo = std::min_element(guessers.begin(), guessers.end(), [](const auto& a, const auto& b) {
            return a.second.last < b.second.last;
        });
        guessers.erase(longestAgo);
    }
    guessers[address] = Guesser{now + pause, now};
}

void LoginPause::right(const std::string& address) { guessers.erase(address); }

void LoginPause::forgetOld(Clock::time_point now)
{
    std::erase_if(guessers, [&](const auto& entry) { return now - entry.second.last >= memory; });
}
