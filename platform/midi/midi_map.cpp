/*
 * Turns mapping text into a table that answers, in one array lookup, which binding a MIDI message
 * belongs to. Text from a file or from the build goes through parseMidiMap, which cuts it into
 * lines, has readLine judge each one and puts the result into the map with add. The first bad line
 * ends the parse with its number, so a caller gets a whole mapping or a failure, not part of one.
 * keyNamed and keyNameOf translate between key names and scan codes using the same rows and table.
 */
#include "platform/midi/midi_map.h"

#include "platform/keyboard.h"
#include "platform/printable.h"
#include "platform/settings_storage.h"

#include <algorithm>
#include <cstdio>

namespace {

struct KeyName {
    std::string_view name;
    MappedKey key;
};

constexpr MappedKey plain(std::uint8_t scan) { return {scan, false}; }
constexpr MappedKey grey(std::uint8_t scan) { return {scan, true}; }

// The keys by name besides the letters, digits and function keys, which keyNamed counts out
// from their rows. The cursor block's keys are the grey ones (0xE0), as the window gives them.
// A key with two names is written back by the first.
constexpr KeyName namedKeys[] = {
    {"escape", plain(scanCode::escape)},    {"minus", plain(scanCode::minus)},
    {"-", plain(scanCode::minus)},          {"equals", plain(scanCode::equals)},
    {"=", plain(scanCode::equals)},         {"backspace", plain(14)},
    {"tab", plain(scanCode::tab)},          {"enter", plain(scanCode::enter)},
    // The tap key of tap tempo (--line=tap).
    {"tap", plain(scanCode::tab)},
    {"ctrl", plain(scanCode::ctrl)},        {"leftshift", plain(scanCode::leftShift)},
    {"rightshift", plain(scanCode::rightShift)}, {"alt", plain(scanCode::alt)},
    {"space", plain(scanCode::space)},      {"ins", grey(scanCode::insert)},
    {"del", grey(scanCode::del)},           {"home", grey(scanCode::home)},
    {"end", grey(scanCode::end)},           {"pgup", grey(scanCode::pageUp)},
    {"pgdn", grey(scanCode::pageDown)},     {"up", grey(scanCode::up)},
    {"down", grey(scanCode::down)},         {"left", grey(scanCode::left)},
    {"right", grey(scanCode::right)},
};

// The letter rows of the US layout from their first set-1 code.
struct LetterRow {
    std::string_view letters;
    std::uint8_t firstScan;
};
// Codes run on along a row, so a letter's code is the row's first plus its index: "e" is 16 + 2 =
// 18.
constexpr LetterRow letterRows[] = {{"qwertyuiop", 16}, {"asdfghjkl", 30}, {"zxcvbnm", 44}};
constexpr std::uint8_t firstDigitScan = 2; // 1 … 9, then 0
constexpr int functionKeys = 12;

// F1 … F10 are one run of codes, F11 and F12 another.
constexpr MappedKey functionKey(int n)
{
    // Expects n from 1 to 12; a larger one would come out as F12.
    if (n <= 10) return plain(static_cast<std::uint8_t>(scanCode::f1 + n - 1));
    return plain(n == 11 ? scanCode::f11 : scanCode::f12);
}

std::string lowered(std::string_view text)
{
    std::string low(text);
    // Changes only A to Z, whatever the locale, so the bytes of UTF-8 text pass through as they
    // are.
    std::transform(low.begin(), low.end(), low.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return low;
}

// The carriage return counts as blank, so a file with CR LF line ends reads the same as one with
// LF.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

std::vector<std::string_view> words(std::string_view text)
{
    // The words are views into `text`, so they hold only as long as its characters do.
    std::vector<std::string_view> found;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && blank(text[i])) ++i;
        const std::size_t start = i;
        while (i < text.size() && !blank(text[i])) ++i;
        if (i > start) found.push_back(text.substr(start, i - start));
    }
    return found;
}

// A decimal number from `low` to `high`, digits only.
std::optional<int> numberIn(std::string_view text, int low, int high)
{
    // Three digits at most keep the sum below 1000, so it cannot overflow. Leading zeros count as
    // digits: "036" is 36, but "0036" is refused.
    if (text.empty() || text.size() > 3) return std::nullopt;
    int number = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        number = number * 10 + (c - '0');
    }
    if (number < low || number > high) return std::nullopt;
    return number;
}

