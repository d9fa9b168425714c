#include "core/settings_file.h"

#include "core/controller_state.h"
#include "platform/printable.h"
#include "platform/settings_storage.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

namespace {

constexpr std::string_view checksumPrefix = "QORZUV";
constexpr std::string_view lineEnd = "\r\n";
// No checksum line is longer than "QORZUV-32768"; longer text is kept only up to this cap,
// which is enough for it to fail the comparison.
constexpr std::size_t maxLineOneLength = 255;

// The values a step can run with: a speed past 101 or a calibration of 0 would make every
// step empty and the loops deaf to the keys, a speed below 0 has no readout.
constexpr std::int16_t maxSpeed = 100;
constexpr std::int16_t minDelayLoops = 1;
constexpr std::int16_t minFlashLength = 0;

// Sign character (blank or '-') and the digits of the absolute value.
std::string numberText(std::int16_t value)
{
    const int number = value;
    std::string text(1, number < 0 ? '-' : ' ');
    text += std::to_string(number < 0 ? -number : number);
    return text;
}

constexpr const char* onTheDefaults = "running on the default settings";

// The settings cannot be read: they are still the user's, so the file stays.
Outcome cannotRead(const std::string& reason)
{
    return Outcome::failure("cannot use " + printable(controller.settingsFileName) + " (" + reason + ")",
                            std::string(onTheDefaults) + ", the file is left as it is");
}

// The default file cannot be written; `oldFileLeft`: a damaged file or link stays as it was.
Outcome cannotWrite(const std::string& reason, bool oldFileLeft)
{
    const std::string file = printable(controller.settingsFileName);
    if (oldFileLeft) {
        return Outcome::failure("cannot replace the damaged " + file + " (" + reason + ")",
                                std::string(onTheDefaults) + ", the damaged file is left as it is");
    }
    return Outcome::failure("cannot write " + file + " (" + reason + ")", onTheDefaults);
}

// Opening follows a link; anything but a readable regular file is reported, not opened.
SettingsOpen openForReading(SettingsReader& file, SettingsErrorHandler onError)
{
    const SettingsOpen opened = file.open(controller.settingsFileName, maxSettingsFileBytes);
    switch (opened) {
    case SettingsOpen::Opened: break;
    case SettingsOpen::NotFound: onError(errorFileNotFound); break;
    case SettingsOpen::Unreadable: onError(errorOther); break;
    }
    return opened;
}

void appendLine(std::string& file, std::string_view text)
{
    file += text;
    file += lineEnd;
}

// Byte-wise reading with one byte of look-ahead, over a file that may not be open.
class ItemReader {
public:
    explicit ItemReader(SettingsReader& reader) : file(reader) {}

    // Line 1: leading spaces skipped, then everything up to the line end or a comma.
    [[nodiscard]] bool readText(std::string& text)
    {
        skipWhile([](int c) { return c == ' '; });
        if (peek() == EOF) return false;
        std::string item;
        for (int c = peek(); c != EOF && !isLineEnd(c) && c != ','; c = peek()) {
            if (item.size() < maxLineOneLength) item += static_cast<char>(c);
            take();
        }
        finishItem();
        text = item;
        return true;
    }

    // One number: blanks and blank lines before it skipped; it ends at a blank, a comma or
    // the line end. Fails on end of file and on anything but a sign and digits that fit.
    [[nodiscard]] bool readNumber(std::int16_t& field)
    {
        skipWhile([](int c) { return isBlank(c) || isLineEnd(c); });
        if (peek() == EOF) return false;
        bool negative = false;
        if (peek() == '-' || peek() == '+') {
            negative = take() == '-';
        }
        long magnitude = 0;
        bool valid = true;
        bool anyDigit = false;
        for (int c = peek(); c != EOF && !isBlank(c) && !isLineEnd(c) && c != ','; c = peek()) {
            take();
            if (c < '0' || c > '9') {
                valid = false;
            } else if (valid) {
                anyDigit = true;
                magnitude = magnitude * 10 + (c - '0');
                if (magnitude > 32768) valid = false; // also keeps the sum from overflowing
            }
        }
        finishItem();
        const long value = negative ? -magnitude : magnitude;
        if (!valid || !anyDigit || value > INT16_MAX || value < INT16_MIN) return false;
        field = static_cast<std::int16_t>(value);
        return true;
    }

private:
    static bool isBlank(int c) { return c == ' ' || c == '\t'; }
    static bool isLineEnd(int c) { return c == '\r' || c == '\n'; }

