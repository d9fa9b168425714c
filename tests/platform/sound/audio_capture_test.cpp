// The capture's choice of its input at the start, over scripted inputs: one that finds no
// sound system is passed over, the first that answers is used (its failure is the start's),
// one whose sound server does not answer yet starts the capture and is said once, and what an
// open input hands on reaches the analysis.

#include "platform/sound/audio_capture.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// What an input does when started: Absent returns no outcome, so the next is tried; Fails returns
// a failure, which ends the search. Opens and Waits both start and feed a block; they differ only
// in what waiting() says.
enum class Answer { Absent, Fails, Opens, Waits };

// Kept outside the input, because the capture takes ownership of the inputs and the test still has
// to read the counts.
struct Record {
    int starts = 0;
    int closes = 0;
    int finishes = 0;
};

// Stands in for a sound system without any device or thread: everything it does happens inside the
// call, so the results can be checked straight after.
class ScriptedInput final : public AudioInput {
public:
    ScriptedInput(Answer given, std::string label, Record& into) : answer(given), name(std::move(label)), record(into)
    {
    }

    std::optional<Outcome> start(SoundFeed& into, unsigned) override
    {
        // Counted before the answer is looked at, so absent and failing inputs count as tried too.
        ++record.starts;
        if (answer == Answer::Absent) return std::nullopt;
        if (answer == Answer::Fails) return Outcome::failure("cannot open " + name);
        feed = &into;
        // The feed is told the rate before it gets samples. The single silent block handed on
        // below is what the test later finds as one block heard.
        feed->begin(wantedCaptureRate);
        open = everOpen = true;
        const std::vector<float> block(1024, 0.0f);
        feed->hear(block);
        return Outcome::success();
    }
    // A retry is turned down and does not add to the starts.
    Outcome reopen() override { return Outcome::failure("not again"); }
    bool opened() const override { return open; }
    bool broken() const override { return false; }
    void close() override
    {
        ++record.closes;
        open = false;
    }
    void finish() override { ++record.finishes; }
    std::string waiting() const override { return answer == Answer::Waits ? "the sound server does not answer" : ""; }
    // Depends on everOpen, not open, so the description outlives close() but stays empty for an
    // input that never started.
    std::string describe() const override { return everOpen ? name + " at 48000 Hz" : ""; }
    std::optional<std::vector<std::string>> devices() override
    {
        // No value means no sound system, which differs from a system with an empty list of
        // devices.
        if (answer == Answer::Absent) return std::nullopt;
        return std::vector<std::string>{name};
    }

private:
    Answer answer;
    std::string name;
    Record& record;
    SoundFeed* feed = nullptr;
    bool open = false;
    bool everOpen = false;
};

// One row of the start test; the order of its inputs is the order in which they are tried.
struct Case {
    const char* what;
    std::vector<Answer> inputs;
    const char* problem;   // empty: the start works
    const char* described; // what the start opened
    std::vector<std::string> said;
};

// GoogleTest finds this by argument lookup and prints the row's name instead of its raw bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.what; }

class AudioCaptureStart : public testing::TestWithParam<Case> {};

TEST_P(AudioCaptureStart, TakesTheFirstInputThatAnswers)
{
    const Case& c = GetParam();
    // Sized up front and never grown: each input holds a reference to its element, which a
    // reallocation would leave dangling. Declared before the capture, it also outlives the inputs.
    std::vector<Record> records(c.inputs.size());
    std::vector<std::unique_ptr<AudioInput>> inputs;
    for (std::size_t i = 0; i < c.inputs.size(); ++i)
        inputs.push_back(std::make_unique<ScriptedInput>(c.inputs[i], "input " + std::to_string(i), records[i]));
    std::vector<std::string> said;
    AudioCapture capture(std::move(inputs), "", BeatMode::Beat, BeatSettings{}, [] {},
                         [&said](const std::string& line) { said.push_back(line); });
    const Outcome started = capture.start();
    EXPECT_EQ(started.problem, c.problem);
    EXPECT_EQ(capture.describe(), c.described);
    // The whole list is compared, so a line said twice fails as surely as a missing one.
    EXPECT_EQ(said, c.said);
    if (started.ok()) {
        EXPECT_EQ(capture.blocksHeard(), 1u);
    }
    // Stopped explicitly so that the counts below are read while the capture still exists and owe
    // nothing to its destructor.
    capture.stop();
    for (std::size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE("input " + std::to_string(i));
        // Each input is tried until one answers; every one is finished at the stop.
        const bool tried = i == 0 || c.inputs[i - 1] == Answer::Absent;
        // In lists of two, the input before tells whether this one was tried. Absent then Opens
        // gives starts of 1 and 1, and closes of 0 and 1: only an input that started is closed,
        // and exactly once.
        EXPECT_EQ(records[i].starts, tried ? 1 : 0);
        EXPECT_GE(records[i].finishes, 1);
        EXPECT_EQ(records[i].closes, tried && (c.inputs[i] == Answer::Opens || c.inputs[i] == Answer::Waits) ? 1 : 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    AudioCapture, AudioCaptureStart,
    testing::Values(
        Case{"the first opens", {Answer::Opens, Answer::Opens}, "", "input 0 at 48000 Hz", {}},
        Case{"no sound system for the first", {Answer::Absent, Answer::Opens}, "", "input 1 at 48000 Hz", {}},
        Case{"the first refuses", {Answer::Fails, Answer::Opens}, "cannot open input 0", "", {}},
        Case{"none has a sound system",
             {Answer::Absent, Answer::Absent},
             "no audio capture device found: connect a microphone or a line input, or run a sound server "
             "(PulseAudio, PipeWire), whose output monitors are capture devices too",
             "",
             {}},
        Case{"the sound server does not answer yet",
             {Answer::Waits, Answer::Opens},
             "",
             "input 0 at 48000 Hz (not open yet: the sound server does not answer)",
             {"sound: the default capture device is not available: the sound server does not answer; Line steps get "
              "no beats until it is, tried again until then"}}),
    [](const testing::TestParamInfo<Case>& caseInfo) {
        // Test names may not hold spaces, so "the first opens" becomes "the_first_opens". A row's
        // name should therefore keep to letters, digits and spaces, and be unique.
        std::string name = caseInfo.param.what;
        for (char& ch : name) {
            if (ch == ' ') ch = '_';
        }
        return name;
    });

TEST(AudioCaptureDevices, FromTheFirstInputWithASoundSystem)
{
    // The constructor needs a record for each input; the counts are not looked at here.
    Record absent;
    Record present;
    std::vector<std::unique_ptr<AudioInput>> inputs;
    inputs.push_back(std::make_unique<ScriptedInput>(Answer::Absent, "server", absent));
    inputs.push_back(std::make_unique<ScriptedInput>(Answer::Opens, "card", present));
    // Lists without starting a capture: the absent server is passed over and only the card's own
    // list comes back.
    EXPECT_EQ(AudioCapture::listCaptureDevices(inputs), std::vector<std::string>{"card"});
}

} // namespace