std::string quoted(std::string_view text) { return '\'' + printable(text) + '\''; }

std::string_view kindName(ControlKind kind)
{
    switch (kind) {
    case ControlKind::Note: return "note";
    case ControlKind::Cc: return "cc";
    case ControlKind::Encoder: return "encoder";
    }
    return "";
}

MidiMap::Message messageOf(ControlKind kind)
{
    // A fader, a button and an encoder all send control changes, so "cc 7" and "encoder 7" claim
    // the same slots and cannot both be mapped on one channel.
    return kind == ControlKind::Note ? MidiMap::Message::Note : MidiMap::Message::ControlChange;
}

// One line without its comment; the binding it makes, or nullopt for a blank line, or what
// is wrong with it.
struct LineReading {
    std::optional<MidiBinding> binding;
    // Empty when the line is good or blank; parseMidiMap looks at this first, then at whether
    // there is a binding.
    std::string wrong;
};

LineReading readLine(std::string_view line)
{
    // The first '=' splits the line, so a second one can be the key itself: "note 36 = =" maps to
    // the key "=". Without any, the whole line is taken as the left side, and its control is still
    // checked before the missing '=' is reported.
    const auto equals = line.find('=');
    const std::vector<std::string_view> left = words(line.substr(0, equals));
    if (left.empty() && equals == std::string_view::npos) return {};
    if (left.empty()) return {std::nullopt, "a control (note, cc or encoder) and its number come before '='"};

    MidiBinding binding;
    const std::string kind = lowered(left[0]);
    if (kind == "note") binding.kind = ControlKind::Note;
    else if (kind == "cc") binding.kind = ControlKind::Cc;
    else if (kind == "encoder") binding.kind = ControlKind::Encoder;
    else return {std::nullopt, quoted(left[0]) + " is no control: a line starts with note, cc or encoder"};
    const std::string what(kindName(binding.kind));
    if (left.size() < 2) return {std::nullopt, what + " needs its number, 0 to 127"};
    const auto number = numberIn(left[1], 0, midiNumbers - 1);
    if (!number) return {std::nullopt, what + " numbers are 0 to 127, not " + quoted(left[1])};
    binding.number = static_cast<std::uint8_t>(*number);
    const std::string control = what + " " + std::to_string(*number);
    // This must come before the target is cut out below: npos + 1 wraps to 0 and would take the
    // whole line as the target.
    if (equals == std::string_view::npos) {
        return {std::nullopt, control + " needs '=' and a key name or speed (e.g. note 36 = q)"};
    }
    if (left.size() > 2) {
        if (lowered(left[2]) != "channel" || left.size() > 4) {
            // The word to complain of is the third if it is not "channel", else the fifth: "note
            // 36 channel 10 x = q" names x. The fifth exists then, because the condition above let
            // "channel" in only with more than four words.
            const std::string_view extra = lowered(left[2]) != "channel" ? left[2] : left[4];
            return {std::nullopt, "only 'channel 1-16' may follow " + control + ", not " + quoted(extra)};
        }
        if (left.size() < 4) return {std::nullopt, "'channel' needs its number, 1 to 16"};
        const auto channel = numberIn(left[3], 1, midiChannels);
        if (!channel) return {std::nullopt, "channels are 1 to 16, not " + quoted(left[3])};
        binding.channel = static_cast<std::uint8_t>(*channel);
    }

    const std::string_view target = trimmed(line.substr(equals + 1));
    if (target.empty()) return {std::nullopt, "a key name or speed comes after '='"};
    if (words(target).size() > 1) return {std::nullopt, "one key name or speed after '=', not " + quoted(target)};
    // Tested before the key names, since "speed" is not one of them. The binding's key stays at
    // its default, and `speed` tells users of the binding not to press it.
    if (lowered(target) == "speed") {
        if (binding.kind == ControlKind::Note) {
            return {std::nullopt, "a note cannot move the speed: map it to the key = or -, or "
                                  "map a fader (cc) or an encoder to speed"};
        }
        binding.speed = true;
        return {binding, {}};
    }
    if (binding.kind == ControlKind::Encoder) {
        return {std::nullopt, "an encoder moves the speed only: encoder " + std::to_string(*number) + " = speed"};
    }
    const auto key = keyNamed(target);
    if (!key) return {std::nullopt, quoted(target) + " is no key name (the manual lists them)"};
    binding.key = *key;
    return {binding, {}};
}

