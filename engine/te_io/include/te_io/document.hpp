#pragma once

// The project document: read from bytes into a fresh project, written from a
// project to pretty-printed bytes.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "te_io/error.hpp"
#include "te_io/unknown.hpp"
#include "te_timeline/model.hpp"
#include "te_timeline/source.hpp"
#include "te_types/id.hpp"

namespace te_io::document {

using te_io::error::IoError;

// The largest document read or written (1 GiB): far above what the model's own count limits give at
// ordinary sizes, so every project that can be edited can be saved, and still a bound on what a reader
// allocates.
inline constexpr std::size_t max_document_bytes = 1073741824;
inline constexpr std::string_view format_tag = "talvo.project";

struct LoadPolicy {
  // Media roots that rooted locators may name.
  std::vector<te_timeline::source::RootName> roots;
  static LoadPolicy defaults() { return LoadPolicy{{te_timeline::source::RootName::project()}}; }
};

struct JournalWatermark {
  std::uint64_t seq = 0;
  te_types::id::DeviceId device;
  friend bool operator==(const JournalWatermark&, const JournalWatermark&) = default;
};

struct LoadedProject {
  te_timeline::model::Project project;
  std::uint64_t generation = 0;
  std::optional<JournalWatermark> journal;
};

// Written bytes in one block from std::malloc. It grows with std::realloc, which moves a large block
// by remapping its pages rather than copying them, so writing a document of hundreds of megabytes
// neither copies what is already written nor touches fresh memory twice; and a caller can hand the
// block on as it is, to be released with std::free.
class Block {
 public:
  Block() = default;
  Block(Block&& other) noexcept;
  Block& operator=(Block&& other) noexcept;
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  ~Block();

  const char* data() const noexcept { return data_; }
  std::size_t size() const noexcept { return size_; }
  std::string_view view() const noexcept { return {data_, size_}; }
  // Gives the block up (null when nothing was written): the caller releases it with std::free.
  char* release() noexcept;

  // Room for at least `n` bytes in all, so that a large block starts where std::realloc can grow it
  // without a copy.
  void reserve(std::size_t n) {
    if (n > capacity_) grow(n - size_);
  }
  void append(const char* s, std::size_t n) {
    if (n > capacity_ - size_) grow(n);
    std::memcpy(data_ + size_, s, n);
    size_ += n;
  }
  void push_back(char c) {
    if (size_ == capacity_) grow(1);
    data_[size_++] = c;
  }

 private:
  void grow(std::size_t more);
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

std::expected<LoadedProject, IoError> read_project(std::string_view bytes, const LoadPolicy& policy);
std::expected<std::string, IoError> project_to_bytes(const te_timeline::model::Project& project,
                                                     std::uint64_t generation,
                                                     const std::optional<JournalWatermark>& journal);
// The same bytes as project_to_bytes, in a block.
std::expected<Block, IoError> project_to_block(const te_timeline::model::Project& project, std::uint64_t generation,
                                               const std::optional<JournalWatermark>& journal);

}  // namespace te_io::document

namespace te_io::encode {
// The document value; also the source of the overview's envelope members.
std::expected<nlohmann::json, te_io::error::IoError> document(
    const te_timeline::model::Project& project, std::uint64_t generation,
    const std::optional<te_io::document::JournalWatermark>& journal, const te_io::unknown::Residue& residue);
}  // namespace te_io::encode
