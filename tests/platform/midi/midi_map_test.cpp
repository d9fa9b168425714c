/*
 * Checks how mapping text becomes a MidiMap and how the map is then used. Tables of good and bad
 * lines go through parseMidiMap, which gives either the bindings or one message with the line
 * number. Further tests look up messages with find, compare the built-in map with a written list
 * of keys, and turn key names into keys and back. The last test reads real files, where the path
 * takes the place of the name "map" in the errors.
 */
#include "platform/midi/midi_map.h"

#include "platform/keyboard.h"
#include "tests/support/temporary_directory.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace {

// The flag tells apart keys that share a scan code: plain is the bare code, grey the same code
// with the extended prefix.
constexpr MappedKey plain(std::uint8_t scan) { return {scan, false}; }
constexpr MappedKey grey(std::uint8_t scan) { return {scan, true}; }

// Channel 0 stands for a line that names no channel and so answers on all of them.
MidiBinding note(int number, MappedKey key, int channel = 0)
{
    return {ControlKind::Note, static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(channel), false, key};
}
// A speed binding leaves the key at its default, and the comparison covers that too: a parser that
// set a key on a speed line would fail here.
MidiBinding control(ControlKind kind, int number, int channel, bool speed, MappedKey key = {})
{
    return {kind, static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(channel), speed, key};
}

// One line of a map with the single binding it must give.
struct GoodLine {
    const char* line;
    std::optional<MidiBinding> binding; // none: the line maps nothing
};

// The rows show what the parser lets pass: upper or lower case, tabs or no spaces around '=', a
// comment after the key, and the carriage return of a Windows line end. In "note 45 = =" only the
// first '=' separates; the second is the key's name. Digits map to scan codes, not values: 1 is 2
// and 0 is 11.
const GoodLine goodLines[] = {
    {"note 36 = q", note(36, plain(16))},
    {"NOTE 36 = Q", note(36, plain(16))},
    {"  note\t36=q  # flash channel 1\r", note(36, plain(16))},
    {"note 40 channel 10 = F1", note(40, plain(scanCode::f1), 10)},
    {"note 0 channel 16 = f10", note(0, plain(scanCode::f10), 16)},
    {"note 127 = f12", note(127, plain(scanCode::f12))},
    {"note 41 = f11", note(41, plain(scanCode::f11))},
    // The tap key of tap tempo is Tab.
    {"note 48 = tap", note(48, plain(scanCode::tab))},
    {"note 42 = 0", note(42, plain(11))},
    {"note 43 = 1", note(43, plain(2))},
    {"note 44 = m", note(44, plain(50))},
    {"note 45 = =", note(45, plain(scanCode::equals))},
    {"note 46 = minus", note(46, plain(scanCode::minus))},
    {"note 47 = pgdn", note(47, grey(scanCode::pageDown))},
    {"note 48 = ins", note(48, grey(scanCode::insert))},
    {"note 49 = rightshift", note(49, plain(scanCode::rightShift))},
    {"note 50 = escape", note(50, plain(scanCode::escape))},
    {"cc 64 = x", control(ControlKind::Cc, 64, 0, false, plain(scanCode::x))},
    {"cc 7 = speed", control(ControlKind::Cc, 7, 0, true)},
    {"encoder 16 channel 2 = SPEED", control(ControlKind::Encoder, 16, 2, true)},
    // An editor's byte-order mark before the first line is no part of it.
    {"\xef\xbb\xbfnote 50 = escape", note(50, plain(scanCode::escape))},
    {"\xef\xbb\xbf# pads", std::nullopt},
    {"", std::nullopt},
    {" \t\r", std::nullopt},
    {"# note 36 = q", std::nullopt},
    {"   # a comment # with = in it", std::nullopt},
};

