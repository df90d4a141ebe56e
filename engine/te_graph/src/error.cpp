/*
 * Turns a GraphError into text in two forms: display gives a Polish sentence for a reader, debug
 * gives the error's name with its fields. Both visit the same variant with a set of lambdas, one
 * per error kind. No catch-all lambda exists, so a new kind with no matching handler stops the
 * build until both functions cover it. Errors wrapped from images and audio supply their own text.
 */
#include "te_graph/error.hpp"

#include <fmt/format.h>

#include "te_graph/topology.hpp"

namespace te_graph::error {

namespace {
// Short form of a node reference for sentences; debug uses topology::debug instead.
std::string ref(NodeRef r) { return topology::to_string(r); }
// The display name suits a sentence, while debug prints the enumerator through case_name.
std::string_view fmt_name(PixelFormat f) { return te_image::format::display(f); }
// Merges the call operators of several lambdas into one object, so overload resolution picks the
// handler by the error's type. It is an aggregate, and C++20 deduces its template arguments from
// the braces without a written guide.
template <class... T>
struct Overload : T... {
  using T::operator()...;
};
}  // namespace

std::string GraphError::display() const {
  // std::visit needs one return type from all its handlers, which is why the branch with fixed
  // text builds a std::string instead of returning a literal.
  return std::visit(
      Overload{
          [](const DanglingEdge& e) { return fmt::format("krawędź wskazuje na węzeł {}, którego nie ma", ref(e.node)); },
          [](const Cycle& e) { return fmt::format("cykl w grafie, na nim węzeł {}", ref(e.node)); },
          [](const NoOutput&) { return std::string("graf bez węzła wyjściowego"); },
          [](const InputCount& e) {
            // The first number is what the node accepts, the second is what it was given.
            return fmt::format("węzeł {} przyjmuje {} wejść, a dostał {}", ref(e.node), e.expected, e.got);
          },
          [](const UnknownFormat& e) { return fmt::format("format piksela {} nieznany negocjacji", fmt_name(e.format)); },
          [](const FormatRefused& e) {
            // Names the producer first and the refusing consumer second, following the data's
            // direction.
            return fmt::format("węzeł {} daje {}, a węzeł {} tego nie przyjmuje", ref(e.producer), fmt_name(e.format),
                               ref(e.consumer));
          },
          [](const OutsideWindow& e) {
            // The plus in the format keeps the sign visible, so the direction in time is clear: 3
            // prints as +3 and -2 as -2.
            return fmt::format("węzeł {} sięgnął po klatkę {:+} poza zadeklarowanym oknem", ref(e.node), e.offset);
          },
          [](const NeedsWholeClip& e) {
            // Raised by the evaluator's backward pass, which works on finite frame ranges and
            // cannot serve a window that spans the whole clip.
            return fmt::format(
                "węzeł {} potrzebuje całego klipu — to zadanie dla planisty, nie dla ewaluatora wzorcowego",
                ref(e.node));
          },
          [](const TooManyNodes& e) { return fmt::format("graf ma {} węzłów, sufit to {}", e.count, e.ceiling); },
          [](const Abandoned& e) { return fmt::format("praca porzucona na węźle {}", ref(e.node)); },
          [](const BudgetFull& e) {
            return fmt::format("klatka {} nie ruszyła — budżet pamięci instancji jest zajęty w całości", e.frame);
          },
          [](const WorkerDied& e) { return fmt::format("wątek roboczy padł na pozycji {} zakresu", e.position); },
          [](const LayoutMismatch& e) {
            // Gives the consumer's wanted layout before the producer's, so the arguments are in a
            // different order from the format refusal above.
            return fmt::format(
                "węzeł {} pracuje w układzie {}, a węzeł {} daje {} — zejście między układami jest węzłem, nie "
                "regułą w mikserze",
                ref(e.consumer), te_types::channels::to_string(e.wanted), ref(e.producer),
                te_types::channels::to_string(e.given));
          },
          [](const Image& e) { return e.error.display(); },
          [](const Audio& e) { return e.error.message(); },
          [](const NodeFailed& e) { return fmt::format("węzeł {}: {}", e.id.to_string(), e.message); },
      },
      value);
}

// The using declaration in the body is needed: without it, the name debug inside this member would
// find GraphError::debug, which takes no argument, and the lookup would stop there.
std::string GraphError::debug() const {
  using topology::debug;
  return std::visit(
      Overload{
          [](const DanglingEdge& e) { return fmt::format("DanglingEdge {{ node: {} }}", debug(e.node)); },
          [](const Cycle& e) { return fmt::format("Cycle {{ node: {} }}", debug(e.node)); },
          [](const NoOutput&) { return std::string("NoOutput"); },
          [](const InputCount& e) {
            return fmt::format("InputCount {{ node: {}, expected: {}, got: {} }}", debug(e.node), e.expected, e.got);
          },
          [](const UnknownFormat& e) {
            // A single field still gets its name, so the output keeps the same shape for each
            // structured error.
            return fmt::format("UnknownFormat {{ format: {} }}", te_image::format::case_name(e.format));
          },
          [](const FormatRefused& e) {
            return fmt::format("FormatRefused {{ producer: {}, format: {}, consumer: {} }}", debug(e.producer),
                               te_image::format::case_name(e.format), debug(e.consumer));
          },
          [](const OutsideWindow& e) {
            // Plain formatting here, so a positive offset carries no sign, unlike in display.
            return fmt::format("OutsideWindow {{ node: {}, offset: {} }}", debug(e.node), e.offset);
          },
          [](const NeedsWholeClip& e) { return fmt::format("NeedsWholeClip {{ node: {} }}", debug(e.node)); },
          [](const TooManyNodes& e) {
            return fmt::format("TooManyNodes {{ count: {}, ceiling: {} }}", e.count, e.ceiling);
          },
          [](const Abandoned& e) { return fmt::format("Abandoned {{ node: {} }}", debug(e.node)); },
          [](const BudgetFull& e) { return fmt::format("BudgetFull {{ frame: {} }}", e.frame); },
          [](const WorkerDied& e) { return fmt::format("WorkerDied {{ position: {} }}", e.position); },
          [](const LayoutMismatch& e) {
            // Layouts go through the channel debug form, where display uses to_string.
            return fmt::format("LayoutMismatch {{ consumer: {}, wanted: {}, producer: {}, given: {} }}",
                               debug(e.consumer), te_types::channels::debug(e.wanted), debug(e.producer),
                               te_types::channels::debug(e.given));
          },
          [](const Image& e) { return fmt::format("Image({})", e.error.debug()); },
          [](const Audio& e) { return fmt::format("Audio({})", e.error.message()); },
          [](const NodeFailed& e) {
            // The {:?} specifier quotes and escapes the message, so quotes or line breaks in it
            // cannot be confused with the surrounding structure.
            return fmt::format("NodeFailed {{ id: {}, message: {:?} }}", e.id.to_string(), e.message);
          },
      },
      value);
}

}  // namespace te_graph::error
