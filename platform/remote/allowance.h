#pragma once
// What a sender may still spend (messages, bytes, guesses, connections pushed out): it fills
// at a steady rate up to a burst and is full at the start. Pure bookkeeping on the clock the
// caller gives; a time earlier than the last one seen adds nothing.

#include <algorithm>
#include <chrono>

class Allowance {
public:
    using Clock = std::chrono::steady_clock;

    Allowance(double perSecond, double burst) : rate(perSecond), most(burst), level(burst) {}
    Allowance(double perSecond, double burst, Clock::time_point now) : Allowance(perSecond, burst) { refilled = now; }

    // What is left at `now`, with what has come in since the last take or spend.
    double left(Clock::time_point now) const
    {
        if (refilled == Clock::time_point{} || now <= refilled) return level;
        return std::min(most, level + std::chrono::duration<double>(now - refilled).count() * rate);
    }
    // Takes `amount` when that much is left; otherwise takes nothing.
    bool take(Clock::time_point now, double amount = 1)
    {
        refill(now);
        if (level < amount) return false;
        level -= amount;
        return true;
    }
    // Takes `amount` whatever is left, into debt if need be; what is left then.
    double spend(Clock::time_point now, double amount)
    {
        refill(now);
        level -= amount;
        return level;
    }
    // Gives back what was taken, up to the burst.
    void giveBack(double amount) { level = std::min(most, level + amount); }

private:
    void refill(Clock::time_point now)
    {
        level = left(now);
        if (refilled == Clock::time_point{} || now > refilled) refilled = now;
    }

    double rate;
    double most;
    double level;
    Clock::time_point refilled{};
};
