#pragma once

// The project document: read from bytes into a fresh project, written from a
// project to pretty-printed bytes.

#include <cstdint>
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

std::expected<LoadedProject, IoError> read_project(std::string_view bytes, const LoadPolicy& policy);
std::expected<std::string, IoError> project_to_bytes(const te_timeline::model::Project& project,
                                                     std::uint64_t generation,
                                                     const std::optional<JournalWatermark>& journal);

}  // namespace te_io::document

namespace te_io::encode {
// The document value; also the source of the overview's envelope members.
std::expected<nlohmann::json, te_io::error::IoError> document(
    const te_timeline::model::Project& project, std::uint64_t generation,
    const std::optional<te_io::document::JournalWatermark>& journal, const te_io::unknown::Residue& residue);
}  // namespace te_io::encode
