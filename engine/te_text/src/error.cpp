/*
 * Turns a text error into its message. A visitor picks the template for the kind held and fills in
 * that kind's values, and the stream operator writes the same string.
 */
#include "te_text/error.hpp"

#include <fmt/format.h>

#include <ostream>

#include "overload.hpp"
#include "te_text/messages.hpp"

namespace te_text::error {

std::string TextError::message() const {
  namespace m = messages;
  // fmt::runtime defers the format check to run time, so a template whose placeholders don't fit
  // the arguments given here makes fmt throw.
  return std::visit(
      detail::Overload{
          [](const NoFace& e) { return fmt::format(fmt::runtime(m::no_face), fonts::to_string(e.requested)); },
          [](const BadName& e) { return fmt::format(fmt::runtime(m::bad_name), e.reason); },
          [](const BadWeight& e) { return fmt::format(fmt::runtime(m::bad_weight), e.weight); },
          [](const TooLong& e) { return fmt::format(fmt::runtime(m::too_long), e.length, e.limit); },
          [](const Unreadable& e) {
            return fmt::format(fmt::runtime(m::unreadable), fonts::to_string(e.requested));
          },
      },
      kind);
}

std::ostream& operator<<(std::ostream& out, const TextError& e) { return out << e.message(); }

}  // namespace te_text::error
