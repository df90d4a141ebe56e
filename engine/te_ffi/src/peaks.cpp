/*
 * Reaches peak data through callbacks the host supplies, and builds the one tap a project shares.
 * Cache wraps the host's read and write functions, turning sizes and status codes into values or
 * StreamErrors. tap_of joins the project's factory, a fresh pool and such a Cache into a Tap,
 * stores it in the project and hands the same one to later callers. source_of turns id bytes from
 * the caller into a copy of the matching media pool source.
 */
#include "te_ffi/peaks.hpp"

#include "te_factory/lib.hpp"
#include "te_ffi/error.hpp"
#include "te_ffi/media.hpp"
#include "te_ffi/messages.hpp"
#include "te_ffi/project.hpp"
#include "te_types/id.hpp"
#include "te_types/utf8.hpp"

namespace te_ffi::peaks {

using te_media::stream::StreamError;

namespace {

constexpr std::string_view over_ceiling = "wpis większy niż sufit";
constexpr std::string_view unsettled = "host nie ustalił długości wpisu";
constexpr std::string_view not_written = "host nie zapisał wpisu: ";
// Reads after the size probe before an entry that keeps growing is given up.
constexpr int reads_after_probe = 3;

// Both error fields but the message are fixed here, so callers can tell cache failures apart by
// message only.
StreamError other(std::string_view message) { return StreamError::other("other", std::string(message)); }

}  // namespace

// The first call passes capacity 0 to learn the size; up to three more fetch the bytes. If the
// probe says 100 and the first fetch says 150, the entry grew, so the buffer becomes 150 and the
// fetch is repeated. An absent entry gives an empty optional, a present but empty one an empty
// vector.
std::expected<std::optional<std::vector<std::uint8_t>>, StreamError> Cache::read(const std::string& name) {
  using Entry = std::optional<std::vector<std::uint8_t>>;
  if (table_.read == nullptr) return std::unexpected(other(messages::no_read));
  const auto* key = reinterpret_cast<const std::uint8_t*>(name.data());
  // Gives the probe a real address to pass, although its capacity is zero.
  std::uint8_t none = 0;
  std::int64_t size = table_.read(table_.ctx, key, name.size(), &none, 0);
  std::vector<std::uint8_t> buffer;
  for (int attempt = 0;; ++attempt) {
    // Tested on every round, so an entry that vanishes between probe and fetch also counts as
    // absent.
    if (size < 0) return Entry();
    if (static_cast<std::uint64_t>(size) > entry_ceiling) return std::unexpected(other(over_ceiling));
    if (size == 0) return Entry(std::vector<std::uint8_t>());
    // The reported size fits the buffer just passed, so the entry is complete; the resize cuts the
    // tail when it shrank meanwhile.
    if (attempt > 0 && static_cast<std::uint64_t>(size) <= buffer.size()) {
      buffer.resize(static_cast<std::size_t>(size));
      return Entry(std::move(buffer));
    }
    if (attempt == reads_after_probe) return std::unexpected(other(unsettled));
    buffer.assign(static_cast<std::size_t>(size), 0);
    size = table_.read(table_.ctx, key, name.size(), buffer.data(), buffer.size());
  }
}

std::expected<void, StreamError> Cache::write(const std::string& name, std::span<const std::uint8_t> bytes) {
  if (table_.write == nullptr) return std::unexpected(other(messages::no_write));
  const std::int32_t status = table_.write(table_.ctx, reinterpret_cast<const std::uint8_t*>(name.data()),
                                           name.size(), bytes.data(), bytes.size());
  if (status == 0) return {};
  char scratch[24];
  std::string message(not_written);
  message += error::status_name(status, scratch);
  return std::unexpected(other(message));
}

// Null, invalid UTF-8 and unparsable ids are argument errors, while a well-formed id the pool
// lacks is a state error. The source is returned by value because the pointer found belongs to
// state held only within this call.
std::expected<te_timeline::source::Source, TeStatus> source_of(TeProject& project, const std::uint8_t* id,
                                                               std::uint64_t length) {
  if (id == nullptr) return std::unexpected(error::argument("source"));
  const std::string_view text(reinterpret_cast<const char*>(id), static_cast<std::size_t>(length));
  if (!te_types::utf8::valid(text)) return std::unexpected(error::argument("source"));
  auto parsed = te_types::id::SourceId::parse(text);
  if (!parsed) return std::unexpected(error::argument("source"));
  auto state = project::Held::read(project);
  const auto* source = state->project.media_pool.get(*parsed);
  if (source == nullptr) return std::unexpected(error::note_with(TE_STATUS_STATE, 0, 0, "source"));
  return *source;
}

std::expected<std::shared_ptr<te_factory::tap::Tap>, TeStatus> tap_of(TeProject& project) {
  {
    // Released before the build below, so other callers are not blocked while the factory, cache
    // and pool are gathered.
    std::lock_guard guard(project.tap_mutex);
    if (project.tap) return project.tap;
  }
  auto factory = project::Held::factory(project);
  if (!factory) return std::unexpected(error::note_with(TE_STATUS_STATE, 0, 0, "media"));
  std::shared_ptr<media::Cache> host;
  {
    std::lock_guard guard(project.cache_mutex);
    host = project.cache;
  }
  if (!host) return std::unexpected(error::note_with(TE_STATUS_STATE, 0, 0, "cache"));
  auto pool = te_sched::pool::Pool::make(1);
  if (!pool) return std::unexpected(error::note_with(TE_STATUS_RESOURCE, 0, 0, "tap"));
  auto made = te_factory::tap::Tap::make(std::move(factory), std::move(*pool), std::make_shared<Cache>(host->table));
  std::shared_ptr<te_factory::tap::Tap> spare;  // a tap another thread stored first; it dies outside the lock
  std::lock_guard guard(project.tap_mutex);
  // Two threads can both find no tap and both build one. The first to store wins, and the second
  // returns the stored tap so that everyone shares it.
  if (project.tap) {
    spare = std::move(made);
    return project.tap;
  }
  project.tap = made;
  return made;
}

}  // namespace te_ffi::peaks
