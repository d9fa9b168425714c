/*
 * Feeds request heads as text to an HttpRequestReader and checks its state, how many bytes it took
 * and either the parsed request or the refusal status. The readHead helper drives the reader,
 * whole or in small pieces, and upgradeRequest builds on it to turn an edited text into a parsed
 * request. The WebSocket tests then judge those requests by asksForWebSocket, handshakeRefusal and
 * handshakeAnswer, so a handshake case must first be a head the reader accepts. A reader holds one
 * request at a time and needs a reset before the next.
 */
#include "platform/remote/http_request.h"
#include "platform/remote/websocket_handshake.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Read {
    HttpRequestReader::State state;
    // Bytes the reader took, which can be fewer than the text holds when something follows the
    // head.
    std::size_t used = 0;
};

// Feeds `text` `step` bytes at a time (0: at once) until the head is whole or refused.
Read readHead(HttpRequestReader& reader, const std::string& text, std::size_t step = 0)
{
    std::size_t at = 0;
    // Stops as soon as the state leaves Reading, so bytes after the head are never offered a
    // second time. A text that ends too early leaves the state at Reading.
    while (at < text.size() && reader.state() == HttpRequestReader::State::Reading) {
        const std::size_t piece = step == 0 ? text.size() - at : std::min(step, text.size() - at);
        // Moves on by what the reader reports, not by what was offered, as the last piece may be
        // taken only in part.
        at += reader.read({reinterpret_cast<const std::uint8_t*>(text.data()) + at, piece});
    }
    return {reader.state(), at};
}

TEST(HttpRequestReader, ReadsAHeadOrRefusesItWithItsStatus)
{
    const std::string host = "Host: 127.0.0.1:8080\r\n";
    // The target cases sit on either side of the limit: the slash and maxTarget - 1 letters make
    // exactly maxTarget bytes and pass, while one letter more gives 414. An endless request line
    // also gives 414, but an endless header gives 431.
    const struct {
        const char* name;
        std::string text;
        unsigned refused; // 0: whole
    } cases[] = {
        {"a GET", "GET / HTTP/1.1\r\n" + host + "\r\n", 0},
        {"bare line feeds", "GET / HTTP/1.1\n" + std::string("Host: a\n\n"), 0},
        {"empty lines before it", "\r\n\r\nGET / HTTP/1.1\r\n" + host + "\r\n", 0},
        {"HTTP/1.0", "GET / HTTP/1.0\r\n\r\n", 0},
        {"a header twice, joined", "GET / HTTP/1.1\r\nA: 1\r\nA: 2\r\n\r\n", 0},
        {"HTTP/2", "GET / HTTP/2.0\r\n\r\n", 505},
        {"no version", "GET /\r\n\r\n", 400},
        {"not a token for a method", "G(T / HTTP/1.1\r\n\r\n", 400},
        {"a target not a path", "GET http://a/ HTTP/1.1\r\n\r\n", 400},
        {"a space in the target", "GET /a b HTTP/1.1\r\n\r\n", 400},
        {"a folded header", "GET / HTTP/1.1\r\n" + host + " folded\r\n\r\n", 400},
        {"a header without a colon", "GET / HTTP/1.1\r\nHost\r\n\r\n", 400},
        {"a space before the colon", "GET / HTTP/1.1\r\nHost : a\r\n\r\n", 400},
        {"a NUL in a value", "GET / HTTP/1.1\r\nA: a" + std::string(1, '\0') + "b\r\n\r\n", 400},
        {"Host twice", "GET / HTTP/1.1\r\n" + host + host + "\r\n", 400},
        {"Content-Length twice", "POST /session HTTP/1.1\r\nContent-Length: 1\r\ncontent-length: 1\r\n\r\n", 400},
        {"a target of 2 KiB", "GET /" + std::string(maxTarget - 1, 'a') + " HTTP/1.1\r\n\r\n", 0},
        {"a target over 2 KiB", "GET /" + std::string(maxTarget, 'a') + " HTTP/1.1\r\n\r\n", 414},
        {"a line over the whole bound", "GET /" + std::string(maxRequestHead, 'a'), 414},
        {"headers over the bound", "GET / HTTP/1.1\r\nA: " + std::string(maxRequestHead, 'a'), 431},
        {"65 headers", [] {
             std::string text = "GET / HTTP/1.1\r\n";
             // Refused for the number of headers, not their size: 16 bytes of request line, 10
             // headers of 7 bytes, 55 of 8 and the blank line make 528 bytes, far less than the
             // accepted head with the 2 KiB target.
             for (int i = 0; i < 65; ++i) {
                 text += 'H';
                 text += std::to_string(i);
                 text += ": x\r\n";
             }
             return text + "\r\n";
         }(),
         431},
    };
    for (const auto& c : cases) {
        // One byte at a time splits every line end and name between reads, so the result must not
        // depend on how the bytes arrive.
        for (const std::size_t step : {std::size_t{0}, std::size_t{1}}) {
            HttpRequestReader reader;
            const Read read = readHead(reader, c.text, step);
            const auto expected = c.refused == 0 ? HttpRequestReader::State::Whole : HttpRequestReader::State::Refused;
            EXPECT_EQ(read.state, expected) << c.name << (step == 1 ? ", a byte at a time" : "");
            // The refusal is looked at only once there is one; a wrong state has already been
            // reported above.
            if (c.refused != 0 && read.state == HttpRequestReader::State::Refused) {
                EXPECT_EQ(reader.refusal().status, c.refused) << c.name;
                EXPECT_FALSE(reader.refusal().reason.empty()) << c.name;
            }
        }
    }
}

