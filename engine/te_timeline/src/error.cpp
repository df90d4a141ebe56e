/*
 * Turns timeline errors into text. A TimelineError carries one variant value: display() visits it
 * with Display, which fills the templates from messages, while debug() visits it with Debug, which
 * spells out the kind and its fields. Where an error names an object, both go through ObjectRef,
 * whose own display() and debug() write the reference. Streaming an ObjectRef or a TimelineError
 * prints the debug form. Errors that wrap one from the time, range, rational, profile or image
 * code take their wording from that code.
 */
#include "te_timeline/error.hpp"

#include <cstdio>
#include <initializer_list>
#include <ostream>
#include <utility>

#include "te_timeline/messages.hpp"

namespace te_timeline::error {

namespace {

using Fill = std::pair<std::string_view, std::string>;

// Replaces each {name} of a message template by its value.
std::string fill(std::string_view pattern, std::initializer_list<Fill> values) {
  // One pass from left to right. With the pattern "No {ref}." and the value "c1" for {ref}, it
  // copies "No ", matches five characters at index 3, jumps to index 8 and copies the dot, giving
  // "No c1.".
  std::string out;
  // The extra 32 bytes are only a guess at how much the values add; a longer result still grows as
  // needed.
  out.reserve(pattern.size() + 32);
  std::size_t i = 0;
  while (i < pattern.size()) {
    bool replaced = false;
    // The names in the value list include both braces, so a lookup is worth trying only where a
    // brace opens.
    if (pattern[i] == '{') {
      for (const Fill& f : values) {
        // substr stops at the end of the pattern, so a cut-off name such as "{re" compares unequal
        // instead of reading past the end.
        if (pattern.substr(i, f.first.size()) == f.first) {
          // The value goes straight to the output and is not scanned again, so braces inside a
          // value, say in a clip's name, are left as they are.
          out += f.second;
          i += f.first.size();
          replaced = true;
          break;
        }
      }
    }
    // An opening brace that starts none of the given names is ordinary text, so a placeholder
    // without a value stays visible in the message.
    if (!replaced) {
      out += pattern[i++];
    }
  }
  return out;
}

// Puts a backslash before quotes and backslashes so the end of the text stays recognisable: the
// three characters a"b come out as "a\"b". Other characters, line breaks included, pass unchanged.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
    }
    out += c;
  }
  return out + "\"";
}

// Pads to at least four digits but does not cut longer values: 0x41 gives 0041 and 0x1F600 gives
// 1F600. A 32-bit value needs at most eight digits and the terminator, which fits the buffer.
std::string upper_hex4(std::uint32_t value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%04X", static_cast<unsigned>(value));
  return buffer;
}

// Indexed by the variant index of ObjectRef::value, so the order here must follow the order of its
// alternatives. A new alternative needs its name at the same position.
const char* const ref_names[] = {"Project", "Sequence", "Track", "Clip", "Marker", "Effect", "Source", "Generator"};

// One overload for each kind of error. The {name} keys must match the placeholders of the template
// letter for letter, because fill() leaves an unmatched one in the text.
struct Display {
  std::string operator()(const NoSuchObject& e) const {
    return fill(messages::no_such_object, {{"{ref}", e.ref.display()}});
  }
  std::string operator()(const AlreadyExists& e) const {
    return fill(messages::already_exists, {{"{ref}", e.ref.display()}});
  }
  std::string operator()(const TooLarge& e) const {
    return fill(messages::too_large,
                {{"{what}", std::string(e.what)}, {"{value}", std::to_string(e.value)}, {"{ceiling}", std::to_string(e.ceiling)}});
  }
  std::string operator()(const BadText& e) const {
    // The position value is shown as hexadecimal here, while Debug prints the same number in
    // decimal: 127 reads 007F here and 127 there.
    return fill(messages::bad_text, {{"{why}", std::string(e.why)}, {"{at}", upper_hex4(e.at)}});
  }
  std::string operator()(const Overlap& e) const {
    return fill(messages::overlap, {{"{incoming}", e.incoming.display()}, {"{existing}", e.existing.display()}});
  }
  std::string operator()(const WrongTrackKind& e) const {
    return fill(messages::wrong_track_kind, {{"{track}", std::string(e.track)}, {"{clip}", std::string(e.clip)}});
  }
  std::string operator()(const SequenceCycle& e) const {
    return fill(messages::sequence_cycle, {{"{ref}", e.ref.display()}});
  }
  std::string operator()(const BadMatte& e) const {
    return fill(messages::bad_matte, {{"{track}", e.track.display()}, {"{why}", std::string(e.why)}});
  }
  std::string operator()(const BadLocator& e) const {
    return fill(messages::bad_locator, {{"{why}", std::string(e.why)}});
  }
  // This message takes no values, so its text is returned without a pass through fill().
  std::string operator()(const NestedBatch&) const { return std::string(messages::nested_batch); }
  std::string operator()(const Gesture& e) const { return fill(messages::gesture, {{"{what}", std::string(e.what)}}); }
  std::string operator()(const PayloadAbsent&) const { return std::string(messages::payload_absent); }
  std::string operator()(const UnorderedKeyframes&) const { return std::string(messages::unordered_keyframes); }
  std::string operator()(const BadSpeed&) const { return std::string(messages::bad_speed); }
  std::string operator()(const NoMaterialForSpeed& e) const {
    return fill(messages::no_material_for_speed, {{"{clip}", e.clip.display()},
                                                  {"{wanted}", te_time::time::to_string(e.wanted)},
                                                  {"{available}", te_time::time::to_string(e.available)}});
  }
  std::string operator()(const NoTransition& e) const {
    return fill(messages::no_transition, {{"{ref}", e.ref.display()}});
  }
  std::string operator()(const TrackLocked& e) const {
    return fill(messages::track_locked,
                {{"{track}", e.track.display()}, {"{command}", std::string(command::kind_name(e.command))}});
  }
  std::string operator()(const Unsupported& e) const {
    return fill(messages::unsupported, {{"{what}", std::string(e.what)}});
  }
  // The wrapped error's text is passed on with nothing added; only Debug shows which wrapper it
  // came in.
  std::string operator()(const Profile& e) const { return e.error.display(); }
  std::string operator()(const Time& e) const { return te_time::time::to_string(e.error); }
  std::string operator()(const Range& e) const { return te_time::range::to_string(e.error); }
  std::string operator()(const Rational& e) const { return te_time::rational::to_string(e.error); }
  std::string operator()(const Image& e) const { return e.error.display(); }
};

