/*
 * Serves media to the tests from memory and records how the code under test uses it. Tests fill an
 * Opener with bytes under a path and build a Source whose locators carry the same path; open()
 * then looks the path up and hands out a MemoryStream over those bytes. Opener and streams write
 * to one shared Counters, so a test can check afterwards that nothing was opened or that every
 * stream was closed.
 */
#pragma once
// Shared pieces of the factory tests: an opener over named byte buffers that counts opens,
// reads and closes and can refuse the n-th open, and small builders of requests.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <te_factory/open.hpp>
#include <te_fx/testing/harness.hpp>
#include <te_time/rational.hpp>
#include <te_timeline/source.hpp>
#include <te_types/id.hpp>

#include "test_paths.hpp"

namespace fa_test {

using te_media::stream::MediaStream;
using te_media::stream::SeekOrigin;
using te_media::stream::StreamError;
namespace src = te_timeline::source;

// Where the fixture script leaves its media files.
inline const std::filesystem::path fixture_dir =
    std::filesystem::path(talvo::test_paths::binaryDir()) / "te_factory_fixtures";

// The frame rate most cases run at.
inline const te_time::rational::Rational r25 = te_time::rational::Rational::constant(25, 1);

// The counts are atomic because pool workers open and read while the test thread looks on.
// refuse_open is a plain int, so set it before work starts.
struct Counters {
  std::atomic<int> opens{0};
  std::atomic<int> live{0};
  std::atomic<int> closes{0};
  std::atomic<long> reads{0};
  // Refused and unknown paths count as opens too. With 1 here the first open passes, the second is
  // refused and the third passes again; -1 matches no index.
  int refuse_open = -1;  // 0-based index of the open to refuse
};

class MemoryStream final : public MediaStream {
 public:
  // Keeps a reference to the counters, which the destructor still writes to, so they must outlive
  // the stream.
  MemoryStream(std::shared_ptr<const std::vector<std::uint8_t>> bytes, bool sized, Counters& c)
      : bytes_(std::move(bytes)), sized_(sized), c_(c) {
    ++c_.live;
  }
  ~MemoryStream() override {
    --c_.live;
    ++c_.closes;
  }
  std::expected<std::size_t, StreamError> read(std::span<std::byte> buffer) override {
    ++c_.reads;
    // pos_ never exceeds the size, so the subtraction can't wrap. At the end n is 0, which is a
    // successful read of nothing.
    const std::size_t n = std::min<std::size_t>(buffer.size(), bytes_->size() - pos_);
    std::memcpy(buffer.data(), bytes_->data() + pos_, n);
    pos_ += n;
    return n;
  }
  // Over 10 bytes, End with offset -3 gives 7; Current with +5 from there gives 12, which is
  // clamped to 10. A target before the start is an error and leaves the position as it was.
  std::expected<std::uint64_t, StreamError> seek(SeekOrigin o) override {
    std::int64_t p = 0;
    if (o.kind == SeekOrigin::Kind::Start) p = static_cast<std::int64_t>(o.start);
    if (o.kind == SeekOrigin::Kind::End) p = static_cast<std::int64_t>(bytes_->size()) + o.offset;
    if (o.kind == SeekOrigin::Kind::Current) p = static_cast<std::int64_t>(pos_) + o.offset;
    if (p < 0) return std::unexpected(StreamError::other("invalid input", "przed początkiem"));
    pos_ = std::min<std::size_t>(static_cast<std::size_t>(p), bytes_->size());
    return pos_;
  }
  std::expected<std::optional<std::uint64_t>, StreamError> size() override {
    // An unknown length is a success holding no value, not an error.
    if (!sized_) return std::optional<std::uint64_t>{};
    return std::optional<std::uint64_t>{bytes_->size()};
  }
  bool is_seekable() override { return true; }

 private:
  std::shared_ptr<const std::vector<std::uint8_t>> bytes_;
  bool sized_;
  Counters& c_;
  std::size_t pos_ = 0;
};

class Opener final : public te_factory::open::OpenMedia {
 public:
  void add(const std::string& path, std::vector<std::uint8_t> bytes) {
    // Adding a path again swaps the pointer only: streams already open keep reading the old bytes.
    files_[path] = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
  }
  void add_file(const std::string& path, const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    add(path, std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
  }
  std::expected<std::unique_ptr<MediaStream>, StreamError> open(const src::SourceLocator& locator) const override {
    const int n = counters.opens++;
    if (n == counters.refuse_open) return std::unexpected(StreamError::other("permission denied", "host odmówił"));
    const auto* rooted = std::get_if<src::RootedLocator>(&locator);
    if (!rooted) return std::unexpected(StreamError::other("not found", "brak"));
    auto it = files_.find(rooted->path.str());
    if (it == files_.end()) return std::unexpected(StreamError::os(2));
    return std::make_unique<MemoryStream>(it->second, sized, counters);
  }

  bool sized = true;
  // Mutable because open() is const yet has to count.
  mutable Counters counters;

 private:
  std::map<std::string, std::shared_ptr<const std::vector<std::uint8_t>>> files_;
};

inline src::SourceLocator locator(const std::string& path) {
  // The path must be one RelativePath accepts, as the result is dereferenced unchecked.
  return src::RootedLocator{src::RootName{"m1"}, *src::RelativePath::make(path)};
}

inline te_types::id::SourceId source_id(std::uint64_t low = 1) {
  return te_types::id::SourceId::from_ulid({0x0123456789ABCDEFull, low});
}

// Identity comes from low alone: two sources with different parts but the same low share an id.
inline src::Source source(const std::vector<std::string>& parts, std::uint64_t low = 1) {
  src::Source s;
  s.id = source_id(low);
  for (const auto& p : parts) s.parts.push_back(locator(p));
  return s;
}

inline te_types::id::NodeId node(std::uint64_t low = 7) {
  return te_types::id::NodeId::from_ulid({0xFEDCBA9876543210ull, low});
}

}  // namespace fa_test
