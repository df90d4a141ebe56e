/*
 * Turns every kind of output error into text and defines equality for driver failures.
 * OutputError::message visits the kind variant with Show, which fills in a template from the
 * messages header or passes on the text of the wrapped audio or time error.
 */
#include "te_audio_out/error.hpp"

#include <cstring>

#include <fmt/format.h>

#include "te_audio_out/messages.hpp"

namespace te_audio_out::error {

namespace m = te_audio_out::messages;

// call is a C string, so strcmp compares its characters; == would compare addresses and could
// report two equal failures as different. Neither call may be null.
bool Driver::operator==(const Driver& o) const {
  return std::strcmp(call, o.call) == 0 && message == o.message && code == o.code;
}

namespace {
// fmt::runtime skips the compile-time check of template against arguments, so a placeholder that
// does not fit throws fmt::format_error only when that message is built.
struct Show {
  std::string operator()(const ZeroCapacity&) const { return m::zero_capacity; }
  std::string operator()(const CapacityTooLarge& e) const {
    return fmt::format(fmt::runtime(m::capacity_too_large), e.requested, e.ceiling);
  }
  std::string operator()(const ChannelMismatch& e) const {
    return fmt::format(fmt::runtime(m::channel_mismatch), e.device, e.block);
  }
  std::string operator()(const PartialWrite& e) const {
    return fmt::format(fmt::runtime(m::partial_write), e.written, e.offered);
  }
  std::string operator()(const NoClock&) const { return m::no_clock; }
  std::string operator()(const Unavailable& e) const { return fmt::format(fmt::runtime(m::unavailable), e.reason); }
  std::string operator()(const Driver& e) const {
    return fmt::format(fmt::runtime(m::driver), e.call, e.message, e.code);
  }
  std::string operator()(const AlreadyPlaying&) const { return m::already_playing; }
  std::string operator()(const ThreadSpawn&) const { return m::thread_spawn; }
  std::string operator()(const Audio& e) const { return e.error.message(); }
  std::string operator()(const Time& e) const { return te_time::time::to_string(e.error); }
};
}  // namespace

std::string OutputError::message() const { return std::visit(Show{}, kind); }

}  // namespace te_audio_out::error
