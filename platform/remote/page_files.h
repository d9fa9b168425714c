#pragma once
// The page's files, compiled into the program by the build (embed_page.cmake turns
// page/*.html, *.css and *.js into byte arrays), so nothing is read from disk at run time.

#include <cstdint>
#include <span>
#include <string_view>

struct PageFile {
    std::string_view path;        // as requested: "/" for index.html, "/panel.js", …
    std::string_view contentType; // with its charset
    std::span<const std::uint8_t> bytes;
};

std::span<const PageFile> pageFiles();
