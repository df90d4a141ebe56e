#pragma once
// The analysis exports' shared steps: the engine's side of the host's cache table, the source
// named by id bytes, and the project's analysis tap, made on first use.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "te_engine.h"
#include "te_factory/tap.hpp"
#include "te_timeline/source.hpp"

struct TeProject;

namespace te_ffi::peaks {

// Entries above this size are refused, whatever the host holds.
inline constexpr std::uint64_t entry_ceiling = 268435456;  // 256 MiB

// The installed cache table as the tap's named blob store.
class Cache final : public te_factory::tap::CacheSpace {
 public:
  explicit Cache(const TeCacheHost& table) : table_(table) {}
  // Asks the size with an empty buffer, then reads; an entry that grew meanwhile is read again,
  // at most three times after the size.
  std::expected<std::optional<std::vector<std::uint8_t>>, te_media::stream::StreamError> read(
      const std::string& name) override;
  std::expected<void, te_media::stream::StreamError> write(const std::string& name,
                                                           std::span<const std::uint8_t> bytes) override;

 private:
  TeCacheHost table_;
};

// A copy of the pool's source of that id, taken under the read lock. Records ARGUMENT
// "source" for null, non-UTF-8 or malformed id bytes and STATE "source" for an id the pool
// does not hold; the status is the error.
std::expected<te_timeline::source::Source, TeStatus> source_of(TeProject& project, const std::uint8_t* id,
                                                               std::uint64_t length);

// The project's tap, made on first use over its node factory, a pool of one worker and its
// cache table. Records STATE "media" / "cache" when either host is missing.
std::expected<std::shared_ptr<te_factory::tap::Tap>, TeStatus> tap_of(TeProject& project);

}  // namespace te_ffi::peaks
