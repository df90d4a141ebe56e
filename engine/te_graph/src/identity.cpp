/*
 * Shortens a fingerprint into a node id and renders fingerprints and graph versions as text.
 */
#include "te_graph/identity.hpp"

#include "te_graph/key.hpp"

#include <fmt/format.h>

namespace te_graph::identity {

NodeId node_id_of(const te_types::fingerprint::Fingerprint& digest) {
  te_types::id::Ulid u;
  // Bytes 0 to 7 fill high and 8 to 15 fill low, first byte most significant: 01 02 followed by
  // six zero bytes gives high 0x0102000000000000. Later bytes don't reach the id.
  for (int i = 0; i < 8; ++i) u.high = (u.high << 8) | digest.bytes[i];
  for (int i = 8; i < 16; ++i) u.low = (u.low << 8) | digest.bytes[i];
  return NodeId::from_ulid(u);
}

NodeId NodeIdentity::finish() && { return node_id_of(fp_.finish()); }

}  // namespace te_graph::identity

namespace te_graph::key {

std::string hex(const te_types::fingerprint::Fingerprint& fp) {
  std::string out;
  out.reserve(64);
  for (auto b : fp.bytes) out += fmt::format("{:02x}", b);
  return out;
}

std::string debug(const GraphVersion& v) {
  return fmt::format("GraphVersion {{ generation: {}, root: {} }}", v.generation, te_types::fingerprint::debug(v.root));
}

}  // namespace te_graph::key