    int peek()
    {
        if (!haveLookAhead) {
            lookAhead = file.get();
            haveLookAhead = true;
        }
        return lookAhead;
    }

    int take()
    {
        const int c = peek();
        if (c != EOF) haveLookAhead = false;
        return c;
    }

    template <typename Predicate> void skipWhile(Predicate predicate)
    {
        while (peek() != EOF && predicate(peek())) take();
    }

    // The delimiter (trailing blanks, then one comma) and a line end after it are consumed.
    void finishItem()
    {
        skipWhile(isBlank);
        if (peek() == ',') take();
        if (peek() == '\r') take();
        if (peek() == '\n') take();
    }

    SettingsReader& file;
    int lookAhead = EOF;
    bool haveLookAhead = false;
};

// Keeps the values that drive timing within what the loops can run; the file is not touched.
void limitTimingValues()
{
    controller.speed = std::clamp<std::int16_t>(controller.speed, 0, maxSpeed);
    controller.delayLoops = std::max(controller.delayLoops, minDelayLoops);
    controller.flashLength = std::max(controller.flashLength, minFlashLength);
}

} // namespace

void computeChecksumLine()
{
    controller.inputPort = defaultInputPort;
    controller.outputPort = defaultOutputPort;
    // The ports (the first two fields) are not part of the sum, which wraps at 16 bits.
    std::uint16_t sum = 0;
    for (std::size_t i = 2; i < settingsFields.size(); ++i) {
        sum = static_cast<std::uint16_t>(sum + static_cast<std::uint16_t>(controller.*settingsFields[i]));
    }
    controller.checksumLine = std::string(checksumPrefix) + numberText(static_cast<std::int16_t>(sum));
}

Outcome writeDefaultSettings(SettingsErrorHandler onError)
{
    setDefaultSettings();
    return writeSettings(onError);
}

Outcome writeSettings(SettingsErrorHandler onError)
{
    computeChecksumLine();
    std::string file;
    appendLine(file, controller.checksumLine);
    for (const auto field : settingsFields) appendLine(file, numberText(controller.*field) + ' ');
    Outcome written = replaceSettingsFile(controller.settingsFileName, file);
    if (!written.ok()) onError(errorOther);
    return written;
}

void probeSettingsFile(SettingsErrorHandler onError)
{
    SettingsReader file;
    static_cast<void>(openForReading(file, onError));
    if (!file.close()) onError(errorOther);
}

Outcome loadSettings(SettingsErrorHandler onError)
{
    SettingsReader file;
    const SettingsOpen opened = openForReading(file, onError);
    if (opened == SettingsOpen::Unreadable) {
        // Settings we cannot read are still the user's: run on the defaults, keep the file.
        setDefaultSettings();
        computeChecksumLine();
        return cannotRead(file.problem());
    }
    std::string lineOne;
    {
        ItemReader reader(file);
        if (!reader.readText(lineOne)) onError(errorOther);
        for (const auto field : settingsFields) {
            if (!reader.readNumber(controller.*field)) onError(errorOther);
        }
    }
    if (file.failed()) {
        const std::string problem = file.problem();
        static_cast<void>(file.close());
        setDefaultSettings();
        computeChecksumLine();
        return cannotRead(problem);
    }
    if (!file.close()) onError(errorOther);
    computeChecksumLine();
    if (lineOne != controller.checksumLine) {
        // The new file is renamed over the damaged one, which stays until that is done. A
        // missing file was already written through the handler; this last try decides.
        if (Outcome written = writeDefaultSettings(onError); !written.ok()) {
            return cannotWrite(written.problem, opened == SettingsOpen::Opened);
        }
    }
    limitTimingValues();
    return Outcome::success();
}
