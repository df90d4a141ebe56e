/*
 * Pins down the JSON that journal_io::encode_record writes for a journal record. Both tests build
 * a record in memory, encode it and compare the result with literal text: the first the whole dump
 * of a record without a payload, the second the keys, the locality, the kind and the payload of a
 * batch.
 */
#include <memory>

#include "support.hpp"
#include "te_io/journal_io.hpp"

namespace te_io::testing {
namespace {

namespace cmd = te_timeline::command;
namespace jr = te_timeline::journal;
using te_types::id::ClipId;
using te_types::id::DeviceId;
using te_types::id::TrackId;

const ClipId clip = ClipId::parse("clp_01ARZ3NDEKTSV4RRFFQ69G5FC1").value();
const TrackId track = TrackId::parse("trk_01ARZ3NDEKTSV4RRFFQ69G5FA5").value();
const DeviceId device = DeviceId::parse("dev_01ARZ3NDEKTSV4RRFFQ69G5FAV").value();

TEST(Journal, RecordKeysAndOrder) {
  // Locality and payload stay at their defaults: the first is still written, as "unrestricted",
  // while the second leaves no key at all.
  jr::JournalRecord record;
  record.device = device;
  record.seq = 7;
  record.kind = cmd::CommandKind::MoveClip;
  record.objects = {te_timeline::error::ObjectRef::project(), clip};
  auto value = journal_io::encode_record(record);
  ASSERT_TRUE(ok(value));
  EXPECT_EQ(value->dump(),
            R"({"device":"dev_01ARZ3NDEKTSV4RRFFQ69G5FAV","kind":"MoveClip","locality":"unrestricted",)"
            R"("objects":["projekt","clp_01ARZ3NDEKTSV4RRFFQ69G5FC1"],"seq":7})");
}

TEST(Journal, PayloadHoldsCommandAndInverse) {
  cmd::Command forward = cmd::MoveTrack{track, 2};
  cmd::Command inverse = cmd::MoveTrack{track, 0};
  auto batch = cmd::batch({forward, cmd::Command(cmd::RemoveClip{clip})});
  ASSERT_TRUE(batch.has_value());
  jr::JournalRecord record;
  record.device = device;
  record.seq = 1;
  record.kind = cmd::CommandKind::Batch;
  record.locality = te_timeline::source::Locality::DeviceOnly;
  // Each make_shared copies its command, so the payload does not depend on the locals above.
  record.payload = jr::Payload{std::make_shared<const cmd::Command>(*batch),
                               std::make_shared<const cmd::Command>(inverse)};
  auto value = journal_io::encode_record(record);
  ASSERT_TRUE(ok(value));
  std::vector<std::string> keys;
  for (auto it = value->begin(); it != value->end(); ++it) keys.push_back(it.key());
  // The objects key is present although nothing was set in it; only payload depends on being set.
  EXPECT_EQ(keys, (std::vector<std::string>{"device", "kind", "locality", "objects", "payload", "seq"}));
  EXPECT_EQ((*value)["locality"], "device-only");
  EXPECT_EQ((*value)["kind"], "Batch");
  // Each command is an object whose one key is its kind, and a batch keeps its commands in the
  // order given.
  EXPECT_EQ((*value)["payload"].dump(),
            R"({"command":{"Batch":{"commands":[{"MoveTrack":{"to":2,"track":"trk_01ARZ3NDEKTSV4RRFFQ69G5FA5"}},)"
            R"({"RemoveClip":{"clip":"clp_01ARZ3NDEKTSV4RRFFQ69G5FC1"}}]}},)"
            R"("inverse":{"MoveTrack":{"to":0,"track":"trk_01ARZ3NDEKTSV4RRFFQ69G5FA5"}}})");
}

}  // namespace
}  // namespace te_io::testing
