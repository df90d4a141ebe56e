/*
 * Keeps JSON members that a reader does not know, so that they can be written back later. record
 * stores an object's unknown members under a key, restore adds them to the object written for that
 * key, and to_bytes and from_bytes carry the whole collection as JSON text. absorb joins two
 * collections, the later one winning.
 */
#include "te_io/unknown.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "te_io/json.hpp"
#include "te_io/messages.hpp"

namespace te_io::unknown {

struct Residue::Impl {
  // Residue key -> object of the kept members (an ordered map itself).
  std::map<std::string, nlohmann::json, std::less<>> entries;
};

Residue::Residue() : impl_(std::make_unique<Impl>()) {}
// Defaulted here because destroying or moving the pointer needs the complete Impl. A moved-from
// Residue has no Impl left and may only be assigned to or destroyed.
Residue::~Residue() = default;
Residue::Residue(Residue&&) noexcept = default;
Residue& Residue::operator=(Residue&&) noexcept = default;

namespace {

bool known_key(std::initializer_list<std::string_view> known, std::string_view member) {
  return std::find(known.begin(), known.end(), member) != known.end();
}

}  // namespace

bool Residue::any_unknown(const nlohmann::json& object, std::initializer_list<std::string_view> known) {
  if (!object.is_object()) {
    return false;
  }
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (!known_key(known, it.key())) {
      return true;
    }
  }
  return false;
}

void Residue::record(std::string_view key, const nlohmann::json& object,
                     std::initializer_list<std::string_view> known) {
  if (!any_unknown(object, known)) {
    return;
  }
  nlohmann::json kept = nlohmann::json::object();
  for (auto it = object.begin(); it != object.end(); ++it) {
    const std::string& member = it.key();
    if (known_key(known, member)) {
      continue;
    }
    kept[member] = it.value();
  }
  if (kept.empty()) {
    return;
  }
  // Replaces the key's earlier entry as a whole; old and new members are not merged.
  impl_->entries.insert_or_assign(std::string(key), std::move(kept));
}

void Residue::restore(std::string_view key, nlohmann::json& target) const {
  auto found = impl_->entries.find(key);
  if (found == impl_->entries.end() || !target.is_object()) {
    return;
  }
  // Written members win: a kept "name" does not overwrite one already in the target. Values are
  // copied, so the same entry can be restored again.
  for (auto it = found->second.begin(); it != found->second.end(); ++it) {
    if (!target.contains(it.key())) {
      target[it.key()] = it.value();
    }
  }
}

bool Residue::holds(std::string_view key) const { return impl_->entries.contains(key); }

bool Residue::empty() const noexcept { return impl_->entries.empty(); }

void Residue::absorb(Residue&& later) {
  for (auto& [key, members] : later.impl_->entries) {
    // Also replaces whole entries, so members only the earlier entry had are gone.
    impl_->entries.insert_or_assign(key, std::move(members));
  }
  later.impl_->entries.clear();
}

std::string Residue::to_bytes() const {
  if (impl_->entries.empty()) {
    return {};
  }
  // Both maps are ordered, so equal collections give equal bytes.
  nlohmann::json all = nlohmann::json::object();
  for (const auto& [key, members] : impl_->entries) {
    all[key] = members;
  }
  auto text = json::compact(all);
  return text ? std::move(*text) : std::string();
}

std::expected<Residue, IoError> Residue::from_bytes(std::string_view bytes) {
  Residue out;
  // Empty input is the form to_bytes gives an empty collection, so it is not a syntax error.
  if (bytes.empty()) {
    return out;
  }
  if (bytes.size() > max_bytes) {
    return std::unexpected(IoError(error::TooLarge{bytes.size(), max_bytes}));
  }
  auto value = json::parse(bytes, messages::residue_syntax_prefix);
  if (!value) {
    return std::unexpected(std::move(value).error());
  }
  if (!value->is_object()) {
    return out;
  }
  for (auto it = value->begin(); it != value->end(); ++it) {
    // Entries that are not objects are skipped, as restore could not iterate them as members.
    if (it.value().is_object()) {
      out.impl_->entries.insert_or_assign(it.key(), std::move(it.value()));
    }
  }
  return out;
}

}  // namespace te_io::unknown
