// A MIDI controller for the tests: one JACK client (named by the first argument, default
// "midi-pads") with a source port "out" for its pads and faders and a sink port "in" for its
// lights, as a controller plugged in through JACK shows itself. It takes commands on standard
// input, one a line, and writes what happens to standard output, each line stamped with the
// steady clock (CLOCK_MONOTONIC, µs):
//
//   on N [VELOCITY]   note on (velocity 100)        ->  <t> sent 144 N V
//   off N             note off                      ->  <t> sent 128 N 0
//   tap N             note on and off together, in one JACK cycle
//   cc N VALUE        a control change
//   clock BPM N       Start, then the clock for N quarter notes at BPM (in the background);
//                     each quarter's first clock  ->  <t> quarter K
//   start | stop | continue                          the clock's own messages, alone
//   wait              until the clock is through     ->  <t> clock done
//   sleep MS
//   mark              ->  <t> mark, to know when later lines came
//   leave | return    closes the client, opens it again (a controller unplugged and back)
//   quit
//
// Every message on "in"  ->  <t> in B1 B2 B3. A command it cannot read  ->  <t> bad <line>.

#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

long long nowMicros()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000LL + now.tv_nsec / 1000;
}

std::mutex printing;
void say(const std::string& line)
{
    const std::lock_guard held(printing);
    std::printf("%lld %s\n", nowMicros(), line.c_str());
    std::fflush(stdout);
}

// One message through a ring buffer: its length, then its bytes.
struct Packet {
    std::uint8_t size = 0;
    std::uint8_t bytes[3] = {};
};

class Pads {
public:
    explicit Pads(std::string name) : clientName(std::move(name))
    {
        outgoing = jack_ringbuffer_create(64 * 1024);
        incoming = jack_ringbuffer_create(64 * 1024);
    }

    bool open()
    {
        client = jack_client_open(clientName.c_str(), JackNoStartServer, nullptr);
        if (client == nullptr) return false;
        source = jack_port_register(client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        sink = jack_port_register(client, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(client, process, this);
        return source != nullptr && sink != nullptr && jack_activate(client) == 0;
    }

    void close()
    {
        if (client == nullptr) return;
        jack_deactivate(client);
        jack_client_close(client);
        client = nullptr;
    }

    // From one thread at a time (the sender lock): messages leave in the order given.
    void send(std::initializer_list<std::uint8_t> bytes)
    {
        Packet packet;
        packet.size = static_cast<std::uint8_t>(bytes.size());
        std::copy(bytes.begin(), bytes.end(), packet.bytes);
        const std::lock_guard held(sending);
        if (jack_ringbuffer_write_space(outgoing) >= sizeof packet)
            jack_ringbuffer_write(outgoing, reinterpret_cast<const char*>(&packet), sizeof packet);
    }

    void printIncoming()
    {
        Packet packet;
        while (jack_ringbuffer_read_space(incoming) >= sizeof packet) {
            jack_ringbuffer_read(incoming, reinterpret_cast<char*>(&packet), sizeof packet);
            std::string line = "in";
            for (int i = 0; i < packet.size; ++i) line += " " + std::to_string(packet.bytes[i]);
            say(line);
        }
    }

private:
    static int process(jack_nframes_t frames, void* self)
    {
        auto* pads = static_cast<Pads*>(self);
        void* out = jack_port_get_buffer(pads->source, frames);
        jack_midi_clear_buffer(out);
        Packet packet;
        while (jack_ringbuffer_read_space(pads->outgoing) >= sizeof packet) {
            jack_ringbuffer_read(pads->outgoing, reinterpret_cast<char*>(&packet), sizeof packet);
            jack_midi_event_write(out, 0, packet.bytes, packet.size);
        }
        void* in = jack_port_get_buffer(pads->sink, frames);
        const jack_nframes_t count = jack_midi_get_event_count(in);
        for (jack_nframes_t i = 0; i < count; ++i) {
            jack_midi_event_t event;
            if (jack_midi_event_get(&event, in, i) != 0 || event.size > 3) continue;
            Packet received;
            received.size = static_cast<std::uint8_t>(event.size);
            std::memcpy(received.bytes, event.buffer, event.size);
            if (jack_ringbuffer_write_space(pads->incoming) >= sizeof received)
                jack_ringbuffer_write(pads->incoming, reinterpret_cast<const char*>(&received), sizeof received);
        }
        return 0;
    }

    std::string clientName;
    jack_client_t* client = nullptr;
    jack_port_t* source = nullptr;
    jack_port_t* sink = nullptr;
    jack_ringbuffer_t* outgoing = nullptr;
    jack_ringbuffer_t* incoming = nullptr;
    std::mutex sending;
};

// The clock for `quarters` quarter notes at `bpm`, each tick at its own absolute time.
void runClock(Pads& pads, double bpm, int quarters)
{
    constexpr int clocksPerQuarter = 24;
    const long long tickNanos = static_cast<long long>(60e9 / bpm / clocksPerQuarter);
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    pads.send({0xFA});
    for (int tick = 0; tick < quarters * clocksPerQuarter; ++tick) {
        long long nanos = next.tv_nsec + tickNanos;
        next.tv_sec += static_cast<time_t>(nanos / 1000000000LL);
        next.tv_nsec = static_cast<long>(nanos % 1000000000LL);
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) != 0) {}
        pads.send({0xF8});
        if (tick % clocksPerQuarter == 0) say("quarter " + std::to_string(tick / clocksPerQuarter));
    }
    say("clock done");
}

