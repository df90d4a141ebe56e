/*
 * Wraps the host's tables of C callbacks as streams and sinks that report failures through
 * std::expected. Host::open writes a locator as JSON, passes it to the open callback and puts the
 * returned key into a Stream, which sends that key with each later call and closes it when
 * destroyed. Sink does the same for output, without a key. Callbacks are tested for null before
 * use, and negative or nonzero results become StreamErrors. locator_of goes the other way,
 * accepting a root and path from JSON only in a narrow form.
 */
#include "te_ffi/media.hpp"

#include <limits>

#include <nlohmann/json.hpp>

#include "te_ffi/error.hpp"
#include "te_ffi/messages.hpp"

namespace te_ffi::media {
namespace {

constexpr std::size_t max_root = 64;
constexpr std::size_t max_path = 4096;

StreamError other(std::string message) { return StreamError::other("other", std::move(message)); }

StreamError refused(std::string what, std::int64_t status) {
  char scratch[24];
  std::string message = std::move(what);
  // status_name may build its text in scratch, so it is appended to an owned string before scratch
  // goes out of scope.
  message += error::status_name(status, scratch);
  return other(std::move(message));
}

bool root_ok(const std::string& root) {
  if (root.empty() || root.size() > max_root) return false;
  for (unsigned char c : root) {
    bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// Accepts relative paths alone: no leading separator, no colon as second character (as in "C:x"),
// no NUL byte, no empty piece and no "..". Both slash kinds separate pieces, whatever the
// platform.
bool path_ok(const std::string& path) {
  if (path.empty() || path.size() > max_path) return false;
  if (path[0] == '/' || path[0] == '\\') return false;
  if (path.size() >= 2 && path[1] == ':') return false;
  std::size_t start = 0;
  // Runs one step past the end so the last piece is checked too. For "a/" the piece "a" ends at i
  // = 1 and start becomes 2; at i = 2 the piece is empty and the path is refused, just as "a//b"
  // is.
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && path[i] == '\0') return false;
    if (i == path.size() || path[i] == '/' || path[i] == '\\') {
      std::string_view piece(path.data() + start, i - start);
      if (piece.empty() || piece == "..") return false;
      start = i + 1;
    }
  }
  return true;
}

struct Whence {
  std::int64_t offset;
  std::int32_t whence;
};

// Gives the numbers 0, 1 and 2 for start, current and end.
Whence whence_of(const SeekOrigin& origin) {
  switch (origin.kind) {
    case SeekOrigin::Kind::Start: {
      constexpr auto top = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
      // The callback takes a signed offset, so a start beyond its range is held at the maximum; a
      // plain cast of 2^63 would turn negative.
      return {static_cast<std::int64_t>(origin.start > top ? top : origin.start), 0};
    }
    case SeekOrigin::Kind::Current:
      return {origin.offset, 1};
    case SeekOrigin::Kind::End:
      return {origin.offset, 2};
  }
  return {0, 0};
}

}  // namespace

// Empty for a wrong shape, a wrong type or a refused root or path alike; the caller is not told
// which.
std::optional<Rooted> locator_of(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  auto root = value.find("root");
  auto path = value.find("path");
  if (root == value.end() || !root->is_string() || path == value.end() || !path->is_string()) return std::nullopt;
  Rooted out{root->get<std::string>(), path->get<std::string>()};
  if (!root_ok(out.root) || !path_ok(out.path)) return std::nullopt;
  return out;
}

std::expected<std::string, StreamError> host_json(const te_timeline::source::SourceLocator& locator) {
  using namespace te_timeline::source;
  nlohmann::json out = nlohmann::json::object();
  if (const auto* rooted = std::get_if<RootedLocator>(&locator)) {
    out["kind"] = "rooted";
    out["path"] = rooted->path.str();
    out["root"] = rooted->root.name;
  } else {
    const auto& opaque = std::get<OpaqueLocator>(locator);
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(opaque.payload().size() * 2);
    for (std::uint8_t b : opaque.payload()) {
      // High half first, two digits a byte: 0xA7 becomes "a7".
      hex.push_back(digits[b >> 4]);
      hex.push_back(digits[b & 15]);
    }
    out["kind"] = "opaque";
    out["payload"] = std::move(hex);
    out["platform"] = opaque.platform() == LocatorPlatform::Android ? "android" : "apple";
    out["version"] = opaque.version();
  }
  try {
    std::string text;
    text.reserve(128);
    // dump throws on strings that are not valid UTF-8, which a path can hold; the catch below
    // turns that into a StreamError.
    text = out.dump();
    return text;
  } catch (const nlohmann::json::exception&) {
    return std::unexpected(other(std::string(messages::locator_unwritable)));
  }
}

std::expected<std::unique_ptr<MediaStream>, StreamError> Host::open(
    const te_timeline::source::SourceLocator& locator) const {
  auto text = host_json(locator);
  if (!text) return std::unexpected(text.error());
  if (table_.open == nullptr) return std::unexpected(other(std::string(messages::no_open)));
  TeOpenedStream opened{};
  std::int32_t status =
      table_.open(table_.ctx, reinterpret_cast<const std::uint8_t*>(text->data()), text->size(), &opened);
  if (status != 0) return std::unexpected(refused(std::string(messages::open_refused), status));
  // From here the Stream owns the key and its destructor gives it back. It keeps the table too, as
  // each call needs ctx.
  return std::make_unique<Stream>(table_, opened.key, opened.seekable != 0);
}

Stream::~Stream() {
  if (closed_) return;
  closed_ = true;
  if (table_.close != nullptr) table_.close(table_.ctx, key_);
}

std::expected<std::size_t, StreamError> Stream::read(std::span<std::byte> buffer) {
  if (table_.read == nullptr) return std::unexpected(other(std::string(messages::no_read)));
  std::int64_t got = table_.read(table_.ctx, key_, reinterpret_cast<std::uint8_t*>(buffer.data()), buffer.size());
  if (got < 0) return std::unexpected(other(std::string(messages::read_refused)));
  // A count above the buffer's size would make the reader go past its end, so it is an error. Zero
  // passes through as a count.
  if (static_cast<std::uint64_t>(got) > buffer.size())
    return std::unexpected(other(std::string(messages::read_overrun)));
  return static_cast<std::size_t>(got);
}

std::expected<std::uint64_t, StreamError> Stream::seek(SeekOrigin origin) {
  if (table_.seek == nullptr) return std::unexpected(other(std::string(messages::no_seek)));
  auto [offset, whence] = whence_of(origin);
  std::int64_t at = table_.seek(table_.ctx, key_, offset, whence);
  if (at < 0) return std::unexpected(other(std::string(messages::seek_refused)));
  return static_cast<std::uint64_t>(at);
}

std::expected<std::optional<std::uint64_t>, StreamError> Stream::size() {
  if (table_.size == nullptr) return std::unexpected(other(std::string(messages::no_size)));
  std::int64_t n = table_.size(table_.ctx, key_);
  // A negative answer means the size is not known, which is a valid result here, unlike in read
  // and seek.
  if (n < 0) return std::optional<std::uint64_t>();
  return std::optional<std::uint64_t>(static_cast<std::uint64_t>(n));
}

std::expected<void, StreamError> Sink::write_all(std::span<const std::byte> bytes) {
  if (table_.write == nullptr) return std::unexpected(other(std::string(messages::no_write)));
  // The host refuses a null buffer, and an empty span may carry one: nothing to write is done.
  if (bytes.empty()) return {};
  std::int32_t status = table_.write(table_.ctx, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  // Zero stands for the whole span written; there is no partial count to carry on from.
  if (status != 0) return std::unexpected(refused(std::string(messages::write_refused), status));
  return {};
}

std::expected<std::uint64_t, StreamError> Sink::seek(SeekOrigin origin) {
  if (table_.seek == nullptr) return std::unexpected(other(std::string(messages::no_seek)));
  auto [offset, whence] = whence_of(origin);
  std::int64_t at = table_.seek(table_.ctx, offset, whence);
  if (at < 0) return std::unexpected(other(std::string(messages::seek_refused)));
  return static_cast<std::uint64_t>(at);
}

}  // namespace te_ffi::media
