#pragma once

// Keys of the document that this engine does not know, kept per object
// identity so they follow the object wherever it moves, and written back into
// the same object on save.

#include <expected>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "te_io/error.hpp"

namespace te_io::unknown {

using te_io::error::IoError;

inline constexpr std::size_t max_bytes = 67108864;

class Residue {
 public:
  Residue();
  ~Residue();
  Residue(Residue&&) noexcept;
  Residue& operator=(Residue&&) noexcept;
  Residue(const Residue&) = delete;
  Residue& operator=(const Residue&) = delete;

  // Keeps every member of `object` whose key is not among `known`, under
  // `key`, replacing an earlier entry. Not an object: nothing is kept.
  void record(std::string_view key, const nlohmann::json& object, std::initializer_list<std::string_view> known);
  // Whether record would keep anything: lets a reader skip building the key of an object with only known keys.
  static bool any_unknown(const nlohmann::json& object, std::initializer_list<std::string_view> known);
  // Puts the members kept under `key` into `target`; members the writer
  // already produced keep the written value.
  void restore(std::string_view key, nlohmann::json& target) const;

  // Whether anything is kept under `key`.
  bool holds(std::string_view key) const;
  bool empty() const noexcept;
  // Takes over every entry of `later`, as if its records had been made here after the ones already made.
  void absorb(Residue&& later);
  // Compact {key: {member: value}}; nothing at all when empty.
  std::string to_bytes() const;
  static std::expected<Residue, IoError> from_bytes(std::string_view bytes);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace te_io::unknown