// A data byte, 0-127.
int byteOf(const std::string& word)
{
    const int value = std::stoi(word);
    if (value < 0 || value > 127) throw std::out_of_range(word);
    return value;
}

} // namespace

int main(int argc, char** argv)
{
    Pads pads(argc > 1 ? argv[1] : "midi-pads");
    if (!pads.open()) {
        std::fprintf(stderr, "midi_pads: cannot open a JACK client (is jackd running?)\n");
        return 1;
    }
    say("ready");
    std::thread clock;
    std::string pendingLine;
    for (;;) {
        pads.printIncoming();
        pollfd input{STDIN_FILENO, POLLIN, 0};
        if (poll(&input, 1, 1) <= 0) continue;
        char buffer[4096];
        const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) break;
        pendingLine.append(buffer, static_cast<std::size_t>(got));
        std::size_t end;
        bool quit = false;
        while ((end = pendingLine.find('\n')) != std::string::npos) {
            const std::string line = pendingLine.substr(0, end);
            pendingLine.erase(0, end + 1);
            std::istringstream words(line);
            std::string command;
            words >> command;
            std::vector<std::string> arguments;
            for (std::string word; words >> word;) arguments.push_back(word);
            try {
                if (command.empty()) continue;
                if (command == "on" && !arguments.empty()) {
                    const auto note = static_cast<std::uint8_t>(byteOf(arguments[0]));
                    const auto velocity = static_cast<std::uint8_t>(arguments.size() > 1 ? byteOf(arguments[1]) : 100);
                    pads.send({0x90, note, velocity});
                    say("sent 144 " + std::to_string(note) + " " + std::to_string(velocity));
                } else if (command == "off" && !arguments.empty()) {
                    const auto note = static_cast<std::uint8_t>(byteOf(arguments[0]));
                    pads.send({0x80, note, 0});
                    say("sent 128 " + std::to_string(note) + " 0");
                } else if (command == "tap" && !arguments.empty()) {
                    const auto note = static_cast<std::uint8_t>(byteOf(arguments[0]));
                    pads.send({0x90, note, 100});
                    pads.send({0x80, note, 0});
                    say("sent tap " + std::to_string(note));
                } else if (command == "cc" && arguments.size() == 2) {
                    const auto number = static_cast<std::uint8_t>(byteOf(arguments[0]));
                    const auto value = static_cast<std::uint8_t>(byteOf(arguments[1]));
                    pads.send({0xB0, number, value});
                    say("sent 176 " + std::to_string(number) + " " + std::to_string(value));
                } else if (command == "clock" && arguments.size() == 2) {
                    if (clock.joinable()) clock.join();
                    clock = std::thread(runClock, std::ref(pads), std::stod(arguments[0]), std::stoi(arguments[1]));
                } else if (command == "start" || command == "stop" || command == "continue") {
                    pads.send({static_cast<std::uint8_t>(command == "start" ? 0xFA : command == "stop" ? 0xFC : 0xFB)});
                    say("sent " + command);
                } else if (command == "wait") {
                    if (clock.joinable()) clock.join();
                } else if (command == "sleep" && arguments.size() == 1) {
                    usleep(static_cast<useconds_t>(std::stoi(arguments[0])) * 1000);
                } else if (command == "mark") {
                    say("mark");
                } else if (command == "leave") {
                    pads.close();
                    say("left");
                } else if (command == "return") {
                    say(pads.open() ? "returned" : "cannot return");
                } else if (command == "quit") {
                    quit = true;
                    break;
                } else {
                    say("bad " + line);
                }
            } catch (const std::exception&) {
                say("bad " + line);
            }
        }
        if (quit) break;
    }
    if (clock.joinable()) clock.join();
    pads.printIncoming();
    pads.close();
    return 0;
}
