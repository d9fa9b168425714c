#include "core/settings_file.h"

#include "core/controller_state.h"
#include "core/startup.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

// Every file operation here is one elementary step: it reports success, and a failure goes
// to handleError and is skipped, so the next step runs as if nothing had happened.

namespace {

constexpr std::string_view checksumPrefix = "QORZUV";
constexpr std::string_view lineEnd = "\r\n";
// No checksum line is longer than "QORZUV-32768"; longer text is kept only up to this cap,
// which is enough for it to fail the comparison.
constexpr std::size_t maxLineOneLength = 255;

enum class OpenResult { Opened, NotFound, Failed };

// Sign character (blank or '-') and the digits of the absolute value.
std::string numberText(std::int16_t value)
{
    const int number = value;
    std::string text(1, number < 0 ? '-' : ' ');
    text += std::to_string(number < 0 ? -number : number);
    return text;
}

// A FIFO or device would block or never end; only a regular file (or nothing yet) is opened.
[[nodiscard]] bool isSpecialFile(const std::string& name)
{
    std::error_code error;
    const auto status = std::filesystem::status(name, error);
    return std::filesystem::exists(status) && !std::filesystem::is_regular_file(status);
}

[[nodiscard]] OpenResult openSettingsFile(const char* mode, std::FILE*& stream)
{
    stream = nullptr;
    if (isSpecialFile(controller.settingsFileName)) return OpenResult::Failed;
    errno = 0;
    stream = std::fopen(controller.settingsFileName.c_str(), mode);
    if (stream != nullptr) return OpenResult::Opened;
    return errno == ENOENT ? OpenResult::NotFound : OpenResult::Failed;
}

// Closing when nothing is open is no failure: there is nothing to close.
[[nodiscard]] bool closeSettingsFile(std::FILE*& stream)
{
    if (stream == nullptr) return true;
    const bool closed = std::fclose(stream) == 0;
    stream = nullptr;
    return closed;
}

void openForReading(std::FILE*& stream)
{
    switch (openSettingsFile("rb", stream)) {
    case OpenResult::Opened: break;
    case OpenResult::NotFound: handleError(errorFileNotFound); break;
    case OpenResult::Failed: handleError(errorOther); break;
    }
}

[[nodiscard]] bool writeLine(std::FILE* stream, std::string_view text)
{
    if (stream == nullptr) return false;
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size()
        && std::fwrite(lineEnd.data(), 1, lineEnd.size(), stream) == lineEnd.size();
}

// Byte-wise reading with one byte of look-ahead, over a stream that may not be open.
class ItemReader {
public:
    explicit ItemReader(std::FILE* stream) : stream(stream) {}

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
            lookAhead = stream != nullptr ? std::fgetc(stream) : EOF;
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

    std::FILE* stream;
    int lookAhead = EOF;
    bool haveLookAhead = false;
};

// Removes only what a settings file can be: never a directory of the same name.
[[nodiscard]] bool deleteSettingsFile()
{
    namespace fs = std::filesystem;
    std::error_code error;
    const auto status = fs::symlink_status(controller.settingsFileName, error);
    if (!fs::is_regular_file(status) && !fs::is_symlink(status)) return false;
    return fs::remove(controller.settingsFileName, error) && !error;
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

void writeDefaultSettings()
{
    setDefaultSettings();
    computeChecksumLine();
    std::FILE* stream = nullptr;
    if (openSettingsFile("wb", stream) != OpenResult::Opened) handleError(errorOther);
    if (!writeLine(stream, controller.checksumLine)) handleError(errorOther);
    for (const auto field : settingsFields) {
        if (!writeLine(stream, numberText(controller.*field) + ' ')) handleError(errorOther);
    }
    if (!closeSettingsFile(stream)) handleError(errorOther);
}

void probeSettingsFile()
{
    std::FILE* stream = nullptr;
    openForReading(stream);
    if (!closeSettingsFile(stream)) handleError(errorOther);
}

void loadSettings()
{
    std::FILE* stream = nullptr;
    openForReading(stream);
    std::string lineOne;
    {
        ItemReader reader(stream);
        if (!reader.readText(lineOne)) handleError(errorOther);
        for (const auto field : settingsFields) {
            if (!reader.readNumber(controller.*field)) handleError(errorOther);
        }
    }
    if (!closeSettingsFile(stream)) handleError(errorOther);
    computeChecksumLine();
    if (lineOne != controller.checksumLine) {
        if (!deleteSettingsFile()) handleError(errorOther);
        writeDefaultSettings();
    }
}
