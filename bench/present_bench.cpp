// Present time: opens the real host and window at scale 2 and times present() of frames that differ
// from one another (a 40 × 40 box of lamp colour moves over a striped panel, and each present
// names the box's old and new place as changed, as a lamp change does; with --whole, the
// whole screen, as a cleared screen does): first back to back, then one frame every 25 ms
// with the program asleep in between, as the controller presents (caches and the processor
// have cooled down by then); and, for comparison, the window system's share alone:
// SDL_UpdateWindowSurface of the same window, unchanged. One line:
//   <paced median µs> <paced p99 µs> <back-to-back median µs> <update-only median µs>
//   <frames of each kind> <how it draws>

#include "panel/display.h"
#include "platform/lamp_port.h"
#include "app/real_host.h"
#include "platform/trace.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int warmUpFrames = 20;
constexpr int timedFrames = 200;
constexpr auto pacedInterval = std::chrono::milliseconds(25);
constexpr int boxSize = 40;

PixelRect boxOf(int frame)
{
    return {(frame * 7) % (screenWidth - boxSize), (frame * 3) % (screenHeight - boxSize), boxSize, boxSize};
}

void drawFrame(std::vector<std::uint8_t>& pixels, int frame)
{
    for (int y = 0; y < screenHeight; ++y)
        for (int x = 0; x < screenWidth; ++x)
            pixels[static_cast<std::size_t>(y * screenWidth + x)] = static_cast<std::uint8_t>(7 + (x / 40) % 2);
    const PixelRect box = boxOf(frame);
    for (int y = box.y; y < box.pastBottom(); ++y)
        for (int x = box.x; x < box.pastRight(); ++x)
            pixels[static_cast<std::size_t>(y * screenWidth + x)] = static_cast<std::uint8_t>(10 + frame % 2);
}

// The host keeps its window to itself; SDL finds it by its number.
SDL_Window* hostWindow()
{
    for (Uint32 id = 1; id < 16; ++id)
        if (SDL_Window* window = SDL_GetWindowFromID(id)) return window;
    return nullptr;
}

std::string drawingPath(SDL_Window* window)
{
    const char* driver = SDL_GetCurrentVideoDriver();
    std::string path = driver != nullptr ? driver : "?";
    SDL_RendererInfo info{};
    SDL_Renderer* renderer = window != nullptr ? SDL_GetRenderer(window) : nullptr;
    if (renderer != nullptr && SDL_GetRendererInfo(renderer, &info) == 0)
        return path + " " + info.name + " renderer";
    return path + " window surface";
}

double median(std::vector<double> values)
{
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

template <typename Action>
double microsOf(Action action)
{
    const auto began = std::chrono::steady_clock::now();
    action();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - began).count();
}

} // namespace

int main(int argc, char** argv)
{
    const bool whole = argc > 1 && std::string_view(argv[1]) == "--whole";
    if (argc > 2 || (argc == 2 && !whole)) {
        std::fputs("usage: present_bench [--whole]\n", stderr);
        return 2;
    }
    NoneLampPort lampPort;
    RealHostConfig config;
    config.scale = 2;
    config.lampPort = &lampPort;
    Result<RealHost> opened = openRealHost(config);
    if (!opened.ok()) {
        std::fprintf(stderr, "present_bench: %s\n", opened.outcome().message().c_str());
        return 1;
    }
    GatheringHost* const host = opened->host.get();

    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(screenWidth * screenHeight));
    int frame = 0;
    // Frames drawn and presented, `pause` apart; the times of all but the warm-up ones.
    auto presentFrames = [&](int count, Duration pause) {
        std::vector<double> micros;
        for (int i = 0; i < count; ++i, ++frame) {
            drawFrame(pixels, frame);
            host->waitUntil(host->now() + pause); // takes the window events, as a service point does
            const PixelRect moved[] = {boxOf(frame - 1), boxOf(frame)};
            const std::span<const PixelRect> changed =
                whole || frame == 0 ? std::span<const PixelRect>(&screenArea, 1) : moved;
            const double took = microsOf([&] { host->present(pixels, changed, egaPalette); });
            if (i >= warmUpFrames) micros.push_back(took);
        }
        return micros;
    };
    const std::vector<double> backToBack = presentFrames(warmUpFrames + timedFrames, Duration(0));
    std::vector<double> paced = presentFrames(warmUpFrames + timedFrames, pacedInterval);

    SDL_Window* window = hostWindow();
    std::vector<double> updateMicros;
    if (window != nullptr && SDL_GetRenderer(window) == nullptr) {
        for (int i = 0; i < timedFrames; ++i) {
            host->waitUntil(host->now());
            updateMicros.push_back(microsOf([&] { SDL_UpdateWindowSurface(window); }));
        }
    }

    std::sort(paced.begin(), paced.end());
    const double pacedP99 = paced[(paced.size() * 99 + 99) / 100 - 1];
    std::printf("%.0f %.0f %.0f %.0f %d %s\n", median(paced), pacedP99, median(backToBack),
                median(updateMicros), timedFrames, drawingPath(window).c_str());
    return 0;
}