TEST(MidiMap, EachGoodLineMapsItsControl)
{
    for (const GoodLine& c : goodLines) {
        const Result<MidiMap> parsed = parseMidiMap(c.line, "map");
        ASSERT_TRUE(parsed.ok()) << "'" << c.line << "': " << parsed.outcome().message();
        const auto& bindings = parsed.value().bindings();
        if (!c.binding) {
            // A blank or comment line must parse well and still leave no binding, so an empty map
            // is no error.
            EXPECT_TRUE(bindings.empty()) << c.line;
            continue;
        }
        // This has to stop the test on a mismatch, as the next line reads the first binding.
        ASSERT_EQ(bindings.size(), 1u) << c.line;
        EXPECT_TRUE(bindings[0] == *c.binding) << c.line;
    }
}

// A text may hold several lines; the message must name the one at fault.
struct BadLine {
    const char* text;
    const char* error; // the whole message, "map:LINE: …"
};

const BadLine badLines[] = {
    {"pad 36 = q", "map:1: 'pad' is no control: a line starts with note, cc or encoder"},
    {"= q", "map:1: a control (note, cc or encoder) and its number come before '='"},
    {"note = q", "map:1: note needs its number, 0 to 127"},
    {"note 128 = q", "map:1: note numbers are 0 to 127, not '128'"},
    {"cc -1 = speed", "map:1: cc numbers are 0 to 127, not '-1'"},
    {"note 0036 = q", "map:1: note numbers are 0 to 127, not '0036'"},
    {"note 36 q", "map:1: note 36 needs '=' and a key name or speed (e.g. note 36 = q)"},
    {"note 36 =", "map:1: a key name or speed comes after '='"},
    {"note 36 = # q", "map:1: a key name or speed comes after '='"},
    {"note 36 = q w", "map:1: one key name or speed after '=', not 'q w'"},
    {"note 36 = qq", "map:1: 'qq' is no key name (the manual lists them)"},
    {"note 36 = f13", "map:1: 'f13' is no key name (the manual lists them)"},
    {"note 36 = shift", "map:1: 'shift' is no key name (the manual lists them)"},
    {"note 36 chan 2 = q", "map:1: only 'channel 1-16' may follow note 36, not 'chan'"},
    {"note 36 channel 2 3 = q", "map:1: only 'channel 1-16' may follow note 36, not '3'"},
    {"note 36 channel = q", "map:1: 'channel' needs its number, 1 to 16"},
    {"note 36 channel 0 = q", "map:1: channels are 1 to 16, not '0'"},
    {"note 36 channel 17 = q", "map:1: channels are 1 to 16, not '17'"},
    {"note 36 = speed", "map:1: a note cannot move the speed: map it to the key = or -, or map a fader "
                        "(cc) or an encoder to speed"},
    {"encoder 16 = x", "map:1: an encoder moves the speed only: encoder 16 = speed"},
    {"note 36 = q\x01", "map:1: the line holds a control character: this is no text file"},
    // Only the file's first bytes may be a byte-order mark; elsewhere the message shows it.
    {"note 36 = q\nnote 37 = w\xef\xbb\xbf", "map:2: 'w\\xef\\xbb\\xbf' is no key name (the manual lists them)"},
    {"\xef\xbb\xbf\xef\xbb\xbfnote 36 = q", "map:1: '\\xef\\xbb\\xbfnote' is no control: a line starts with note, cc or encoder"},
    {"note 36 = q\nnote 36 = w", "map:2: note 36 is mapped already, on line 1"},
    // A line for every channel and one for a single channel meet on that channel.
    {"note 36 channel 3 = q\n\nnote 36 = w", "map:3: note 36 is mapped already, on line 1"},
    {"note 36 = q\nnote 36 channel 3 = w", "map:2: note 36 channel 3 is mapped already, on line 1"},
    // A fader and an encoder are both control changes.
    {"# faders\ncc 7 = speed\nencoder 7 = speed", "map:3: encoder 7 is mapped already, on line 2"},
    {"note 1 = q\nnote 2 = w\npad 3 = e\nnote 4 = r", "map:3: 'pad' is no control: a line starts with note, cc or encoder"},
};

