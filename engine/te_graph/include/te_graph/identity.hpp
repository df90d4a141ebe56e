#pragma once
// Node identities as one chain of calls over a typed digest: new, then objects, roles and
// ordinals in order, then finish.
#include <cstdint>
#include <string_view>

#include "te_types/fingerprint.hpp"
#include "te_types/id.hpp"

namespace te_graph::identity {

using te_types::id::NodeId;

class NodeIdentity {
 public:
  static NodeIdentity make() { return NodeIdentity(); }

  NodeIdentity role(std::string_view text) && {
    fp_.tag(text);
    return std::move(*this);
  }
  // Two unsigned items, high word first.
  NodeIdentity object(te_types::id::Ulid id) && {
    fp_.u64(id.high).u64(id.low);
    return std::move(*this);
  }
  template <class Tag>
  NodeIdentity object(const te_types::id::Id<Tag>& id) && {
    return std::move(*this).object(id.ulid());
  }
  NodeIdentity ordinal(std::uint64_t n) && {
    fp_.u64(n);
    return std::move(*this);
  }
  // The first 16 bytes of the digest, big-endian.
  NodeId finish() &&;

 private:
  NodeIdentity() : fp_("te.node-id.v1") {}
  te_types::fingerprint::Fingerprinter fp_;
};

// A node id from the first 16 bytes of a finished digest, big-endian.
NodeId node_id_of(const te_types::fingerprint::Fingerprint& digest);

}  // namespace te_graph::identity
