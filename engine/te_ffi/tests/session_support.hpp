/*
 * Makes project handles directly from a file name and a hand-written summary, without going
 * through an import. one_clip builds the document and handle wraps it, attaching the table that
 * HostLibrary fetched from the shared library on first use. The summary is not read from the file,
 * so it has to describe the file truly. The error helpers read the last error, so they belong
 * straight after the call being checked.
 */
#pragma once
// What the frame and preview tests share: the real host library with one root over the media
// made at test time, and projects holding one file as one clip.
#include <dlfcn.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "te_engine.h"
#include "te_ffi/alone.hpp"
#include "te_ffi/error.hpp"
#include "te_ffi/media.hpp"
#include "te_ffi/project.hpp"
#include "test_paths.hpp"

namespace te_ffi::testing {

// An empty name gives the folder itself, which is how the root is declared below.
inline std::string fixture(const std::string& name) {
  return std::string(talvo::test_paths::binaryDir()) + "/te_ffi_fixtures/" + name;
}

// A file that cannot be opened gives an empty vector, not an error.
inline std::vector<std::uint8_t> bytes_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// libtalvo_host.so, opened once, with the root "m0" over the fixture folder.
struct HostLibrary {
  TeMediaHost table{};
  static const HostLibrary& get() {
    static HostLibrary lib = open();
    return lib;
  }
  static HostLibrary open() {
    HostLibrary h;
    const std::string path = std::string(talvo::test_paths::binaryDir()) + "/bin/lib/libtalvo_host.so";
    // The library is deliberately left open: the table holds functions inside it and is used for
    // as long as the tests run.
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    // The failure is recorded and the table stays zeroed.
    if (!lib) {
      ADD_FAILURE() << dlerror();
      return h;
    }
    auto declare = reinterpret_cast<int32_t (*)(const char*, const char*)>(dlsym(lib, "talvo_host_declare_root"));
    auto table = reinterpret_cast<void (*)(TeMediaHost*)>(dlsym(lib, "talvo_host_media_table"));
    const std::string dir = fixture("");
    // Declares the root under the name the locators below use, so the two must stay the same.
    EXPECT_EQ(declare("m0", dir.c_str()), 1);
    table(&h.table);
    return h;
  }
};

// The name goes into the JSON unescaped, so it must not contain quotes or backslashes.
inline std::string locator_json(const std::string& file) {
  return R"({"kind":"rooted","root":"m0","path":")" + file + R"("})";
}

// Must name the same root and path as locator_json, because one_clip passes both forms for one
// file. The name has to be a valid relative path, since the result is dereferenced at once.
inline te_timeline::source::SourceLocator locator(const std::string& file) {
  namespace src = te_timeline::source;
  return src::RootedLocator{src::RootName{"m0"}, *src::RelativePath::make(file)};
}

inline te_timeline::model::Project host_project(std::uint32_t w = 1920, std::uint32_t h = 1080) {
  te_image::profile::Profile profile;
  profile.size = te_image::size::Size{w, h};
  return te_timeline::model::Project::make(profile, 7);
}

// one.mkv: 64x48 at 25 fps for 2 s, stereo 48 kHz.
inline te_timeline::source::Summary one_summary() {
  using te_time::rational::Rational;
  // The duration is 2 steps of 1/1 s. Picture and sound start out absent and are filled in below.
  te_timeline::source::Summary s{te_time::time::RationalTime{2, Rational::constant(1, 1)}, std::nullopt, std::nullopt};
  s.video = te_timeline::source::VideoSummary{te_image::size::Size{64, 48}, Rational::constant(25, 1)};
  s.audio = te_timeline::source::AudioSummary{48000, 2};
  return s;
}

// one.mkv's picture alone: its one-clip project holds no sound track.
inline te_timeline::source::Summary picture_summary() {
  auto s = one_summary();
  s.audio.reset();
  return s;
}

// A project handle over a document, with the real host installed (or not).
inline std::unique_ptr<TeProject> handle(te_timeline::model::Project project, bool with_host = true) {
  auto p = std::make_unique<TeProject>(te_ffi::project::make_state(std::move(project), 1, std::nullopt));
  // Without a host, media stays unset, which is how a test gets the refusal for a missing media
  // host.
  if (with_host) p->media = std::make_shared<te_ffi::media::Host>(HostLibrary::get().table);
  return p;
}

inline std::unique_ptr<TeProject> one_clip(const std::string& file, const te_timeline::source::Summary& summary,
                                           bool with_host = true) {
  // Kept in a variable because the call below receives only a pointer and a length into it.
  const std::string bytes = locator_json(file);
  auto project = te_ffi::alone::one_clip(host_project(), {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()},
                                         locator(file), summary);
  EXPECT_TRUE(project);
  return handle(std::move(*project), with_host);
}

inline std::string last_message() {
  const TeError e = te_ffi::error::last();
  // Built from pointer and length, so the text need not end in a zero byte.
  return std::string(reinterpret_cast<const char*>(e.message.data), e.message.len);
}

// One refusal in a form that can be compared and printed. The message is a copy, so it stays the
// same when a later call sets another error.
struct Noted {
  TeStatus status;
  std::uint32_t detail;
  std::uint64_t value;
  std::string message;
  friend bool operator==(const Noted&, const Noted&) = default;
};
inline std::ostream& operator<<(std::ostream& o, const Noted& n) {
  return o << n.status << "/" << n.detail << "/" << n.value << " " << n.message;
}
inline Noted noted(TeStatus status) {
  const TeError e = te_ffi::error::last();
  return Noted{status, e.detail, e.value, last_message()};
}

}  // namespace te_ffi::testing
