#pragma once
// The beat of music in live audio: the quarter-note pulse, not every drum hit. An onset
// strength that hears the low drums (a low-pass under the kick's and the bass's range) judged
// against a noise floor, and a tempo and phase tracker on those onsets. Once locked, it offers
// a grid of beats ahead of the samples, so a beat can be given at the instant the grid
// predicts, not when the samples that hold it arrive; onsets only correct its phase and
// tempo. Unlocked (the start, silence, a tempo change, noise) it offers none. Positions count
// sample frames from the stream's start. Used on the audio capture thread; no SDL here.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

// What a sound input's beats are: the followed quarter-note pulse, or every onset (a strobe
// of each drum hit, BeatDetector).
enum class BeatMode { Beat, Hits };

// The beats to come: anchor + k × period for whole k, up to validUntil.
struct BeatGrid {
    double anchor = 0;
    double period = 0;
    double validUntil = 0;
};

// The first beat of `grid` after `lastGiven` (none: -infinity) that is not earlier than
// `earliest` and not past its end. A beat within half a period of the last one given is the
// same beat moved by a correction, so none is given twice.
std::optional<double> nextBeatOf(const BeatGrid& grid, std::optional<double> lastGiven, double earliest);

class BeatFollower {
public:
    static constexpr std::size_t hopFrames = 128;
    // A beat of the grid that the samples showed only after its instant is still given this
    // late (the one that locks the grid, mostly); a later one is let go.
    static constexpr double latestBeatSeconds = 0.025;
    static constexpr double slowestBpm = 60;
    static constexpr double fastestBpm = 180;

    explicit BeatFollower(unsigned sampleRate);

    void feed(std::span<const float> samples);

    // The beats ahead while locked.
    std::optional<BeatGrid> grid() const;
    // Low-drum onsets heard so far (for tests and benchmarks).
    std::uint64_t onsetsHeard() const { return onsetCount; }
    // The newest onset's position and strength (dB above the floor); none before the first.
    std::optional<std::pair<double, float>> newestOnset() const
    {
        if (onsetTotal == 0) return std::nullopt;
        return std::pair{onsetBack(0).at, onsetBack(0).strength};
    }
    // Samples fed so far.
    std::uint64_t position() const { return fed + filled; }
    unsigned sampleRate() const { return rate; }

private:
    struct Onset {
        double at = 0;       // frames
        float strength = 0;  // dB above the floor
        bool measured = false;     // whether fallingPitch is known yet
        bool fallingPitch = false; // a kick's: its body's pitch falls, a bass note's stays
    };
    static constexpr std::size_t keptOnsets = 32;
    static constexpr std::size_t levelHops = 8;

    void analyseHop();
    // Where the low band's rise that ends now began: the last time it stood near `before`.
    double riseStart(double now, float before) const;
    // The start of a broadband attack just before the low band's rise at `at`, or `at`.
    double attackBefore(double at) const;
    // Whether the full band's envelope rose by most of its level in one hop lately.
    bool struckWithin(double seconds) const;
    // An onset; `replacing` the newest one, which was none.
    void heard(double at, float strength, bool replacing);
    // Whether the low band's pitch falls over the first cycles after `at`; none until they are in.
    std::optional<bool> pitchFallsAfter(double at) const;
    // The broadband attacks near `at` (sum of the full band's rises), zero outside the past kept.
    double accentNear(double at) const;
    // `grid` or the same grid half a beat on, whichever holds the kicks (the hits whose pitch
    // falls) or else the louder hits: the beat lies on the kick and snare, not on an off-beat
    // bass line that may be louder low down.
    BeatGrid onAccents(BeatGrid grid) const;
    // A grid through the newest onset and three before it, one period apart.
    std::optional<BeatGrid> chainThroughNewest() const;
    void follow(double at);
    const Onset& onsetBack(std::size_t back) const { return onsets[(nextOnset + keptOnsets - 1 - back) % keptOnsets]; }
    bool near(double at, double to, double tolerance) const;
    // A period in frames, brought within the tempi followed.
    double withinTempi(double frames) const;

    unsigned rate;
    double frameSeconds;
    // The low-pass: two biquads, direct form II transposed.
    struct Biquad {
        double b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0, z1 = 0, z2 = 0;
        double step(double x);
    };
    std::array<Biquad, 2> lowPass;
    std::array<float, hopFrames> hop{};
    std::size_t filled = 0;
    std::uint64_t fed = 0;

    double envelopeDecay = 0;
    double envelope = 0;
    double fullEnvelope = 0; // the whole band's, the same way
    std::array<float, levelHops> lowLevel{}; // the envelope at the end of each hop, dB, a ring
    // The full band's envelope's rise over each hop, over the last seconds, a ring.
    static constexpr std::size_t accentHops = 4096;
    std::vector<float> accents = std::vector<float>(accentHops);
    double lastFullEnvelope = 0;
    // The low band's last rising zero crossings, frames, a ring.
    static constexpr std::size_t keptCrossings = 64;
    std::array<double, keptCrossings> crossings{};
    std::size_t crossingCount = 0;
    double lastLow = 0;
    std::size_t nextHop = 0;
    double fullSmooth = 0; // full band's mean square, smoothed over about 100 ms
    // The low band's level every few hops over the last seconds, for the floor.
    static constexpr std::size_t floorHistory = 80;
    std::array<float, floorHistory> floorLevels{};
    std::size_t nextFloorLevel = 0;
    std::size_t floorLevelsKept = 0; // since the sound began
    std::size_t hopsCounted = 0;
    float floorDb = 0;
    double lastOnsetAt = -1e12;
    bool rising = false;

    std::array<Onset, keptOnsets> onsets{};
    std::size_t nextOnset = 0;
    std::size_t onsetTotal = 0;
    std::uint64_t onsetCount = 0;
    // Every low hit, the onsets and the kicks heard under a ringing note, for where the kicks are.
    std::array<Onset, keptOnsets> hits{};
    std::size_t nextHit = 0;
    std::size_t hitTotal = 0;
    double lastHitAt = -1e12;

    bool locked = false;
    double anchor = 0;      // a beat of the grid, frames
    double period = 0;      // frames
    double lastSupport = 0; // the last onset on the grid
    int missedRun = 0;      // strong onsets off the grid in a row
    // The onsets on the grid on consecutive beats up to the last one, the one before it, and
    // the last one's error.
    int supportsInRow = 0;
    double supportBeforeLast = 0;
    double lastError = 0;
    bool music = false;
};

// The beats the live path gives for `samples` arriving in blocks of `blockFrames` exactly on
// time, as positions in frames: each at its grid's instant, or at the block that showed it
// when that came later. For tests and benchmarks.
std::vector<double> followedBeats(std::span<const float> samples, unsigned sampleRate, std::size_t blockFrames);
