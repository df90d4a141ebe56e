/*
 * Turns an audio error into readable text. The error holds one of several kinds in a variant;
 * visiting it selects the overload for that kind, which fills a template from the shared message
 * table with the kind's own values.
 */
#include "te_audio/error.hpp"

#include <cstring>

#include <fmt/format.h>

#include "te_audio/messages.hpp"

namespace te_audio::error {

namespace m = te_audio::messages;

// Compares the text, not the pointer, so equal reasons stored at different addresses match. Both
// pointers must refer to terminated strings.
bool UnreadablePeaks::operator==(const UnreadablePeaks& o) const { return std::strcmp(why, o.why) == 0; }
bool UnreadableSilence::operator==(const UnreadableSilence& o) const { return std::strcmp(why, o.why) == 0; }

namespace {
// Positions beyond the eight speakers come only from outside bytes; shown by number.
std::string position_label(te_types::channels::ChannelPosition p) {
  // The range test comes first so that abbreviation() is asked only about known positions.
  if (static_cast<std::size_t>(p) < te_types::channels::position_count)
    return std::string(te_types::channels::abbreviation(p));
  return std::to_string(static_cast<unsigned>(p));
}
// std::visit needs an overload for every alternative, so a new error kind does not compile until
// it has one here. fmt::runtime turns off compile-time checking of the templates: their
// placeholders must suit the arguments passed here, or formatting throws when the message is
// built.
struct Show {
  std::string operator()(const NoSuchPlane& e) const { return fmt::format(fmt::runtime(m::no_such_plane), e.index, e.channels); }
  std::string operator()(const TooLong& e) const { return fmt::format(fmt::runtime(m::too_long), e.frames, e.ceiling); }
  std::string operator()(const WrongChannelCount& e) const {
    return fmt::format(fmt::runtime(m::wrong_channel_count), e.got, e.wanted);
  }
  std::string operator()(const WrongLength& e) const { return fmt::format(fmt::runtime(m::wrong_length), e.got, e.wanted); }
  std::string operator()(const NoSuchPosition& e) const {
    return fmt::format(fmt::runtime(m::no_such_position), position_label(e.position),
                       te_types::channels::to_string(e.layout));
  }
  std::string operator()(const UnknownChannelCount& e) const {
    return fmt::format(fmt::runtime(m::unknown_channel_count), e.channels);
  }
  std::string operator()(const UnreadablePeaks& e) const { return fmt::format(fmt::runtime(m::unreadable_peaks), e.why); }
  std::string operator()(const UnreadableSilence& e) const {
    return fmt::format(fmt::runtime(m::unreadable_silence), e.why);
  }
  std::string operator()(const ImpossibleRatio& e) const {
    return fmt::format(fmt::runtime(m::impossible_ratio), e.from, e.to);
  }
  std::string operator()(const OutOfMemory& e) const { return fmt::format(fmt::runtime(m::out_of_memory), e.bytes); }
};
}  // namespace

std::string AudioError::message() const { return std::visit(Show{}, kind); }

}  // namespace te_audio::error
