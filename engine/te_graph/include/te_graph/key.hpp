#pragma once
// What names one finished graph: the builder's generation and the output's subtree fingerprint.
#include <cstdint>
#include <string>

#include "te_types/fingerprint.hpp"

namespace te_graph::key {

struct GraphVersion {
  std::uint64_t generation = 0;
  te_types::fingerprint::Fingerprint root;
  bool operator==(const GraphVersion&) const = default;
};

// "GraphVersion { generation: 7, root: fp:1a2b3c4d }"
std::string debug(const GraphVersion& v);

// 64 lower-case hexadecimal digits.
std::string hex(const te_types::fingerprint::Fingerprint& fp);

}  // namespace te_graph::key
