/*
 * Handles UTF-8 text by character instead of by byte: trimming, splitting into words and changing
 * case. Trimming and splitting step through the bytes with nextCodePoint and ask isWhiteSpace
 * about each character; they cut the original bytes, so malformed input is kept as it is. The case
 * functions go through GLib and mend malformed input first.
 */
#include "bloc/editor/editor_text.hpp"

#include <glib.h>

#include <algorithm>
#include <memory>

namespace talvo::bloc::editor {

namespace {

bool isAsciiSpace(unsigned char c) { return (c >= 0x09 && c <= 0x0D) || c == 0x20; }

}  // namespace

bool isWhiteSpace(char32_t c) {
    if (c < 0x80) return isAsciiSpace(static_cast<unsigned char>(c));
    switch (c) {
        case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F:
        // 0xFEFF is the byte order mark; counting it as white space lets trimming remove it from
        // the start of a text.
        case 0x3000: case 0xFEFF:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

// `at` must lie inside the text. Each call moves it by at least one byte, which is what ends the
// callers' loops. After a malformed sequence it moves by exactly one, so the bytes behind it are
// examined again as possible starts.
char32_t nextCodePoint(std::string_view text, std::size_t& at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char c = byte(at);
    std::size_t len = 0;
    char32_t value = 0, least = 0;
    if (c < 0x80) {
        ++at;
        return c;
    } else if ((c & 0xE0) == 0xC0) {
        // `least` is the smallest value that needs this length; anything lower is an overlong
        // form, such as C0 AF for a slash, and is refused below.
        len = 2, value = c & 0x1F, least = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3, value = c & 0x0F, least = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4, value = c & 0x07, least = 0x10000;
    }
    // The length is still 0 when the byte cannot start a character, for instance a stray
    // continuation byte.
    if (len == 0 || at + len > text.size()) {
        ++at;
        return 0xFFFD;
    }
    for (std::size_t k = 1; k < len; ++k) {
        if ((byte(at + k) & 0xC0) != 0x80) {
            ++at;
            return 0xFFFD;
        }
        // Each continuation byte adds six bits: C3 A9 starts with 3 and becomes 3 * 64 + 0x29 =
        // 0xE9.
        value = (value << 6) | (byte(at + k) & 0x3F);
    }
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        ++at;
        return 0xFFFD;
    }
    at += len;
    return value;
}

namespace {

// Byte offsets of the first and past the last character that is not white space.
std::pair<std::size_t, std::size_t> contentBounds(std::string_view text) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // Plain ASCII, the usual case: each byte is a character, so both ends can be walked inwards.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::size_t first = 0, last = text.size();
        while (first < last && isAsciiSpace(byte(first))) ++first;
        while (last > first && isAsciiSpace(byte(last - 1))) --last;
        return first == last ? std::pair<std::size_t, std::size_t>{0, 0} : std::pair{first, last};
    }
    // The text size stands for "nothing found yet", since no character can begin there.
    std::size_t first = text.size(), last = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t begin = at;
        if (!isWhiteSpace(nextCodePoint(text, at))) {
            if (first == text.size()) first = begin;
            // `at` is already behind the character here, so `last` includes all its bytes.
            last = at;
        }
    }
    return first == text.size() ? std::pair<std::size_t, std::size_t>{0, 0} : std::pair{first, last};
}

// GLib's case mapping wants valid UTF-8; anything else is mended first.
std::string valid(std::string_view text) {
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return std::string(text);
    std::unique_ptr<gchar, decltype(&g_free)> mended(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())),
                                                    g_free);
    return mended.get();
}

// Takes ownership of a GLib string: copies it and frees the original.
std::string owned(gchar* text) {
    std::string out(text);
    g_free(text);
    return out;
}

}  // namespace

std::string trimText(std::string_view text) {
    auto [first, last] = contentBounds(text);
    return std::string(text.substr(first, last - first));
}

// Uses only the end bound, so leading blanks stay: "  a  " becomes "  a". For a blank text the
// bound is 0 and the result is empty.
std::string trimEnd(std::string_view text) { return std::string(text.substr(0, contentBounds(text).second)); }

std::vector<std::string> splitWords(std::string_view text) {
    std::vector<std::string> words;
    std::size_t start = std::string_view::npos;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t begin = at;
        const bool space = isWhiteSpace(nextCodePoint(text, at));
        // A word ends only if one is open, so runs of blanks produce no empty words.
        if (space && start != std::string_view::npos) {
            words.emplace_back(text.substr(start, begin - start));
            start = std::string_view::npos;
        } else if (!space && start == std::string_view::npos) {
            start = begin;
        }
    }
    // A word that reaches the end of the text has no blank after it to close it.
    if (start != std::string_view::npos) words.emplace_back(text.substr(start));
    return words;
}

std::string lowerText(std::string_view text) {
    const auto source = valid(text);
    return owned(g_utf8_strdown(source.data(), static_cast<gssize>(source.size())));
}

std::string upperFirst(std::string_view text) {
    // nextCodePoint below needs at least one byte to read.
    if (text.empty()) return {};
    const auto source = valid(text);
    std::size_t at = 0;
    nextCodePoint(source, at);
    // Only the first character is mapped, and it may grow: "ß" becomes "SS". The rest is appended
    // unchanged.
    return owned(g_utf8_strup(source.data(), static_cast<gssize>(at))) + source.substr(at);
}

}  // namespace talvo::bloc::editor
