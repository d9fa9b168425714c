#pragma once
// How often the remote panel judges a password. An address that gave a wrong one waits a
// second before its next is judged; every other address is judged at once, so a guesser
// never locks the operator out. Addresses that guessed wrong lately also share a bound for the
// whole server (many addresses of one attacker), which a first try from an address with no
// wrong guess never waits for. Pure bookkeeping on the clock the caller gives.

#include "platform/remote/allowance.h"

#include <chrono>
#include <cstddef>
#include <string>
#include <unordered_map>

class LoginPause {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr auto pause = std::chrono::seconds(1);
    // Wrong guesses are remembered this long after the last one from the address.
    static constexpr auto memory = std::chrono::seconds(60);
    // Guesses judged a second, for all guessing addresses together, after a burst.
    static constexpr double guessesPerSecond = 4;
    static constexpr double guessBurst = 8;
    // Addresses remembered; past it the one that guessed longest ago is forgotten.
    static constexpr std::size_t capacity = 1024;

    // True when a password from `address` (limitedAddress's form) is to be judged now; false:
    // the answer is "wait". A judged attempt from a guessing address takes from the shared
    // bound.
    bool mayTry(const std::string& address, Clock::time_point now);
    // The password judged was wrong, or right.
    void wrong(const std::string& address, Clock::time_point now);
    void right(const std::string& address);

private:
    struct Guesser {
        Clock::time_point allowedFrom;
        Clock::time_point last;
    };
    void forgetOld(Clock::time_point now);

    std::unordered_map<std::string, Guesser> guessers;
    Allowance shared{guessesPerSecond, guessBurst}; // the bound of all guessing addresses
};
