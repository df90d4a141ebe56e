// Playing the two-track dissolve through a preview session of the real library, on the session's
// own threads and the steady clock, as a caller that polls every 2 ms and gives each picture back
// at once: every frame is presented once and in order, and a seek while playing shows its frame
// first, then later ones only. Nothing here measures a time; the bounds only end a run that went wrong.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "batch.hpp"
#include "talvo_host.h"
#include "te_engine.h"
#include "te_ffi/preview.hpp"
#include "test_paths.hpp"

namespace {

using nlohmann::json;
using namespace te_ffi::testing::batch;
using namespace std::chrono_literals;

// A on V1 for 0-4 s, B on V2 from 2 s dissolving in over A for its first second, both with sound.
TeProject* dissolve_timeline() {
  EXPECT_EQ(talvo_host_declare_root("m2", folder.c_str()), 1);
  TeMediaHost table{};
  talvo_host_media_table(&table);
  TeProject* p = nullptr;
  EXPECT_EQ(te_project_new(1280, 720, 25, 1, 48000, 7, &p), TE_STATUS_OK);
  EXPECT_EQ(te_project_set_media(p, &table), TE_STATUS_OK);
  std::string ids[2];
  const char* files[2] = {"a.webm", "b.mkv"};
  for (int i = 0; i < 2; ++i) {
    std::string refused;
    ids[i] = import_file(p, "m2", files[i], &refused);
    EXPECT_FALSE(ids[i].empty()) << refused;
  }
  const std::string seq = mint("sequence"), v1 = mint("track"), v2 = mint("track"), a1 = mint("track"),
                    a2 = mint("track");
  const json batch = {add_sequence(seq),
                      track(v1, "video", 0, seq),
                      track(v2, "video", 1, seq),
                      track(a1, "audio", 2, seq),
                      track(a2, "audio", 3, seq),
                      clip(v1, ids[0], 0, 100, nullptr),
                      clip(v2, ids[1], 50, 50, dissolve(25)),
                      clip(a1, ids[0], 0, 100, nullptr),
                      clip(a2, ids[1], 50, 50, nullptr)};
  EXPECT_EQ(apply_batch(p, batch), TE_STATUS_OK) << message();
  return p;
}

struct Played {
  TePreview* s = nullptr;
  std::vector<std::int64_t> frames;  // the frame index of every picture taken, in order

  // Takes and gives back pictures every 2 ms until `enough` says so or a minute has gone.
  template <class Enough>
  void poll(Enough&& enough) {
    const auto bound = std::chrono::steady_clock::now() + 60s;
    while (!enough() && std::chrono::steady_clock::now() < bound) {
      TePresented got{};
      while (te_preview_next_frame(s, &got) == TE_STATUS_OK && got.frame.data) {
        frames.push_back(got.frame.time.value);
        EXPECT_EQ(te_preview_release_frame(s, got.token), TE_STATUS_OK);
      }
      std::this_thread::sleep_for(2ms);
    }
  }
  void transport(const std::string& command) { ASSERT_EQ(te_preview_transport(s, u8(command), command.size()), TE_STATUS_OK); }
};

// Whether the decoders run at their own speed. Under the address sanitizer they run several times
// slower, and on a small machine the dissolve cannot be made in real time: there only the order is
// checked, as a late picture is passed over by design.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kRealTimeDecoding = false;
#else
constexpr bool kRealTimeDecoding = true;
#endif

TEST(EndToEnd, PlayingTheDissolvePresentsEveryFrameOnceInOrder) {
  TeProject* p = dissolve_timeline();
  // No sound card: the pictures follow the session's own clock.
  te_ffi::preview::install(te_ffi::preview::Seams{
      nullptr,
      [](std::uint32_t, te_types::channels::ChannelLayout, std::chrono::nanoseconds)
          -> std::expected<std::unique_ptr<te_audio_out::device::AudioDevice>, te_audio_out::error::OutputError> {
        return std::unexpected(te_audio_out::error::OutputError(te_audio_out::error::Unavailable{"brak karty"}));
      },
      true});
  Played run;
  const std::string options = R"({"max_side":320})";
  ASSERT_EQ(te_preview_open(p, 0, u8(options), options.size(), &run.s), TE_STATUS_OK) << message();
  te_ffi::preview::install({});

  run.poll([&] { return !run.frames.empty(); });
  // Order is checked on every pass. A machine that starves the process for a moment can lose a few
  // pictures of one pass; a scheduling fault loses them on every pass, so completeness needs one whole pass
  // of five (with many test processes on every core, three passes in a row lost a few each).
  std::vector<std::int64_t> every(100);
  for (std::int64_t i = 0; i < 100; ++i) every[static_cast<std::size_t>(i)] = i;
  std::string missing;
  constexpr int kPasses = 5;
  for (int pass = 0; pass < kPasses; ++pass) {
    if (pass > 0) {
      // The paused picture of frame 0 is the pass's first.
      run.transport(R"({"pause":{}})");
      run.frames.clear();
      run.transport(R"({"seek":{"sample":0}})");
      run.poll([&] { return !run.frames.empty() && run.frames.back() == 0; });
      run.frames.erase(run.frames.begin(), run.frames.end() - 1);
    }
    run.transport(R"({"play":{}})");
    run.poll([&] { return !run.frames.empty() && run.frames.back() == 99; });
    ASSERT_FALSE(run.frames.empty());
    for (std::size_t i = 1; i < run.frames.size(); ++i) EXPECT_GT(run.frames[i], run.frames[i - 1]) << i;
    missing.clear();
    for (std::int64_t i = 0; i < 100; ++i)
      if (std::find(run.frames.begin(), run.frames.end(), i) == run.frames.end()) missing += " " + std::to_string(i);
    if (missing.empty()) break;
  }
  if (kRealTimeDecoding) EXPECT_EQ(missing, "") << "never presented in any of " << kPasses << " passes:" << missing;

  // From the start again, then a jump into the dissolve while playing: its frame comes first.
  run.frames.clear();
  run.transport(R"({"seek":{"sample":0}})");
  run.poll([&] { return !run.frames.empty() && run.frames.back() >= 10; });
  run.frames.clear();
  run.transport(R"({"seek":{"sample":115200}})");  // frame 60
  run.poll([&] { return !run.frames.empty() && run.frames.back() == 99; });
  ASSERT_FALSE(run.frames.empty());
  EXPECT_EQ(run.frames.front(), 60);
  for (std::size_t i = 1; i < run.frames.size(); ++i) EXPECT_GT(run.frames[i], run.frames[i - 1]) << i;

  EXPECT_EQ(te_preview_close(run.s), TE_STATUS_OK);
  te_project_free(p);
}

}  // namespace
