/*
 * Gathers the bytes of a request's head until a blank line ends it, then splits the text into a
 * request line and headers or settles on a refusal status. HttpRequestReader::read fills `head`
 * and hands it to parse, and both report failure through refuse, so the outcome shows in
 * `current`. Once that leaves Reading, nothing more is taken until reset. The lookups of
 * HttpRequest return views into the request's own strings, so they last no longer than those.
 */
#include "platform/remote/http_request.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace {

bool isTokenChar(char c)
{
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) != 0) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isToken(std::string_view text) { return !text.empty() && std::all_of(text.begin(), text.end(), isTokenChar); }

std::string lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

bool equalNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Headers that say one thing once: two of them (a Host, a length) leave the request's meaning
// to whoever reads it.
bool singleton(std::string_view name) { return name == "host" || name == "content-length"; }

} // namespace

std::optional<std::string_view> HttpRequest::find(std::string_view name) const
{
    for (const auto& [key, value] : headers)
        if (key == name) return std::string_view(value);
    return std::nullopt;
}

std::string_view HttpRequest::value(std::string_view name, std::size_t longest) const
{
    // A missing header, an overlong one and an empty one look alike here; has or find tells
    // whether it was sent.
    const std::optional<std::string_view> found = find(name);
    if (!found || found->size() > longest) return {};
    return *found;
}

std::string_view HttpRequest::path() const
{
    // A view first: substr on the std::string would make a temporary, and the returned view would
    // dangle. Without a '?' find gives npos and the whole target stays.
    const std::string_view all = target;
    return all.substr(0, all.find('?'));
}

bool HttpRequest::listHas(std::string_view name, std::string_view token) const
{
    // With "keep-alive, Upgrade" the first turn compares "keep-alive", the next trims " Upgrade"
    // and matches "upgrade". A list over value's default of 1024 bytes comes back empty and so
    // holds nothing.
    std::string_view list = value(name);
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        if (equalNoCase(trimmed(list.substr(0, comma)), token)) return true;
        // Needed for the last item: npos + 1 wraps to 0, so nothing would be removed and the loop
        // would not end.
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return false;
}

void HttpRequestReader::reset()
{
    current = State::Reading;
    head.clear();
    parsed = {};
    refused = {};
}

void HttpRequestReader::refuse(unsigned status, std::string reason)
{
    current = State::Refused;
    refused = {status, std::move(reason)};
}

std::size_t HttpRequestReader::read(std::span<const std::uint8_t> bytes)
{
    if (current != State::Reading) return 0;
    std::size_t used = 0;
    while (used < bytes.size()) {
        const char c = static_cast<char>(bytes[used++]);
        // Empty lines before a request are allowed (RFC 9112 2.2).
        if (head.empty() && (c == '\r' || c == '\n')) continue;
        head.push_back(c);
        // Runs before the length check, so a head whose blank line ends at exactly 8192 bytes is
        // still parsed. Bytes after it are not consumed, and the count returned tells the caller
        // where they start.
        if (c == '\n' && (head.ends_with("\n\n") || head.ends_with("\n\r\n"))) {
            parse();
            return used;
        }
        if (head.size() >= maxRequestHead) {
            // No line end in 8192 bytes means the request line alone filled the head, hence 414;
            // otherwise it is the headers that ran on.
            const std::size_t lineEnd = head.find('\n');
            if (lineEnd == std::string::npos) refuse(414, "the request's target is too long\n");
            else refuse(431, "the request's headers are too long\n");
            return used;
        }
    }
    return used;
}

void HttpRequestReader::parse()
{
    std::vector<std::string_view> lines;
    std::string_view rest = head;
    while (!rest.empty()) {
        // read calls parse only when `head` ends in a newline, so `end` is never npos here.
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        rest.remove_prefix(end + 1);
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    if (lines.empty()) return refuse(400, "no request\n");

    const std::string_view requestLine = lines.front();
    const std::size_t firstSpace = requestLine.find(' ');
    // Splitting at the first and the last space puts extra ones into the target: "GET /a b
    // HTTP/1.1" gives "/a b", which the check for characters up to ' ' refuses.
    const std::size_t lastSpace = requestLine.rfind(' ');
    if (firstSpace == std::string_view::npos || lastSpace == firstSpace) return refuse(400, "not an HTTP request\n");
    const std::string_view method = requestLine.substr(0, firstSpace);
    const std::string_view target = requestLine.substr(firstSpace + 1, lastSpace - firstSpace - 1);
    const std::string_view version = requestLine.substr(lastSpace + 1);
    if (!isToken(method)) return refuse(400, "not an HTTP request\n");
    if (version != "HTTP/1.1" && version != "HTTP/1.0") return refuse(505, "HTTP/1.1 only\n");
    if (target.empty() || target.front() != '/' ||
        std::any_of(target.begin(), target.end(), [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == 0x7F; }))
        return refuse(400, "not a path of this server\n");
    if (target.size() > maxTarget) return refuse(414, "the request's target is too long\n");
    parsed.method = std::string(method);
    parsed.target = std::string(target);
    parsed.http10 = version == "HTTP/1.0";

    if (lines.size() - 1 > maxHeaders) return refuse(431, "too many headers\n");
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        // A folded line (obsolete) or one without a name is not read another way by someone else.
        if (line.empty() || line.front() == ' ' || line.front() == '\t') return refuse(400, "a folded header\n");
        const std::size_t colon = line.find(':');
        // A space before the colon fails here too, as in "Host : x", since a space is no token
        // character.
        if (colon == std::string_view::npos || !isToken(line.substr(0, colon)))
            return refuse(400, "a header that is none\n");
        const std::string_view value = trimmed(line.substr(colon + 1));
        if (std::any_of(value.begin(), value.end(), [](char c) { return c == '\0' || c == '\r'; }))
            return refuse(400, "a header that is none\n");
        std::string name = lower(line.substr(0, colon));
        auto same = std::find_if(parsed.headers.begin(), parsed.headers.end(),
                                 [&](const auto& header) { return header.first == name; });
        if (same == parsed.headers.end()) {
            parsed.headers.emplace_back(std::move(name), std::string(value));
        } else if (singleton(name)) {
            return refuse(400, "the header " + name + " twice\n");
        } else {
            // Two Connection headers "keep-alive" and "Upgrade" become "keep-alive, Upgrade", the
            // form listHas splits.
            same->second += ", ";
            same->second += value;
        }
    }
    current = State::Whole;
}