std::string controlText(const MidiBinding& binding)
{
    std::string text = std::string(kindName(binding.kind)) + " " + std::to_string(binding.number);
    if (binding.channel != 0) text += " channel " + std::to_string(binding.channel);
    return text;
}

} // namespace

std::size_t MidiMap::slot(Message message, int channel, int number)
{
    // Message, then channel, then number, the number running fastest. Control change 7 on channel
    // 10 is (1 * 16 + 9) * 128 + 7 = 3207; the highest slot is 4095, the last of the array. The
    // arguments are not checked here, so callers keep them in range.
    return (static_cast<std::size_t>(message) * midiChannels + static_cast<std::size_t>(channel - 1)) * midiNumbers +
           static_cast<std::size_t>(number);
}

int MidiMap::find(Message message, int channel, int number) const
{
    // Keeps slot within the array, and makes a channel or number out of range the same as one that
    // is not mapped.
    if (channel < 1 || channel > midiChannels || number < 0 || number >= midiNumbers) return -1;
    // An empty slot holds 0 and so gives -1; a slot holding 1 gives the first binding.
    return static_cast<int>(index[slot(message, channel, number)]) - 1;
}

bool MidiMap::add(const MidiBinding& binding)
{
    // Expects a number of 0-127 and a channel of 0-16, as readLine makes them. Channel 0 takes all
    // sixteen slots, so "note 36" collides with "note 36 channel 10" whichever comes first.
    const Message message = messageOf(binding.kind);
    const int first = binding.channel == 0 ? 1 : binding.channel;
    const int last = binding.channel == 0 ? midiChannels : binding.channel;
    // All channels are checked before anything is written, so a refused binding leaves the map as
    // it was.
    for (int channel = first; channel <= last; ++channel)
        if (find(message, channel, binding.number) >= 0) return false;
    all.push_back(binding);
    // After the push, the size is the new binding's index + 1, the form the slots hold. Each
    // binding takes at least one free slot, so there are at most 4096 and the 16 bits suffice.
    for (int channel = first; channel <= last; ++channel)
        index[slot(message, channel, binding.number)] = static_cast<std::uint16_t>(all.size());
    return true;
}

std::optional<MappedKey> keyNamed(std::string_view name)
{
    const std::string low = lowered(name);
    // A single character is tried as a letter, then as a digit; "-" and "=" fall through to the
    // table. So "f" alone is the letter and "f1" the function key.
    if (low.size() == 1) {
        const char c = low[0];
        for (const LetterRow& row : letterRows) {
            const auto at = row.letters.find(c);
            if (at != std::string_view::npos) return plain(static_cast<std::uint8_t>(row.firstScan + at));
        }
        if (c >= '1' && c <= '9') return plain(static_cast<std::uint8_t>(firstDigitScan + (c - '1')));
        if (c == '0') return plain(static_cast<std::uint8_t>(firstDigitScan + 9));
    }
    if (low.size() >= 2 && low.size() <= 3 && low[0] == 'f') {
        // "f13" is out of range, falls through to the table and ends as no key.
        if (const auto n = numberIn(std::string_view(low).substr(1), 1, functionKeys)) return functionKey(*n);
    }
    for (const KeyName& key : namedKeys)
        if (key.name == low) return key.key;
    return std::nullopt;
}

std::string keyNameOf(MappedKey key)
{
    // A grey key may share its code with a plain one, so the rows, digits and function keys are
    // searched for plain keys only.
    if (!key.extended) {
        for (const LetterRow& row : letterRows)
            if (key.scanCode >= row.firstScan && key.scanCode < row.firstScan + row.letters.size())
                return std::string(1, row.letters[key.scanCode - row.firstScan]);
        // The remainder puts 0 after 9: code 2 gives 1, code 11 gives 10 % 10 = 0.
        if (key.scanCode >= firstDigitScan && key.scanCode < firstDigitScan + 10)
            return std::to_string((key.scanCode - firstDigitScan + 1) % 10);
        for (int n = 1; n <= functionKeys; ++n)
            if (functionKey(n) == key) {
                // Appended, not "f" + ...: g++ 12 at -O3 warns of an overlap that is not there.
                std::string name = "f";
                name += std::to_string(n);
                return name;
            }
    }
    // The first match wins, so the order of the table matters: the tab key comes back as "tab",
    // not "tap".
    for (const KeyName& named : namedKeys)
        if (named.key == key) return std::string(named.name);
    return "?";
}

