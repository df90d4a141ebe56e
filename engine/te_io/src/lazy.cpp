#include "lazy.hpp"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "te_io/decode.hpp"
#include "te_io/messages.hpp"

namespace te_io::json::lazy {

namespace err = te_io::error;
namespace msg = te_io::messages;

namespace {

// The parser's input: hands out the bytes one at a time and lets the handler
// see how far it has read. When the parser reports the start or the end of an
// object it has read exactly up to and including that brace.
struct Position {
  const char* next;
  const char* end;
};

class Input {
 public:
  using char_type = char;
  explicit Input(Position* p) : p_(p) {}
  std::char_traits<char>::int_type get_character() {
    if (p_->next != p_->end) {
      return std::char_traits<char>::to_int_type(*p_->next++);
    }
    return std::char_traits<char>::eof();
  }

 private:
  Position* p_;
};

// A subtype that no JSON text gives (a text never yields binary values at all).
constexpr std::uint64_t held_subtype = 0x7E;

// What a stand-in holds: the parse's clips, the clip's index among them, and the clip's text.
struct StandIn {
  Held* held;
  std::size_t index;
  const char* from;
  std::size_t size;
};

std::optional<StandIn> stand_in_of(const Value& value) {
  if (!value.is_binary()) {
    return std::nullopt;
  }
  const auto& b = value.get_binary();
  if (!b.has_subtype() || b.subtype() != held_subtype || b.size() != sizeof(StandIn)) {
    return std::nullopt;
  }
  StandIn s;
  std::memcpy(&s, b.data(), sizeof s);
  return s;
}

// Builds the value tree as the ordinary parse does, except that a clip's
// events build the clip's own value, which is read as a clip when it ends.
class Handler {
 public:
  using number_integer_t = Value::number_integer_t;
  using number_unsigned_t = Value::number_unsigned_t;
  using number_float_t = Value::number_float_t;
  using string_t = Value::string_t;
  using binary_t = Value::binary_t;
  using Dom = nlohmann::detail::json_sax_dom_parser<Value>;

  Handler(Value& root, const Position* at, Held& held) : dom_(root, true), at_(at), held_(held) {}

  bool null() { return in_clip() ? clip_dom_->null() : (child(), dom_.null()); }
  bool boolean(bool v) { return in_clip() ? clip_dom_->boolean(v) : (child(), dom_.boolean(v)); }
  bool number_integer(number_integer_t v) {
    return in_clip() ? clip_dom_->number_integer(v) : (child(), dom_.number_integer(v));
  }
  bool number_unsigned(number_unsigned_t v) {
    return in_clip() ? clip_dom_->number_unsigned(v) : (child(), dom_.number_unsigned(v));
  }
  bool number_float(number_float_t v, const string_t& s) {
    return in_clip() ? clip_dom_->number_float(v, s) : (child(), dom_.number_float(v, s));
  }
  bool string(string_t& v) { return in_clip() ? clip_dom_->string(v) : (child(), dom_.string(v)); }
  bool binary(binary_t& v) { return in_clip() ? clip_dom_->binary(v) : (child(), dom_.binary(v)); }

  bool start_object(std::size_t n) {
    if (in_clip()) {
      ++depth_;
      return clip_dom_->start_object(n);
    }
    if (at_clip()) {
      index_ = frames_.back().next;
      child();
      depth_ = 1;
      from_ = at_->next - 1;
      clip_value_ = Value();
      clip_dom_.emplace(clip_value_, true);
      return clip_dom_->start_object(n);
    }
    child();
    frames_.push_back(Frame{true, {}, 0});
    return dom_.start_object(n);
  }
  bool key(string_t& k) {
    if (in_clip()) {
      return clip_dom_->key(k);
    }
    frames_.back().key = k;
    return dom_.key(k);
  }
  bool end_object() {
    if (in_clip()) {
      bool ok = clip_dom_->end_object();
      if (--depth_ == 0) {
        return ok && read_clip();
      }
      return ok;
    }
    frames_.pop_back();
    return dom_.end_object();
  }
  bool start_array(std::size_t n) {
    if (in_clip()) {
      ++depth_;
      return clip_dom_->start_array(n);
    }
    child();
    frames_.push_back(Frame{false, {}, 0});
    return dom_.start_array(n);
  }
  bool end_array() {
    if (in_clip()) {
      --depth_;
      return clip_dom_->end_array();
    }
    frames_.pop_back();
    return dom_.end_array();
  }
  template <class Exception>
  bool parse_error(std::size_t position, const std::string& token, const Exception& e) {
    return dom_.parse_error(position, token, e);
  }

