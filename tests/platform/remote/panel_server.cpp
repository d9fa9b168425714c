// A RemotePanel alone, for the page's browser tests: it serves pictures the test asks for and
// prints every key transition the viewers send, one line each, as it takes them.
//
//   panel_server [--address=A] [--port=N] [--password-file=FILE] [--tls=CERT,KEY]
//
// Standard output: "listening PORT" once, then "key SCAN down|up [extended]" per transition,
// and the answers to the commands. Standard input, one command a line:
//   picture SEED            a whole new picture (a pattern of all 16 colours), presented whole
//   fill X Y W H COLOUR     a rectangle of one colour, presented as the one changed area
//   palette SEED            a palette of other colours, with the picture as it is
//   beep                    one beep
//   state B1 … B10          the controls' state (panel_state.h), one number a field
//   rig TEXT                the rig's line
//   viewers-heard           answers "viewers-heard N": the count the last change reported
//   viewers                 answers "viewers N"
//   dump                    answers "dump PALETTE PIXELS": 16 colours as 6 hex digits each,
//                           then a hex digit per pixel, row by row
//   leave                   lets the viewers go and ends

#include "app/remote_keys.h"
#include "platform/beep_tone.h"
#include "platform/remote/password_file.h"
#include "platform/remote/remote_panel.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr RgbPalette egaPalette = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                   0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                   0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

std::string valueOf(const std::string& argument, const char* name)
{
    const std::string prefix = std::string(name) + "=";
    return argument.starts_with(prefix) ? argument.substr(prefix.size()) : std::string();
}

} // namespace

int main(int argc, char** argv)
{
    RemotePanelConfig config;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (const auto v = valueOf(argument, "--address"); !v.empty()) config.address = v;
        else if (const auto p = valueOf(argument, "--port"); !p.empty()) config.port = static_cast<std::uint16_t>(std::stoi(p));
        else if (const auto f = valueOf(argument, "--password-file"); !f.empty()) {
            const Result<PasswordHash> read = readPasswordHash(f);
            if (!read.ok()) {
                std::fprintf(stderr, "panel_server: %s\n", read.outcome().message().c_str());
                return 1;
            }
            config.passwordHash = read->hash;
        } else if (const auto t = valueOf(argument, "--tls"); !t.empty()) {
            config.tlsCertificate = t.substr(0, t.find(','));
            config.tlsKey = t.substr(t.find(',') + 1);
        } else {
            std::fprintf(stderr, "panel_server: unknown argument %s\n", argument.c_str());
            return 2;
        }
    }
    config.taps = remotePanelTaps();
    config.beep = {beepHertz, beepMillis, beepGapMillis};
    config.report = [](const std::string& line) { std::fprintf(stderr, "panel_server: %s\n", line.c_str()); };
    static std::atomic<int> viewersHeard{0};
    config.viewersChanged = [](int viewers) { viewersHeard = viewers; };
    Result<std::unique_ptr<RemotePanel>> started = RemotePanel::start(config);
    if (!started.ok()) {
        std::fprintf(stderr, "panel_server: %s\n", started.outcome().message().c_str());
        return 1;
    }
    RemotePanel* panel = started.value().get();
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("listening %u\n", panel->port());

    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(screenWidth * screenHeight), 0);
    RgbPalette palette = egaPalette;
    std::string pending; // standard input not yet a whole line
    for (;;) {
        pollfd watched[] = {{STDIN_FILENO, POLLIN, 0}, {panel->descriptor(), POLLIN, 0}};
        if (poll(watched, 2, -1) < 0) continue;
        if (watched[1].revents & POLLIN) {
            panel->takeTransitions([](const KeyTransition& key) {
                std::printf("key %d %s%s\n", key.scanCode, key.down ? "down" : "up", key.extended ? " extended" : "");
            });
        }
        if (!(watched[0].revents & (POLLIN | POLLHUP))) continue;
        char chunk[4096];
        const ssize_t got = read(STDIN_FILENO, chunk, sizeof chunk);
        if (got <= 0) break;
        pending.append(chunk, static_cast<std::size_t>(got));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            std::istringstream line(pending.substr(0, end));
            pending.erase(0, end + 1);
            std::string command;
            line >> command;
            if (command == "picture") {
                int seed = 0;
                line >> seed;
                for (int y = 0; y < screenHeight; ++y)
                    for (int x = 0; x < screenWidth; ++x)
                        pixels[static_cast<std::size_t>(y * screenWidth + x)] =
                            static_cast<std::uint8_t>((x * 7 + y * 13 + (x * y) % 5 + seed) % 16);
                const PixelRect whole[] = {screenArea};
                panel->present(pixels, whole, palette);
            } else if (command == "fill") {
                PixelRect area;
                int colour = 0;
                line >> area.x >> area.y >> area.width >> area.height >> colour;
                for (int y = area.y; y < area.pastBottom(); ++y)
                    for (int x = area.x; x < area.pastRight(); ++x)
                        pixels[static_cast<std::size_t>(y * screenWidth + x)] = static_cast<std::uint8_t>(colour);
                const PixelRect changed[] = {area};
                panel->present(pixels, changed, palette);
            } else if (command == "palette") {
                int seed = 0;
                line >> seed;
                for (std::size_t i = 0; i < palette.size(); ++i)
                    palette[i] = (egaPalette[i] ^ (0x010203u * static_cast<std::uint32_t>(seed))) & 0xFFFFFF;
                const PixelRect none[] = {{0, 0, 0, 0}};
                panel->present(pixels, none, palette);
            } else if (command == "beep") {
                panel->beep();
            } else if (command == "state") {
                int field[10] = {};
                for (int& value : field) line >> value;
                const auto byte = [](int value) { return static_cast<std::uint8_t>(value); };
                panel->showState({field[0] != 0, byte(field[1]), byte(field[2]), byte(field[3]), byte(field[4]),
                                  byte(field[5]), byte(field[6]), byte(field[7]), byte(field[8]), byte(field[9])});
            } else if (command == "rig") {
                std::string text;
                std::getline(line >> std::ws, text);
                panel->showRig(text);
            } else if (command == "viewers-heard") {
                std::printf("viewers-heard %d\n", viewersHeard.load());
            } else if (command == "viewers") {
                std::printf("viewers %d\n", panel->viewerCount());
            } else if (command == "dump") {
                std::string text = "dump ";
                char colour[8];
                for (const std::uint32_t rgb : palette) {
                    std::snprintf(colour, sizeof colour, "%06x", rgb);
                    text += colour;
                }
                text += ' ';
                for (const std::uint8_t index : pixels) text += "0123456789abcdef"[index & 0x0F];
                std::printf("%s\n", text.c_str());
            } else if (command == "leave") {
                panel->leave();
                std::printf("left\n");
                return 0;
            }
        }
    }
    panel->leave();
    return 0;
}
