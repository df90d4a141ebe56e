// Container opening and packet indexing over an in-memory stream of arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "te_media/container.hpp"
#include "te_media/index.hpp"

namespace {

// Serves a copy of the input as a seekable stream. The container takes ownership of it on opening
// and moves at_ through read and seek.
class Bytes : public te_media::stream::MediaStream {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : bytes_(data, data + size) {}
  std::expected<std::size_t, te_media::stream::StreamError> read(std::span<std::byte> b) override {
    // A seek may leave at_ past the end; the inner min then stops the unsigned subtraction from
    // wrapping. With 10 bytes and at_ at 15 it gives 10 - 10 = 0, an empty read.
    const std::size_t n = std::min(b.size(), bytes_.size() - std::min(at_, bytes_.size()));
    if (n) std::memcpy(b.data(), bytes_.data() + at_, n);
    at_ += n;
    return n;
  }
  std::expected<std::uint64_t, te_media::stream::StreamError> seek(te_media::stream::SeekOrigin o) override {
    using K = te_media::stream::SeekOrigin::Kind;
    const std::int64_t base = o.kind == K::End ? static_cast<std::int64_t>(bytes_.size())
                                               : o.kind == K::Current ? static_cast<std::int64_t>(at_) : 0;
    // The start offset is unsigned, so it is capped at 2^40 before the cast, which could otherwise
    // turn it negative.
    const std::int64_t to = o.kind == K::Start ? static_cast<std::int64_t>(std::min<std::uint64_t>(o.start, 1ull << 40))
                                               : base + o.offset;
    // A target before the first byte is refused and at_ stays as it was.
    if (to < 0) return std::unexpected(te_media::stream::StreamError::os(22));
    at_ = static_cast<std::size_t>(to);
    return at_;
  }
  std::expected<std::optional<std::uint64_t>, te_media::stream::StreamError> size() override {
    return std::optional<std::uint64_t>(bytes_.size());
  }
  bool is_seekable() override { return true; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Inputs above 1 MiB (1048576 bytes) are skipped unopened.
  if (size > (1u << 20)) return 0;
  auto c = te_media::container::Container::open(std::make_unique<Bytes>(data, size));
  if (!c) return 0;
  std::vector<std::uint32_t> streams;
  for (const auto& s : c->streams()) streams.push_back(s.index);
  (void)te_media::index::MediaIndex::build_for(*c, streams);
  return 0;
}
