#pragma once
// The reader of an HTTP/1.1 request's head (its line and headers), as a hostile peer may send
// it: a byte at a time, too long, folded, its length said twice. Pure: bytes in, a request or
// the status it is refused with out. The body, if any, is the connection's to read.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct HttpRequest {
    std::string method;
    std::string target; // as sent, query and all
    bool http10 = false;
    // Lower-case names; a header sent twice is one, its values joined with ", ".
    std::vector<std::pair<std::string, std::string>> headers;

    // The value of the header `name` (lower case), if sent.
    std::optional<std::string_view> find(std::string_view name) const;
    // Its value, or empty when missing or longer than `longest`.
    std::string_view value(std::string_view name, std::size_t longest = 1024) const;
    bool has(std::string_view name) const { return find(name).has_value(); }
    // The target without its query.
    std::string_view path() const;
    // Whether `name`'s value is a list holding `token` (as Connection holds "upgrade"),
    // without regard to case.
    bool listHas(std::string_view name, std::string_view token) const;
};

// The longest head read; a longer one is refused (431), and so is a target over
// maxTarget (414).
inline constexpr std::size_t maxRequestHead = 8192;
inline constexpr std::size_t maxTarget = 2048;
inline constexpr std::size_t maxHeaders = 64;

class HttpRequestReader {
public:
    struct Refusal {
        unsigned status = 400;
        std::string reason; // the answer's body
    };
    enum class State { Reading, Whole, Refused };

    // Takes bytes up to the end of the head, returns how many; after Whole or Refused, none.
    std::size_t read(std::span<const std::uint8_t> bytes);
    State state() const { return current; }
    // Some of a head is in.
    bool begun() const { return !head.empty(); }
    const HttpRequest& request() const { return parsed; }
    const Refusal& refusal() const { return refused; }
    // Ready for the next request on the same connection.
    void reset();

private:
    void parse();
    void refuse(unsigned status, std::string reason);

    State current = State::Reading;
    std::string head;
    HttpRequest parsed;
    Refusal refused;
};
