#pragma once

// Printing of the document in pieces: the outer objects are written member by
// member and the long lists (sequences, tracks, clips) one element at a time,
// so only one clip's JSON value exists at once. The bytes are those that
// printing the whole value with a two-space indent gives, or, compact, those
// of printing it without any whitespace.

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "te_io/document.hpp"
#include "te_io/encode.hpp"
#include "te_io/error.hpp"

namespace te_io::json::stream {

using Value = nlohmann::json;

// The printer's output into a document block.
class BlockOut final : public nlohmann::detail::output_adapter_protocol<char> {
 public:
  explicit BlockOut(te_io::document::Block& out) : out_(out) {}
  void write_character(char c) override { out_.push_back(c); }
  void write_characters(const char* s, std::size_t n) override { out_.append(s, n); }

 private:
  te_io::document::Block& out_;
};

class PrettyOut {
 public:
  explicit PrettyOut(nlohmann::detail::output_adapter_t<char> out, bool compact = false)
      : out_(out), printer_(std::move(out), ' '), compact_(compact) {}

  bool compact() const { return compact_; }
  // The value as it stands at `indent` inside a pretty-printed whole. Throws
  // the printer's exception on text that is not UTF-8.
  void value(const Value& v, unsigned indent) {
    if (compact_) {
      printer_.dump(v, false, false, 0, 0);
    } else {
      printer_.dump(v, true, false, 2, indent);
    }
  }
  void raw(std::string_view s) { out_->write_characters(s.data(), s.size()); }
  void raw(char c) { out_->write_character(c); }
  // A line break, left out when compact.
  void line() {
    if (!compact_) raw('\n');
  }
  void spaces(unsigned n) {
    if (compact_) return;
    static constexpr std::string_view blank = "                                ";
    for (; n > blank.size(); n -= static_cast<unsigned>(blank.size())) raw(blank);
    raw(blank.substr(0, n));
  }
  void key(std::string_view k) {
    text(k);
    raw(compact_ ? ":" : ": ");
  }
  // A string as the printer writes it: text with nothing to escape goes out as it is, without a value.
  void text(std::string_view s) {
    const bool plain = std::all_of(s.begin(), s.end(), [](char c) {
      return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) <= 0x7f && c != '"' && c != '\\';
    });
    if (!plain) {
      printer_.dump(Value(std::string(s)), false, false, 0, 0);
      return;
    }
    raw('"');
    raw(s);
    raw('"');
  }
  template <class Int>
  void integer(Int n) {
    char digits[24];
    raw(std::string_view(digits, static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, n).ptr - digits)));
  }
  void real(double d) { printer_.dump(Value(d), false, false, 0, 0); }

 private:
  nlohmann::detail::output_adapter_t<char> out_;
  nlohmann::detail::serializer<Value> printer_;
  bool compact_ = false;
};

// An object written member by member at `indent` as the printer would: the caller gives at least one key,
// the keys in ascending byte order as the printer's ordered objects hold them, and writes each value after
// its key at `inner()`.
class Members {
 public:
  Members(PrettyOut& w, unsigned indent) : w_(w), indent_(indent) {
    w_.raw('{');
    w_.line();
  }
  PrettyOut& key(std::string_view k) {
    assert(last_.empty() || last_ < k);
    if (!last_.empty()) {
      w_.raw(',');
      w_.line();
    }
    last_ = k;
    w_.spaces(indent_ + 2);
    w_.key(k);
    return w_;
  }
  unsigned inner() const { return indent_ + 2; }
  void close() {
    w_.line();
    w_.spaces(indent_);
    w_.raw('}');
  }

 private:
  PrettyOut& w_;
  unsigned indent_;
  std::string_view last_;
};

// Writes `object` at `indent` as the printer would, except that the member
// `deferred` (an array) is written as `count` elements, each produced by
// `element(i, element_indent)`.
template <class Element>
te_io::encode::Result<void> object_deferring(PrettyOut& w, const Value& object, unsigned indent,
                                             std::string_view deferred, std::size_t count, Element element) {
  if (object.empty()) {
    w.raw("{}");
    return {};
  }
  w.raw('{');
  w.line();
  const unsigned inner = indent + 2;
  std::size_t left = object.size();
  for (auto it = object.begin(); it != object.end(); ++it) {
    w.spaces(inner);
    w.key(it.key());
    if (it.key() == deferred && it->is_array() && count > 0) {
      w.raw('[');
      w.line();
      for (std::size_t i = 0; i < count; ++i) {
        w.spaces(inner + 2);
        auto done = element(i, inner + 2);
        if (!done) {
          return done;
        }
        if (i + 1 < count) w.raw(',');
        w.line();
      }
      w.spaces(inner);
      w.raw(']');
    } else {
      w.value(*it, inner);
    }
    if (--left > 0) w.raw(',');
    w.line();
  }
  w.spaces(indent);
  w.raw('}');
  return {};
}

}  // namespace te_io::json::stream

namespace te_io::encode::stream {

// The writers' objects with their long list left empty ("sequences",
// "tracks", "clips"), unknown members already put back.
Result<Value> document_shell(const te_timeline::model::Project& project, std::uint64_t generation,
                             const std::optional<te_io::document::JournalWatermark>& journal,
                             const Residue& residue);
Result<Value> sequence_shell(const te_timeline::model::Sequence& s, const Residue& residue);
// A clip as the printer writes `clip(c, residue)` at `indent`, without building its value for the members
// of their usual form.
Result<void> clip(te_io::json::stream::PrettyOut& w, const te_timeline::model::Clip& c, const Residue& residue,
                  unsigned indent);
Result<Value> track_shell(const te_timeline::model::Track& t, const Residue& residue);
// A whole track or sequence as the printer writes `track(t, residue)` or `sequence(s, residue)` at
// `indent`, one clip at a time.
Result<void> track(te_io::json::stream::PrettyOut& w, const te_timeline::model::Track& t, const Residue& residue,
                   unsigned indent);
Result<void> sequence(te_io::json::stream::PrettyOut& w, const te_timeline::model::Sequence& s,
                      const Residue& residue, unsigned indent);
// The track's members with "clip_count", its number of clips, and under "clips" only its clips from
// position `from`, at most `count`.
Result<void> track_part(te_io::json::stream::PrettyOut& w, const te_timeline::model::Track& t, const Residue& residue,
                        std::uint64_t from, std::uint64_t count);
// The members of the document that come before its sections: format, schema,
// engine, generation, journal, revision, seed and profile.
void head(const te_timeline::model::Project& project, std::uint64_t generation,
          const std::optional<te_io::document::JournalWatermark>& journal, Value& out);

}  // namespace te_io::encode::stream