Result<MidiMap> parseMidiMap(std::string_view text, const std::string& source)
{
    // Editors on other systems start a UTF-8 file with a byte-order mark.
    constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
    if (text.starts_with(byteOrderMark)) text.remove_prefix(byteOrderMark.size());
    MidiMap map;
    // Runs parallel to the map's bindings: entry i is the line of binding i. It grows only after
    // add succeeds, which the search for the earlier line relies on.
    std::vector<int> lineOf; // where each binding was written
    int lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A newline at the very end leaves nothing over, so it does not start another line.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        const auto failed = [&](const std::string& what) {
            return Outcome::failure(printable(source) + ":" + std::to_string(lineNumber) + ": " + what);
        };
        // Counted in bytes before the comment is cut off, so a long comment counts too.
        if (line.size() > mostMidiMapLineLength) {
            return failed("the line is longer than " + std::to_string(mostMidiMapLineLength) + " characters");
        }
        // Comments are checked as well. Bytes from 0x80 up pass, so UTF-8 text may stand in a
        // comment.
        if (std::any_of(line.begin(), line.end(), [](char c) {
                const auto byte = static_cast<unsigned char>(c);
                return (byte < 0x20 && c != '\t' && c != '\r') || byte == 0x7F;
            })) {
            return failed("the line holds a control character: this is no text file");
        }
        line = line.substr(0, line.find('#'));
        LineReading reading = readLine(line);
        if (!reading.wrong.empty()) return failed(reading.wrong);
        if (!reading.binding) continue;
        if (!map.add(*reading.binding)) {
            const MidiMap::Message message = messageOf(reading.binding->kind);
            int earlier = -1;
            for (std::size_t i = 0; i < map.bindings().size() && earlier < 0; ++i) {
                const MidiBinding& other = map.bindings()[i];
                const bool channelsMeet = other.channel == 0 || reading.binding->channel == 0 ||
                                          other.channel == reading.binding->channel;
                if (messageOf(other.kind) == message && other.number == reading.binding->number && channelsMeet)
                    earlier = lineOf[i];
            }
            return failed(controlText(*reading.binding) + " is mapped already, on line " + std::to_string(earlier));
        }
        lineOf.push_back(lineNumber);
    }
    return map;
}

MidiMap builtInMidiMap()
{
    // If the text did not parse, the result is a map without bindings, where find gives -1 for
    // every control.
    Result<MidiMap> parsed = parseMidiMap(builtInMidiMapText(), "the built-in MIDI map");
    // The build's own file; its test reads it too.
    return parsed.ok() ? std::move(parsed.value()) : MidiMap{};
}

Result<MidiMap> readMidiMapFile(const std::string& path)
{
    SettingsReader reader;
    const std::string named = "the MIDI map " + printable(path);
    // The limit given is one byte past what is accepted, so that the size check below can tell a
    // full file from one too long: 65536 bytes pass, 65537 do not.
    if (reader.open(path, mostMidiMapBytes + 1) != SettingsOpen::Opened)
        return Outcome::failure("cannot read " + named + ": " + reader.problem());
    std::string text;
    // The value stays an int until it has been compared with EOF; as a char, a 0xFF byte could be
    // taken for the end.
    for (int c = reader.get(); c != EOF; c = reader.get()) text += static_cast<char>(c);
    // Both are fetched before the close, so the message tells of the read and not of the closing.
    const bool readFailed = reader.failed();
    const std::string problem = reader.problem();
    static_cast<void>(reader.close());
    // A read that broke off must not reach the parser: the part that did arrive could be a valid,
    // shorter mapping.
    if (readFailed) return Outcome::failure("cannot read " + named + ": " + problem);
    if (text.size() > mostMidiMapBytes) {
        return Outcome::failure(named + " is larger than " + std::to_string(mostMidiMapBytes / 1024) +
                                " KiB: no mapping is that long");
    }
    return parseMidiMap(text, path);
}
