#pragma once
// The refusal sound: a square wave, as the PC speaker gives it. The window's speaker and the
// remote panel's page both sound it.

inline constexpr int beepHertz = 880;
inline constexpr int beepMillis = 70;
// Every tone is followed by a short silence, so a beep that comes while another sounds is
// heard as a second tone, not as a longer one.
inline constexpr int beepGapMillis = 40;