TEST(MidiMap, EachBadLineSaysItsNumberAndWhatIsWrong)
{
    for (const BadLine& c : badLines) {
        const Result<MidiMap> parsed = parseMidiMap(c.text, "map");
        ASSERT_FALSE(parsed.ok()) << c.text;
        // The whole message is compared, so a change to any wording in the parser has to be made
        // in the table as well.
        EXPECT_EQ(parsed.outcome().message(), c.error) << c.text;
    }
    const std::string longLine = "note 36 = q" + std::string(mostMidiMapLineLength, ' ');
    EXPECT_EQ(parseMidiMap(longLine, "map").outcome().message(), "map:1: the line is longer than 200 characters");
}

// What a message finds: its own channel's binding, or the one for every channel.
TEST(MidiMap, MessagesFindTheirBindingByKindChannelAndNumber)
{
    // find answers with the binding's place in the order of the lines, from 0, or -1 for none.
    // Note 36 and cc 36 can share a number because they are different kinds of message.
    const Result<MidiMap> parsed =
        parseMidiMap("note 36 channel 2 = q\nnote 37 = w\ncc 36 = speed\nnote 36 channel 3 = e\n", "map");
    ASSERT_TRUE(parsed.ok()) << parsed.outcome().message();
    const MidiMap& map = parsed.value();
    using enum MidiMap::Message;
    EXPECT_EQ(map.find(Note, 2, 36), 0);
    EXPECT_EQ(map.find(Note, 3, 36), 3);
    // Note 36 is mapped on channels 2 and 3 only, so channel 1 finds nothing.
    EXPECT_EQ(map.find(Note, 1, 36), -1);
    EXPECT_EQ(map.find(Note, 16, 37), 1);
    EXPECT_EQ(map.find(ControlChange, 5, 36), 2);
    EXPECT_EQ(map.find(ControlChange, 5, 37), -1);
    // Outside the ranges nothing is found, and nothing is read outside the table.
    EXPECT_EQ(map.find(Note, 0, 37), -1);
    // Note 37 answers on every channel, so only a check of the channel's range can turn 0 and 17
    // away.
    EXPECT_EQ(map.find(Note, 17, 37), -1);
    EXPECT_EQ(map.find(Note, 1, 128), -1);
    EXPECT_EQ(map.find(Note, 1, -1), -1);
}

// The map the README documents: the flash keys, latching and selecting, Auto, Manual, the
// power, All Off and All On, the triggers, the directions, the six programs, Tap and a fader
// for the speed.
TEST(MidiMap, BuiltInMapIsTheDocumentedOne)
{
    // The text is parsed here as well, so that a mistake in it shows with its line number.
    const Result<MidiMap> parsed = parseMidiMap(builtInMidiMapText(), "docs/midi-map");
    ASSERT_TRUE(parsed.ok()) << parsed.outcome().message();
    const MidiMap map = builtInMidiMap();
    EXPECT_EQ(map.bindings().size(), parsed.value().bindings().size());
    // The place in the list gives the note: q is 36, f5 is 48, x is 60 and tab, the last, is 77.
    // Adding a name in the middle moves all the later ones up by a note.
    const char* const keysFrom36[] = {
        "q",  "w",  "e",  "r",  "t",  "y",  "u",  "i",  "f1",        "f2",    "f3",         "f4",
        "f5", "f6", "f7", "f8", "1",  "2",  "3",  "4",  "5",         "6",     "7",          "8",
        "x",  "z",  "enter", "f11", "f12", "j", "k", "l",
        "leftshift", "space", "rightshift", "ins", "home", "pgup", "del", "end", "pgdn", "tab"};
    int number = 36;
    for (const char* name : keysFrom36) {
        const int at = map.find(MidiMap::Message::Note, 1, number);
        // A -1 must stop the test here, as the cast below would turn it into a huge index.
        ASSERT_GE(at, 0) << "note " << number;
        // A name that keyNamed does not know gives no key, which equals no binding, so a typing
        // error in the list fails too.
        EXPECT_TRUE(map.bindings()[static_cast<std::size_t>(at)].key == keyNamed(name))
            << "note " << number << " is not " << name;
        ++number;
    }
    const int fader = map.find(MidiMap::Message::ControlChange, 1, 7);
    ASSERT_GE(fader, 0);
    EXPECT_TRUE(map.bindings()[static_cast<std::size_t>(fader)].speed);
    // The 42 pads and the fader must be all there is; a further binding in the built-in map would
    // pass the checks above and fail only here.
    EXPECT_EQ(map.bindings().size(), std::size(keysFrom36) + 1);
}