// The shape follows the data: a bare name for a kind without fields, parentheses around a single
// reference or wrapped error, and braces with labels for named fields. Strings go through quoted()
// so that a quote inside them cannot look like the end of the field.
struct Debug {
  std::string operator()(const NoSuchObject& e) const { return "NoSuchObject(" + e.ref.debug() + ")"; }
  std::string operator()(const AlreadyExists& e) const { return "AlreadyExists(" + e.ref.debug() + ")"; }
  std::string operator()(const TooLarge& e) const {
    return "TooLarge { what: " + quoted(e.what) + ", value: " + std::to_string(e.value) +
           ", ceiling: " + std::to_string(e.ceiling) + " }";
  }
  std::string operator()(const BadText& e) const {
    return "BadText { why: " + quoted(e.why) + ", at: " + std::to_string(e.at) + " }";
  }
  std::string operator()(const Overlap& e) const {
    return "Overlap { existing: " + e.existing.debug() + ", incoming: " + e.incoming.debug() + " }";
  }
  std::string operator()(const WrongTrackKind& e) const {
    return "WrongTrackKind { track: " + quoted(e.track) + ", clip: " + quoted(e.clip) + " }";
  }
  std::string operator()(const SequenceCycle& e) const { return "SequenceCycle(" + e.ref.debug() + ")"; }
  std::string operator()(const BadMatte& e) const {
    return "BadMatte { track: " + e.track.debug() + ", why: " + quoted(e.why) + " }";
  }
  std::string operator()(const BadLocator& e) const { return "BadLocator { why: " + quoted(e.why) + " }"; }
  std::string operator()(const NestedBatch&) const { return "NestedBatch"; }
  std::string operator()(const Gesture& e) const { return "Gesture { what: " + quoted(e.what) + " }"; }
  std::string operator()(const PayloadAbsent&) const { return "PayloadAbsent"; }
  std::string operator()(const UnorderedKeyframes&) const { return "UnorderedKeyframes"; }
  std::string operator()(const BadSpeed&) const { return "BadSpeed"; }
  std::string operator()(const NoMaterialForSpeed& e) const {
    return "NoMaterialForSpeed { clip: " + e.clip.debug() + ", wanted: " + te_time::time::debug(e.wanted) +
           ", available: " + te_time::time::debug(e.available) + " }";
  }
  std::string operator()(const NoTransition& e) const { return "NoTransition(" + e.ref.debug() + ")"; }
  std::string operator()(const TrackLocked& e) const {
    return "TrackLocked { track: " + e.track.debug() + ", command: " + std::string(command::kind_name(e.command)) + " }";
  }
  std::string operator()(const Unsupported& e) const { return "Unsupported { what: " + quoted(e.what) + " }"; }
  std::string operator()(const Profile& e) const { return "Profile(" + e.error.debug() + ")"; }
  std::string operator()(const Time& e) const { return "Time(" + std::string(te_time::time::debug_name(e.error)) + ")"; }
  std::string operator()(const Range& e) const { return "Range(" + te_time::range::debug(e.error) + ")"; }
  std::string operator()(const Rational& e) const {
    return "Rational(" + std::string(te_time::rational::debug_name(e.error)) + ")";
  }
  std::string operator()(const Image& e) const { return "Image(" + e.error.debug() + ")"; }
};

}  // namespace

// A project reference has no id to print, so it gets a fixed message; the other alternatives must
// offer to_string().
std::string ObjectRef::display() const {
  return std::visit(
      [](const auto& v) -> std::string {
        // The test has to be if constexpr: the branch not taken is dropped for each type, so
        // ProjectRef compiles without a to_string() member.
        if constexpr (std::is_same_v<std::decay_t<decltype(v)>, ProjectRef>) {
          return std::string(messages::project_ref);
        } else {
          return v.to_string();
        }
      },
      value);
}

// Relies on the project being alternative 0. Any other reference puts its type name around the id:
// index 3 with the id text "c1" gives "Clip(c1)".
std::string ObjectRef::debug() const {
  if (value.index() == 0) {
    return "Project";
  }
  return std::string(ref_names[value.index()]) + "(" + display() + ")";
}

std::ostream& operator<<(std::ostream& out, const ObjectRef& ref) { return out << ref.debug(); }

// Starts out as UnorderedKeyframes and switches to TooLarge only for the TooMany kind, carrying
// over the count and the limit. Any other kind of curve error is therefore reported as unordered
// keyframes.
TimelineError::TimelineError(const te_types::anim::CurveError& e) : value(UnorderedKeyframes{}) {
  if (e.kind == te_types::anim::CurveError::Kind::TooMany) {
    value = TooLarge{messages::what_keyframes, e.count, e.limit};
  }
}

std::string TimelineError::display() const { return std::visit(Display{}, value); }

std::string TimelineError::debug() const { return std::visit(Debug{}, value); }

std::ostream& operator<<(std::ostream& out, const TimelineError& error) { return out << error.debug(); }

}  // namespace te_timeline::error
