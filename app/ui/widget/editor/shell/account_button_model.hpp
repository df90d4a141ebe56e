#pragma once
// The account button without the toolkit: what it shows for an account state, which avatar
// addresses may be fetched, and the avatar picture's checks and decoding.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "pyrane/core/task.hpp"

namespace talvo::service::account {
struct AccountState;
}

namespace talvo::ui::widget::editor {

inline constexpr std::uint32_t kAvatarBlue = 0xFF4A78E6;
inline constexpr double kAvatarSize = 18;
// The largest avatar answer read and the largest picture decoded.
inline constexpr std::size_t kAvatarMaxBytes = std::size_t(2) << 20;
inline constexpr std::uint32_t kAvatarMaxSide = 1024;
// A tooltip line longer than this ends in an ellipsis.
inline constexpr std::size_t kTooltipLineChars = 80;

struct AccountLook {
    bool signedIn = false;  // the avatar look; otherwise "Sign in"
    std::string letter;     // the shown name's first character in capitals; empty without a name
    std::string tooltip;    // the shown name, a line break, the e-mail (valid UTF-8, long ones cut); empty when signed out
    std::string avatarUrl;  // as the backend gave it
    bool operator==(const AccountLook&) const = default;
};
AccountLook accountLook(const service::account::AccountState& state);

// Whether the avatar at `url` may be requested: https with a host; plain http only when the
// backend itself is plain http on a loopback host, and then only from that same host and port.
// Nothing else (file:, data:, ftp:, anything that does not parse) is ever requested.
bool avatarRequestAllowed(const std::string& url, const std::string& backendBase);

// Width and height from the picture's header (PNG, JPEG, WebP), without decoding it.
std::optional<std::pair<std::uint32_t, std::uint32_t>> pictureSize(std::span<const std::uint8_t> bytes);

// Cairo's ARGB32 layout: premultiplied, native byte order, `stride` bytes a row.
struct AvatarPixels {
    int width = 0;
    int height = 0;
    int stride = 0;
    std::vector<std::uint8_t> data;
};
// A PNG, JPEG or WebP picture of at most kAvatarMaxBytes and kAvatarMaxSide on each side, decoded;
// none for anything else.
std::optional<AvatarPixels> decodeAvatar(std::span<const std::uint8_t> bytes);

// Fetches and decodes the avatar through the backend clients' HTTP (their time limits, no
// token sent), decoding off the UI thread; none when the address is not allowed or anything fails.
pyrane::core::Task<std::optional<AvatarPixels>> loadAvatar(std::string url, std::string backendBase);

}  // namespace talvo::ui::widget::editor