// The monitor writes a key by the name a mapping file reads back as the same key: one table
// both ways, the first of two names (tab, not tap; minus, not -).
TEST(MidiMap, EveryKeyNameComesBack)
{
    // These are the names keyNameOf must choose. A second name such as tap would be read as a key
    // but come back as tab, so it cannot stand in this list.
    for (const char* name : {"a", "q", "p", "l", "z", "m", "1", "0", "9", "f1", "f10", "f11", "f12", "enter", "escape",
                             "space", "tab", "backspace", "minus", "equals", "ins", "del", "home", "end", "pgup", "pgdn",
                             "up", "down", "left", "right", "leftshift", "rightshift", "ctrl", "alt"}) {
        const auto key = keyNamed(name);
        ASSERT_TRUE(key) << name;
        EXPECT_EQ(keyNameOf(*key), name);
    }
    // The other way round, over each scan code below 0x80 with and without the prefix: whatever
    // name keyNameOf gives must lead back to the same code and the same flag.
    for (int scan = 0; scan < 0x80; ++scan)
        for (const bool extended : {false, true}) {
            const MappedKey key{static_cast<std::uint8_t>(scan), extended};
            const std::string name = keyNameOf(key);
            // "?" means the key has no name, so there is nothing to read back. The list above
            // makes sure that not every key falls out here.
            if (name != "?") {
                EXPECT_EQ(keyNamed(name), key) << name;
            }
        }
    EXPECT_EQ(keyNameOf(grey(0x7E)), "?");
}

TEST(MidiMap, FilesAreReadBoundedAndNamedInTheirErrors)
{
    const TemporaryDirectory directory;
    const std::string good = directory.file("pads.map");
    // The stream is a temporary: it is flushed and closed at the end of this statement, before the
    // file is read.
    std::ofstream(good) << "# my pads\nnote 36 = q\ncc 7 = speed\n";
    const Result<MidiMap> read = readMidiMapFile(good);
    ASSERT_TRUE(read.ok()) << read.outcome().message();
    // Three lines but two bindings, as the comment gives none.
    EXPECT_EQ(read.value().bindings().size(), 2u);

    const std::string bad = directory.file("bad.map");
    std::ofstream(bad) << "note 36 = q\nnote 37 = nothing\n";
    // The path stands where the parser tests have "map", followed by the line number within the
    // file.
    EXPECT_EQ(readMidiMapFile(bad).outcome().message(), bad + ":2: 'nothing' is no key name (the manual lists them)");

    // The path is only named, and no file is made there, so the system's own reason ends the
    // message.
    const std::string missing = directory.file("missing.map");
    EXPECT_EQ(readMidiMapFile(missing).outcome().message(),
              "cannot read the MIDI map " + missing + ": No such file or directory");

    // A FIFO would hold the start until someone writes to it.
    const std::string fifo = directory.file("fifo.map");
    // Nobody ever opens the other end, so a reader that waited for a writer would hang the test
    // rather than fail it.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const Outcome refused = readMidiMapFile(fifo).outcome();
    // Only the start is compared; the reason that follows is left open.
    EXPECT_TRUE(refused.message().starts_with("cannot read the MIDI map " + fifo + ": ")) << refused.message();

    const std::string huge = directory.file("huge.map");
    // One byte over the limit, and all of it empty lines, which would parse as a map without
    // bindings. Only the size can be the reason for refusing it.
    std::ofstream(huge) << std::string(mostMidiMapBytes + 1, '\n');
    EXPECT_EQ(readMidiMapFile(huge).outcome().message(),
              "the MIDI map " + huge + " is larger than 64 KiB: no mapping is that long");
}

} // namespace
