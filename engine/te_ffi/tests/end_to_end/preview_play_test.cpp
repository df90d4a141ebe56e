// Playing the two-track dissolve through a preview session of the real library, on the session's
// own threads, as a caller that polls every 2 ms and gives each picture back at once. With a clock
// that moves a frame at a time, each step once the frame it made due is out, every frame is
// presented once and in order. On the steady clock a seek while playing shows its frame first,
// then later ones only, and the order holds. Keeping up in real time depends on the machine (late
// pictures are passed over by design), so no test here asks for it; the bounds only end a run that
// went wrong.

#include <gtest/gtest.h>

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

// A session on the dissolve at 320 pixels with no sound card: the pictures follow `clock` (null:
// the steady clock).
TeStatus open_without_sound(TeProject* p, std::shared_ptr<const te_preview::clock::SessionClock> clock, Played& run) {
  te_ffi::preview::install(te_ffi::preview::Seams{
      std::move(clock),
      [](std::uint32_t, te_types::channels::ChannelLayout, std::chrono::nanoseconds)
          -> std::expected<std::unique_ptr<te_audio_out::device::AudioDevice>, te_audio_out::error::OutputError> {
        return std::unexpected(te_audio_out::error::OutputError(te_audio_out::error::Unavailable{"brak karty"}));
      },
      true});
  const std::string options = R"({"max_side":320})";
  const TeStatus status = te_preview_open(p, 0, u8(options), options.size(), &run.s);
  te_ffi::preview::install({});
  return status;
}

// Whether a transport event saying the session now plays has come.
bool now_playing(TePreview* s) {
  TeBytes out{};
  if (te_preview_next_event(s, &out) != TE_STATUS_OK) return false;
  const std::string events(reinterpret_cast<const char*>(out.data), out.len);
  te_bytes_free(&out);
  return events.find(R"("to":"playing")") != std::string::npos;
}

TEST(EndToEnd, PlayingTheDissolvePresentsEveryFrameOnceInOrder) {
  TeProject* p = dissolve_timeline();
  auto clock = std::make_shared<te_preview::clock::ManualClock>(1s);
  Played run;
  ASSERT_EQ(open_without_sound(p, clock, run), TE_STATUS_OK) << message();

  run.poll([&] { return !run.frames.empty(); });
  ASSERT_EQ(run.frames, std::vector<std::int64_t>{0});  // the paused picture
  run.transport(R"({"play":{}})");
  // The play starts at 1 s once enough is made ahead; only then does time move.
  bool playing = false;
  run.poll([&] { return playing = playing || now_playing(run.s); });
  ASSERT_TRUE(playing);
  for (std::int64_t k = 1; k < 100; ++k) {
    clock->set(1s + k * 40ms + 20ms);  // the middle of frame k
    run.poll([&] { return !run.frames.empty() && run.frames.back() >= k; });
    ASSERT_EQ(run.frames.back(), k) << "frame " << k << " was not presented";
  }
  std::vector<std::int64_t> every(100);
  for (std::int64_t i = 0; i < 100; ++i) every[static_cast<std::size_t>(i)] = i;
  EXPECT_EQ(run.frames, every);
  EXPECT_EQ(te_preview_close(run.s), TE_STATUS_OK);
  te_project_free(p);
}

TEST(EndToEnd, OnTheSteadyClockPlayingKeepsTheOrderAndASeekShowsItsFrameFirst) {
  TeProject* p = dissolve_timeline();
  Played run;
  ASSERT_EQ(open_without_sound(p, nullptr, run), TE_STATUS_OK) << message();

  run.poll([&] { return !run.frames.empty(); });
  run.transport(R"({"play":{}})");
  run.poll([&] { return !run.frames.empty() && run.frames.back() == 99; });
  ASSERT_EQ(run.frames.back(), 99);
  for (std::size_t i = 1; i < run.frames.size(); ++i) EXPECT_GT(run.frames[i], run.frames[i - 1]) << i;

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