 private:
  struct Frame {
    bool object;
    std::string key;     // of the member being read, in an object
    std::size_t next;    // index of the next element, in an array
  };

  bool in_clip() const noexcept { return depth_ > 0; }

  // A value starts inside the innermost container.
  void child() {
    if (!frames_.empty() && !frames_.back().object) {
      ++frames_.back().next;
    }
  }

  // Inside $.sequences[i].tracks[j].clips, at the start of one of its elements.
  bool at_clip() const {
    static constexpr std::string_view keys[] = {"sequences", "tracks", "clips"};
    if (frames_.size() != 6) {
      return false;
    }
    for (std::size_t level = 0; level < 3; ++level) {
      const Frame& holder = frames_[level * 2];
      if (!holder.object || holder.key != keys[level] || frames_[level * 2 + 1].object) {
        return false;
      }
    }
    return true;
  }

  bool read_clip() {
    using Step = PathNode::Step;
    PathNode root{};
    PathNode seqs{&root, Step::Key, "sequences", 0};
    PathNode seq{&seqs, Step::Index, {}, frames_[1].next - 1};
    PathNode tracks{&seq, Step::Key, "tracks", 0};
    PathNode track{&tracks, Step::Index, {}, frames_[3].next - 1};
    PathNode clips{&track, Step::Key, "clips", 0};
    PathNode here{&clips, Step::Index, {}, index_};

    auto clip = decode::clip(At(clip_value_, here), kept_);
    auto slot = std::make_unique<HeldClip>(HeldClip{std::move(clip), std::nullopt});
    if (!kept_.empty()) {
      slot->kept = std::exchange(kept_, unknown::Residue());
    }
    held_.clips.push_back(std::move(slot));
    clip_dom_.reset();
    clip_value_ = Value();

    StandIn s{&held_, held_.clips.size() - 1, from_, static_cast<std::size_t>(at_->next - from_)};
    std::vector<std::uint8_t> bytes(sizeof s);
    std::memcpy(bytes.data(), &s, sizeof s);
    binary_t b(std::move(bytes), held_subtype);
    return dom_.binary(b);
  }

  Dom dom_;
  const Position* at_;
  Held& held_;
  std::vector<Frame> frames_;
  std::size_t depth_ = 0;
  std::size_t index_ = 0;
  const char* from_ = nullptr;
  Value clip_value_;
  std::optional<Dom> clip_dom_;
  unknown::Residue kept_;  // of the clip being read
};

}  // namespace

std::expected<Value, IoError> parse_document(std::string_view bytes, Held& held) {
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    bytes.remove_prefix(3);
  }
  if (too_deep(bytes)) {
    return std::unexpected(IoError(err::Syntax{std::string(msg::too_deep)}));
  }
  try {
    Value out;
    Position at{bytes.data(), bytes.data() + bytes.size()};
    Handler handler(out, &at, held);
    nlohmann::detail::parser<Value, Input>(Input(&at), nullptr, true, false).sax_parse(&handler, true);
    return out;
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(IoError(err::Syntax{e.what()}));
  }
}

std::optional<std::expected<te_timeline::model::Clip, IoError>> take_clip(const At& at, unknown::Residue& residue) {
  auto s = stand_in_of(at.value());
  if (!s) {
    return std::nullopt;
  }
  auto& slot = s->held->clips[s->index];
  if (slot) {
    auto taken = std::move(slot);
    if (taken->kept) {
      residue.absorb(std::move(*taken->kept));
    }
    return std::move(taken->clip);
  }
  // Taken before: read the text again, which the document parse has already checked.
  auto value = Value::parse(s->from, s->from + s->size);
  return decode::clip(At(value, at.node()), residue);
}

}  // namespace te_io::json::lazy
