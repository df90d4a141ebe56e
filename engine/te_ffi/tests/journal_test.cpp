// The journal the engine holds: records handed over and synced are released.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

#include "te_engine.h"
#include "te_ffi/project.hpp"

namespace {

// Copies the bytes before te_bytes_free runs, because the buffer must not be read once it is
// released. Each TeBytes filled by the engine passes through here once, which keeps the tests free
// of leaks and double frees.
std::string take(TeBytes& b) {
  std::string s(reinterpret_cast<const char*>(b.data), b.len);
  te_bytes_free(&b);
  return s;
}

// The output is released whatever the status is. Since out starts zeroed, a refused batch that
// leaves it untouched yields a length of zero.
TeStatus run_batch(TeProject* p, const std::string& batch) {
  TeBytes out{};
  TeStatus s = te_project_apply(p, reinterpret_cast<const std::uint8_t*>(batch.data()), batch.size(), &out);
  take(out);
  return s;
}

// Returns one bare command, so callers join several with commas and add the array brackets
// themselves. The number only makes the names differ: 1 gives "n1".
std::string rename(const std::string& seq, int n) {
  return R"({"SetSequenceName": {"name": "n)" + std::to_string(n) + R"(", "sequence": ")" + seq + R"("}})";
}

TEST(Journal, SyncedRecordsAreReleased) {
  TeProject* p = nullptr;
  ASSERT_EQ(te_project_new(64, 64, 25, 1, 48000, 1, &p), TE_STATUS_OK);
  TeBytes id{};
  ASSERT_EQ(te_id_new(reinterpret_cast<const std::uint8_t*>("sequence"), 8, &id), TE_STATUS_OK);
  std::string seq = take(id);
  // Three commands in one batch make three records, which the first append below reports as 1, 2
  // and 3.
  ASSERT_EQ(run_batch(p, R"([{"AddSequence": {"sequence": {"id": ")" + seq +
                         R"(", "markers": [], "master_gain": {"static": 1.0}, "name": "S", "tracks": [], "version": 0}}}, )" +
                         rename(seq, 1) + "," + rename(seq, 2) + "]"),
            TE_STATUS_OK);
  auto held = [&] { return p->state.history.journal.records.size(); };
  auto append = [&](std::uint64_t& through) {
    TeBytes out{};
    EXPECT_EQ(te_project_journal_append(p, &out, &through), TE_STATUS_OK);
    std::string text = take(out);
    std::vector<std::uint64_t> seqs;
    // Each record is one JSON object ended by a newline, so text after the last newline would be
    // skipped.
    for (std::size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) {
      seqs.push_back(nlohmann::json::parse(text.substr(at, nl - at))["seq"].get<std::uint64_t>());
    }
    return seqs;
  };
  std::uint64_t through = 0;
  EXPECT_EQ(append(through), (std::vector<std::uint64_t>{1, 2, 3}));
  EXPECT_EQ(through, 3u);
  // Syncing through 2 releases records 1 and 2. Record 3 was handed over but not synced, so the
  // next append returns it again.
  ASSERT_EQ(te_project_journal_sync(p, 2), TE_STATUS_OK);
  EXPECT_EQ(held(), 1u);
  EXPECT_EQ(append(through), (std::vector<std::uint64_t>{3}));
  EXPECT_EQ(through, 3u);
  ASSERT_EQ(te_project_journal_sync(p, 1), TE_STATUS_OK);  // never back
  ASSERT_EQ(te_project_journal_sync(p, 99), TE_STATUS_OK);  // never past the end
  EXPECT_EQ(held(), 0u);
  EXPECT_TRUE(append(through).empty());
  EXPECT_EQ(through, 3u);
  ASSERT_EQ(run_batch(p, "[" + rename(seq, 3) + "]"), TE_STATUS_OK);
  // A refused batch after a release must not disturb what is held.
  ASSERT_NE(run_batch(p, "[" + rename(seq, 4) + R"(, {"RemoveSequence": {"sequence": "seq_00000000000000000000000000"}}])"),
            TE_STATUS_OK);
  // Only the accepted rename left a record. The refused batch began with a valid rename, yet
  // nothing of it shows here, and numbering goes on from 3 despite the sync to 99.
  EXPECT_EQ(append(through), (std::vector<std::uint64_t>{4}));
  EXPECT_EQ(through, 4u);
  ASSERT_EQ(te_project_journal_sync(p, through), TE_STATUS_OK);
  TeBytes saved{};
  ASSERT_EQ(te_project_save(p, &saved), TE_STATUS_OK);
  EXPECT_EQ(nlohmann::json::parse(take(saved))["journal"]["seq"], 4);
  EXPECT_EQ(held(), 0u);
  te_project_free(p);
}

}  // namespace
