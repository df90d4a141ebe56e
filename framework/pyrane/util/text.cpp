#include "pyrane/util/text.hpp"

#include <glib.h>

namespace pyrane::util {

namespace {
std::string own(gchar* s) {
    std::string out = s ? s : "";
    g_free(s);
    return out;
}
// Invalid UTF-8 is made valid first, so the case functions never see it.
std::string valid(std::string_view text) {
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return std::string(text);
    return own(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
}
}  // namespace

std::string toUpper(std::string_view text) {
    auto v = valid(text);
    return own(g_utf8_strup(v.data(), static_cast<gssize>(v.size())));
}

std::string toLower(std::string_view text) {
    auto v = valid(text);
    return own(g_utf8_strdown(v.data(), static_cast<gssize>(v.size())));
}

std::string capitalize(std::string_view text) {
    if (text.empty()) return {};
    auto v = valid(text);
    const char* second = g_utf8_next_char(v.data());
    auto firstLen = static_cast<std::size_t>(second - v.data());
    return toUpper(std::string_view(v).substr(0, firstLen)) + toLower(std::string_view(v).substr(firstLen));
}

bool isBlank(std::string_view text) {
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\n') return false;
    return true;
}

std::string camelCaseToNormal(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i > 0 && text[i] >= 'A' && text[i] <= 'Z' && text[i - 1] >= 'a' && text[i - 1] <= 'z') out += ' ';
        out += text[i];
    }
    return out;
}

std::string trim(std::string_view s) {
    auto begin = s.find_first_not_of(" \t\n\r");
    if (begin == std::string_view::npos) return {};
    return std::string(s.substr(begin, s.find_last_not_of(" \t\n\r") - begin + 1));
}

}  // namespace pyrane::util
