/*
 * Checks a string on its way into a Text, first its size in bytes, then each UTF-8 code point in
 * turn, and returns an error at the first failure.
 */
#include "te_timeline/text.hpp"

#include "fail.hpp"
#include "te_timeline/messages.hpp"
#include "te_types/utf8.hpp"

namespace te_timeline::text {

std::expected<Text, error::TimelineError> Text::make(std::string value) {
    if (value.size() > max_text_bytes) {
        return std::unexpected(detail::too_large(messages::what_text, value.size(), max_text_bytes));
    }
    std::size_t pos = 0;
    while (pos < value.size()) {
        // decode moves pos on, so the start is kept to name the byte where a bad sequence begins.
        std::size_t at = pos;
        auto cp = te_types::utf8::decode(value, pos);
        if (!cp) {
            return std::unexpected(
                detail::bad_text(messages::why_bad_utf8, static_cast<unsigned char>(value[at])));
        }
        char32_t c = *cp;
        // Tab and line feed pass, but carriage return is refused.
        bool control = (c < 0x20 && c != 0x09 && c != 0x0A) || c == 0x7F || (c >= 0x80 && c <= 0x9F);
        if (control) return std::unexpected(detail::bad_text(messages::why_control, static_cast<std::uint32_t>(c)));
    }
    return Text(std::move(value));
}

}  // namespace te_timeline::text
