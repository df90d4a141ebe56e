/*
 * Wraps a finished lut::Table as a one-input node that changes the picture's working space. make
 * takes the two spaces as text keys and can fail with an OcioError for the version or for a key.
 * The node then tells the graph both ends of the move: computes_in names the input space and
 * converts_to the output one.
 */
#pragma once
// "talvo.colour.ocio": a colour-management conversion baked into a 3D table, declared to the
// graph as a move from the input working space to the output one.
#include <expected>
#include <string>
#include <variant>

#include "te_fx/colour/lut.hpp"

namespace te_fx::colour::ocio {

using lut::Table;
using lut::WorkingSpace;

struct OcioError {
  struct Version {
    std::uint32_t given = 0, supported = 0;
    bool operator==(const Version&) const = default;
  };
  struct UnknownSpace {
    // A view owns no text, so it must point at something that outlives the error, as a literal
    // does; key holds its own copy.
    std::string_view parameter;  // "input" or "output"
    std::string key;
    bool operator==(const UnknownSpace&) const = default;
  };
  // A default-made error holds the first alternative, Version{0, 0}.
  std::variant<Version, UnknownSpace> value;

  bool operator==(const OcioError&) const = default;
  std::string display() const;
};

class Ocio final : public effect::OneInput {
 public:
  static std::expected<Ocio, OcioError> make(te_types::id::NodeId id, std::uint32_t version, Table table,
                                             te_types::content::ContentHash source, std::string from, std::string to,
                                             std::string input_key, std::string output_key);

  std::string debug() const override;
  te_types::id::NodeId id() const override { return id_; }
  std::string_view kind_name() const override { return "talvo.colour.ocio"; }
  void fingerprint(kernel::Fingerprinter& fp) const override;
  bool alpha() const override { return true; }
  std::optional<WorkingSpace> converts_to() const override { return output_; }
  // The table's entries hold for one input space only, so pixels in another would come out with
  // wrong colours.
  kernel::ComputeSpace computes_in() const override { return kernel::Exact{input_}; }
  std::expected<kernel::Frame, kernel::ImageError> render(const kernel::Request& request) const override;

 private:
  // Leaves the node without a conversion, so make has to fill the fields before handing it out.
  Ocio() = default;

  te_types::id::NodeId id_;
  Table table_;
  te_types::content::ContentHash source_;
  std::string from_, to_;
  WorkingSpace input_, output_;
  std::string input_key_, output_key_;
};

}  // namespace te_fx::colour::ocio