// A head never takes the bytes behind it: a body, or the next request, is the connection's.
TEST(HttpRequestReader, StopsAtTheEndOfItsHeadAndReadsTheNextAfterAReset)
{
    const std::string first = "POST /session HTTP/1.1\r\nHost: a\r\nContent-Length: 5\r\n\r\n";
    const std::string second = "GET /panel.js?v=2 HTTP/1.1\r\nCONNECTION: Keep-Alive, Upgrade\r\n\r\n";
    // The five bytes of "hello" are the body that Content-Length announces.
    const std::string text = first + "hello" + second;
    HttpRequestReader reader;
    const Read read = readHead(reader, text);
    ASSERT_EQ(read.state, HttpRequestReader::State::Whole);
    EXPECT_EQ(read.used, first.size());
    EXPECT_EQ(reader.request().method, "POST");
    EXPECT_EQ(reader.request().value("content-length"), "5");
    // Once whole, the reader takes nothing more until it is reset, even when offered a complete
    // head again.
    EXPECT_EQ(reader.read({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}), 0u);

    reader.reset();
    // The test steps over the body itself and starts the reader at the second head.
    const std::string rest = second;
    ASSERT_EQ(readHead(reader, rest).state, HttpRequestReader::State::Whole);
    const HttpRequest& request = reader.request();
    EXPECT_EQ(request.target, "/panel.js?v=2");
    EXPECT_EQ(request.path(), "/panel.js");
    // Neither the case of the header's name nor that of the list's items matters: "CONNECTION:
    // Keep-Alive, Upgrade" answers to both lower-case words.
    EXPECT_TRUE(request.listHas("connection", "upgrade"));
    EXPECT_TRUE(request.listHas("connection", "keep-alive"));
    EXPECT_FALSE(request.listHas("connection", "close"));
    // The first request had a Host, so finding none here shows that the reset dropped the old
    // headers.
    EXPECT_FALSE(request.has("host"));
}

TEST(HttpRequest, AValueLongerThanAnyReadIsNone)
{
    HttpRequest request;
    request.headers = {{"origin", std::string(1025, 'a')}, {"host", "a"}};
    // An overlong value reads as empty, just like a missing header; only has() tells the two
    // apart.
    EXPECT_EQ(request.value("origin"), "");
    EXPECT_TRUE(request.has("origin"));
    EXPECT_EQ(request.value("host"), "a");
}

// Gives a valid upgrade request with the first occurrence of `changed` replaced by `to`. The text
// must contain `changed` exactly, or replace throws std::out_of_range.
HttpRequest upgradeRequest(const std::string& changed = "", const std::string& to = "")
{
    std::string text = "GET /panel HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                       "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
                       "Sec-WebSocket-Protocol: glowmasterian-panel, token.ab\r\n\r\n";
    if (!changed.empty()) text.replace(text.find(changed), changed.size(), to);
    HttpRequestReader reader;
    readHead(reader, text);
    // EXPECT rather than ASSERT, because a fatal assertion can only return from a void function.
    EXPECT_EQ(reader.state(), HttpRequestReader::State::Whole) << text;
    return reader.request();
}

TEST(WebSocketHandshake, AnswersTheRfcsExampleKey)
{
    // RFC 6455 1.3's own example.
    EXPECT_EQ(acceptKey("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
    const HttpRequest request = upgradeRequest();
    EXPECT_TRUE(asksForWebSocket(request));
    EXPECT_FALSE(handshakeRefusal(request).has_value());
    const std::string answer = handshakeAnswer(request);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 101 Switching Protocols\r\n"));
    EXPECT_NE(answer.find("sec-websocket-accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"), std::string::npos);
    // The client offers two protocols, and the answer names the panel's alone, without the token.
    EXPECT_NE(answer.find("sec-websocket-protocol: glowmasterian-panel\r\n"), std::string::npos);
    EXPECT_TRUE(answer.ends_with("\r\n\r\n"));
}

TEST(WebSocketHandshake, RefusesAnUpgradeTheRfcDoesNotAllow)
{
    // Each row spoils one thing in the valid request. The short key is still good base64, but its
    // 16 characters hold 10 bytes where the valid key's 24 hold 16.
    const struct {
        const char* name;
        std::string changed, to;
        unsigned status;
    } cases[] = {
        {"a POST", "GET", "POST", 400},
        {"HTTP/1.0", "HTTP/1.1", "HTTP/1.0", 400},
        {"no Connection: upgrade", "Connection: Upgrade", "Connection: keep-alive", 400},
        {"version 8", "Version: 13", "Version: 8", 426},
        {"no key", "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n", "", 400},
        {"a key not of 16 bytes", "dGhlIHNhbXBsZSBub25jZQ==", "dGhlIHNhbXBsZQ==", 400},
        {"a key not base64", "dGhlIHNhbXBsZSBub25jZQ==", "dGhlIHNhbXBsZSBub25j*Q==", 400},
        {"not the panel's subprotocol", "glowmasterian-panel, ", "chat, ", 400},
    };
    for (const auto& c : cases) {
        const std::optional<HandshakeRefusal> refusal = handshakeRefusal(upgradeRequest(c.changed, c.to));
        // Fatal, since the next line dereferences the optional.
        ASSERT_TRUE(refusal.has_value()) << c.name;
        EXPECT_EQ(refusal->status, c.status) << c.name;
    }
    // Without the Upgrade header it is no WebSocket request at all, although Connection still says
    // Upgrade.
    EXPECT_FALSE(asksForWebSocket(upgradeRequest("Upgrade: websocket\r\n", "")));
}

} // namespace
