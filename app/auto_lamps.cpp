/*
 * Words the reason for running panel only; existing ports get the full message.
 */
#include "app/auto_lamps.h"

std::string autoLampsFallbackReason(const Outcome& outcome, bool portPresent)
{
    return portPresent ? outcome.message() : outcome.problem;
}
