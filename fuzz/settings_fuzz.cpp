// Feeds arbitrary bytes as the settings file through start-up's two file steps and checks
// the outcome against a reader of its own: the file is kept, and its values used, exactly
// when its checksum line matches the values read; anything else leaves the default file on
// disk and the defaults in memory. A violation aborts, so libFuzzer keeps the input.

#include "controller/startup.h"
#include "core/controller_state.h"
#include "core/settings_file.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace {

using Values = std::array<std::int16_t, settingsFieldCount>;

// Fields in file order, lines 2-21.
constexpr Values defaultValues = {889, 888, 100, 100, 5, 10, 10, 7, 7, 10,
                                  4, 10, 10, 10, 10, 10, 10, 10, 10, 10};
constexpr std::string_view defaultFile =
    "QORZUV 343\r\n"
    " 889 \r\n 888 \r\n 100 \r\n 100 \r\n 5 \r\n 10 \r\n 10 \r\n 7 \r\n 7 \r\n 10 \r\n 4 \r\n"
    " 10 \r\n 10 \r\n 10 \r\n 10 \r\n 10 \r\n 10 \r\n 10 \r\n 10 \r\n 10 \r\n";
static_assert(defaultFile.size() == 132);

constexpr std::int16_t forcedInputPort = 889;
constexpr std::int16_t forcedOutputPort = 888;

// What the reading rules make of a file: line 1 as text (empty when it cannot be read) and
// the twenty numbers, each 0 (a fresh controller's value) when its item is not a number.
struct ReferenceRead {
    std::string lineOne;
    std::string_view afterLineOne; // the bytes the numbers are read from
    Values values{};
};

class ReferenceReader {
public:
    explicit ReferenceReader(std::string_view bytes) : bytes(bytes) {}

    ReferenceRead read()
    {
        ReferenceRead result;
        readLineOne(result.lineOne);
        result.afterLineOne = bytes.substr(at);
        for (auto& value : result.values) readNumber(value);
        return result;
    }

private:
    static bool blank(char c) { return c == ' ' || c == '\t'; }
    static bool lineEnd(char c) { return c == '\r' || c == '\n'; }
    static bool endsItem(char c) { return blank(c) || lineEnd(c) || c == ','; }

    bool atEnd() const { return at >= bytes.size(); }
    char current() const { return bytes[at]; }

    // After an item: its trailing blanks, one comma, then one CR LF (either half alone too).
    void finishItem()
    {
        while (!atEnd() && blank(current())) ++at;
        if (!atEnd() && current() == ',') ++at;
        if (!atEnd() && current() == '\r') ++at;
        if (!atEnd() && current() == '\n') ++at;
    }

    // Leading spaces skipped; the text runs to the line end or a comma, blanks included.
    void readLineOne(std::string& text)
    {
        while (!atEnd() && current() == ' ') ++at;
        if (atEnd()) return;
        const std::size_t start = at;
        while (!atEnd() && !lineEnd(current()) && current() != ',') ++at;
        text.assign(bytes.substr(start, at - start));
        finishItem();
    }

    // Blanks and line ends before the item skipped; an optional sign, then digits only, and
    // the value must fit 16 bits. A failed item still consumes its text.
    void readNumber(std::int16_t& field)
    {
        while (!atEnd() && (blank(current()) || lineEnd(current()))) ++at;
        if (atEnd()) return;
        const std::size_t start = at;
        while (!atEnd() && !endsItem(current())) ++at;
        std::string_view item = bytes.substr(start, at - start);
        finishItem();

        bool negative = false;
        if (!item.empty() && (item.front() == '-' || item.front() == '+')) {
            negative = item.front() == '-';
            item.remove_prefix(1);
        }
        if (item.empty()) return;
        std::int64_t magnitude = 0;
        for (const char c : item) {
            if (c < '0' || c > '9') return;
            if (magnitude <= 100000) magnitude = magnitude * 10 + (c - '0');
        }
        const std::int64_t value = negative ? -magnitude : magnitude;
        if (value < -32768 || value > 32767) return;
        field = static_cast<std::int16_t>(value);
    }

    std::string_view bytes;
    std::size_t at = 0;
};

