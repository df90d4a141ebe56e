/*
 * Builds and reads small frames in plane 0, keeps temporary files in one directory, and runs
 * external programs to collect their output. The frame helpers go through the row stride, so tests
 * handle samples as one tightly packed array. Failures of files and programs come back as values:
 * an unreadable file gives an empty vector, and a program that does not end with status 0 gives
 * nullopt.
 */
#pragma once
// Helpers of the colour, LUT and still-image tests: small frames, temporary files and the
// external tools that make fixtures.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "te_image/frame.hpp"
#include "te_image/pool.hpp"

namespace colour_test {

using te_image::format::PixelFormat;
using te_image::frame::Frame;
using te_image::pool::FramePool;

inline FramePool test_pool() { return FramePool::make(256 * te_image::pool::MiB); }

inline te_time::time::RationalTime time_zero() { return {}; }

// The span is a view into the string's own memory, so the text must outlive it.
inline std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// A frame of the given format whose plane-0 rows are filled from samples (row-major, no padding).
template <class T>
Frame make_frame(const FramePool& pool, PixelFormat fmt, std::uint32_t w, std::uint32_t h,
                 const std::vector<T>& samples) {
  auto size = te_image::size::Size::make(w, h);
  auto buf = pool.acquire_zeroed(fmt, *size);
  EXPECT_TRUE(buf.has_value());
  const auto& pl = buf->layout().planes[0];
  // row_length is the used part of a row in bytes, while stride is the distance between row
  // starts. Copying row bytes per step keeps padding out of the samples.
  const std::size_t row = static_cast<std::size_t>(pl.row_length());
  for (std::uint32_t y = 0; y < h; ++y)
    std::memcpy(buf->data() + pl.offset + pl.stride * y, reinterpret_cast<const std::uint8_t*>(samples.data()) + row * y,
                row);
  return std::move(*buf).freeze(time_zero());
}

// The frame's plane-0 samples, rows joined without padding.
template <class T>
std::vector<T> samples_of(const Frame& f) {
  const auto* ref = *f.cpu();
  const auto& pl = ref->layout().planes[0];
  const std::size_t row = static_cast<std::size_t>(pl.row_length());
  // The row length is in bytes, so the total is divided by the sample size to get the element
  // count.
  std::vector<T> out(row * f.size().height / sizeof(T));
  for (std::uint32_t y = 0; y < f.size().height; ++y)
    std::memcpy(reinterpret_cast<std::uint8_t*>(out.data()) + row * y, ref->data() + pl.offset + pl.stride * y, row);
  return out;
}

inline std::filesystem::path temp_dir() {
  // The static local runs mkdtemp once, so later calls share the same directory; if it fails, /tmp
  // itself is used.
  static const std::filesystem::path dir = [] {
    char tmpl[] = "/tmp/te_colour_XXXXXX";
    const char* d = mkdtemp(tmpl);
    return std::filesystem::path(d != nullptr ? d : "/tmp");
  }();
  return dir;
}

inline std::vector<std::uint8_t> read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::filesystem::path& p, std::span<const std::uint8_t> data) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}
inline void write_file(const std::filesystem::path& p, std::string_view text) { write_file(p, bytes_of(text)); }

// Runs argv (no shell); its standard output is returned, nullopt on a non-zero exit.
inline std::optional<std::vector<std::uint8_t>> run(const std::vector<std::string>& argv) {
  int fds[2];
  if (pipe(fds) != 0) return std::nullopt;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    std::freopen("/dev/null", "w", stderr);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached only when execvp fails. _exit skips the exit handlers and stdio buffers inherited
    // from the parent, and status 127 becomes nullopt there.
    _exit(127);
  }
  // The parent must drop its write end, or read would never report end of file and the loop would
  // hang.
  close(fds[1]);
  std::vector<std::uint8_t> out;
  std::uint8_t chunk[65536];
  ssize_t n;
  while ((n = read(fds[0], chunk, sizeof chunk)) > 0) out.insert(out.end(), chunk, chunk + n);
  close(fds[0]);
  // Waiting comes after draining the pipe, because a child blocked on a full pipe could not exit.
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

}  // namespace colour_test