// Line 1 the values must come with: "QORZUV", a sign character and the digits of the 16-bit
// wrapped sum of every field but the two ports.
std::string expectedChecksumLine(const Values& values)
{
    std::uint16_t sum = 0;
    for (std::size_t i = 2; i < values.size(); ++i)
        sum = static_cast<std::uint16_t>(sum + static_cast<std::uint16_t>(values[i]));
    const int signedSum = static_cast<std::int16_t>(sum);
    return std::string("QORZUV") + (signedSum < 0 ? '-' : ' ') +
           std::to_string(signedSum < 0 ? -signedSum : signedSum);
}

[[noreturn]] void violation(const char* what)
{
    std::fprintf(stderr, "settings_fuzz: %s\n", what);
    std::abort();
}

bool writeFile(const char* name, std::string_view bytes)
{
    std::FILE* stream = std::fopen(name, "wb");
    if (stream == nullptr) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size();
    return std::fclose(stream) == 0 && written;
}

std::optional<std::string> readFile(const char* name)
{
    std::FILE* stream = std::fopen(name, "rb");
    if (stream == nullptr) return std::nullopt;
    std::string bytes;
    char chunk[4096];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, stream)) > 0;)
        bytes.append(chunk, got);
    std::fclose(stream);
    return bytes;
}

Values valuesInMemory()
{
    Values values{};
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = controller.*settingsFields[i];
    return values;
}

// The controller reads and writes its file by a bare name in the working directory, so each
// load runs in a private one; libFuzzer's own relative paths need the original one back.
std::filesystem::path workDirectory;
std::filesystem::path fuzzerDirectory;

void removeWorkDirectory()
{
    std::error_code ignored;
    std::filesystem::remove_all(workDirectory, ignored);
}

class InWorkDirectory {
public:
    InWorkDirectory() { std::filesystem::current_path(workDirectory); }
    ~InWorkDirectory() { std::filesystem::current_path(fuzzerDirectory); }
    InWorkDirectory(const InWorkDirectory&) = delete;
    InWorkDirectory& operator=(const InWorkDirectory&) = delete;
};

// Loads `input` as the settings file and checks the outcome; returns the reference's view.
ReferenceRead loadAndCheck(std::string_view input)
{
    if (!writeFile(defaultSettingsFileName, input)) violation("cannot write the input file");

    // As start-up does it, on a controller that has read nothing yet.
    controller = ControllerState{};
    controller.settingsFileName = defaultSettingsFileName;
    probeSettingsFile(handleError);
    if (!loadSettings(handleError).ok()) violation("a written file was found unreadable");

    const ReferenceRead reference = ReferenceReader(input).read();
    const std::string wanted = expectedChecksumLine(reference.values);
    const auto onDisk = readFile(defaultSettingsFileName);
    if (!onDisk) violation("the settings file is gone");

    if (reference.lineOne == wanted) {
        if (*onDisk != input) violation("an accepted file was changed on disk");
        Values expected = reference.values;
        expected[0] = forcedInputPort;
        expected[1] = forcedOutputPort;
        // Timing runs within what the loops can run: speed 0-100, at least one outer pass.
        expected[2] = std::clamp<std::int16_t>(expected[2], 0, 100);
        expected[3] = std::max<std::int16_t>(expected[3], 1);
        expected[4] = std::max<std::int16_t>(expected[4], 0);
        if (valuesInMemory() != expected) violation("an accepted file's values are not in memory");
        if (controller.checksumLine != wanted)
            violation("an accepted file's checksum line differs");
    } else {
        if (*onDisk != defaultFile)
            violation("a rejected file was not replaced by the default file");
        if (valuesInMemory() != defaultValues)
            violation("a rejected file left other than the defaults");
        if (controller.checksumLine != "QORZUV 343")
            violation("a rejected file left another checksum line");
    }
    return reference;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::string pattern =
        (std::filesystem::temp_directory_path() / "settings-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) violation("cannot create a working directory");
    workDirectory = pattern;
    fuzzerDirectory = std::filesystem::current_path();
    std::atexit(removeWorkDirectory);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const InWorkDirectory inWorkDirectory;
    const std::string input(reinterpret_cast<const char*>(data), size);
    const ReferenceRead reference = loadAndCheck(input);
    // Random bytes almost never carry their own checksum line; the same numbers under a
    // line 1 computed for them exercise the accepting path just as hard.
    loadAndCheck(expectedChecksumLine(reference.values) + "\r\n" +
                 std::string(reference.afterLineOne));
    return 0;
}
