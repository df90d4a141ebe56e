/*
 * Feeds tests from memory and makes their media by running ffmpeg and ffprobe as child processes.
 * Made files land in one temporary folder, and open_file loads such a file whole into a
 * MemoryStream for a reader. All programs go through run, and the helpers built on it throw when
 * the exit status isn't zero. Files are remembered by name for the life of the process, without
 * comparing arguments, so one name must stand for one recipe. The maps that remember them have no
 * lock, so files must be made from one thread at a time.
 */
#pragma once
// Test helpers: in-memory streams and sinks, and media files made at test time with ffmpeg.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "te_media/sink.hpp"
#include "te_media/stream.hpp"

// POSIX leaves it to the program to declare this variable; run hands it to the child as its
// environment.
extern char** environ;

namespace fixtures {

using te_media::stream::SeekOrigin;
using te_media::stream::StreamError;

class MemoryStream : public te_media::stream::MediaStream {
 public:
  // A chunk above zero caps what one read returns, which makes callers face short reads; zero
  // means no cap.
  explicit MemoryStream(std::vector<std::byte> bytes, bool seekable = true, std::size_t chunk = 0)
      : bytes_(std::move(bytes)), seekable_(seekable), chunk_(chunk) {}

  std::expected<std::size_t, StreamError> read(std::span<std::byte> buffer) override {
    ++reads;
    // The counter is raised first, so a value of 2 lets two reads succeed and fails the third and
    // all later ones.
    if (fail_reads_after && reads > *fail_reads_after) return std::unexpected(StreamError::os(EIO));
    // A seek may leave the position past the end. Clamping it keeps the unsigned subtraction from
    // wrapping: with 10 bytes, position 8 leaves 2 and position 15 leaves 0, which reads as the
    // end of the stream.
    std::size_t n = std::min(buffer.size(), bytes_.size() - std::min(position_, bytes_.size()));
    if (chunk_ > 0) n = std::min(n, chunk_);
    if (n > 0) std::memcpy(buffer.data(), bytes_.data() + position_, n);
    position_ += n;
    return n;
  }
  std::expected<std::uint64_t, StreamError> seek(SeekOrigin o) override {
    ++seeks;
    std::int64_t base = 0;
    switch (o.kind) {
      case SeekOrigin::Kind::Start: position_ = o.start; return position_;
      case SeekOrigin::Kind::End: base = static_cast<std::int64_t>(bytes_.size()); break;
      case SeekOrigin::Kind::Current: base = static_cast<std::int64_t>(position_); break;
    }
    // A target before the start is refused and the position stays as it was. With 10 bytes, an
    // offset of -4 from the end gives 6, while a target past the end is accepted.
    if (base + o.offset < 0) return std::unexpected(StreamError::os(EINVAL));
    position_ = static_cast<std::size_t>(base + o.offset);
    return position_;
  }
  std::expected<std::optional<std::uint64_t>, StreamError> size() override {
    return std::optional<std::uint64_t>(bytes_.size());
  }
  bool is_seekable() override { return seekable_; }

  std::size_t position() const { return position_; }
  std::size_t reads = 0;
  std::size_t seeks = 0;
  std::optional<std::size_t> fail_reads_after;

 private:
  std::vector<std::byte> bytes_;
  std::size_t position_ = 0;
  bool seekable_;
  std::size_t chunk_;
};

class MemorySink : public te_media::sink::MediaSink {
 public:
  // The buffer is shared, so a test can still look at the written bytes after the sink has been
  // destroyed.
  explicit MemorySink(std::shared_ptr<std::vector<std::byte>> out, bool seekable = true)
      : out_(std::move(out)), seekable_(seekable) {}
  std::expected<void, StreamError> write_all(std::span<const std::byte> b) override {
    // The buffer only grows. With 10 bytes, writing 3 at position 4 overwrites in place, while
    // writing 3 at position 12 makes 15 bytes and leaves zeros at 10 and 11.
    if (position_ + b.size() > out_->size()) out_->resize(position_ + b.size());
    std::memcpy(out_->data() + position_, b.data(), b.size());
    position_ += b.size();
    return {};
  }
  std::expected<std::uint64_t, StreamError> seek(SeekOrigin o) override {
    if (!seekable_) return std::unexpected(StreamError::os(ESPIPE));
    switch (o.kind) {
      case SeekOrigin::Kind::Start: position_ = o.start; break;
      case SeekOrigin::Kind::End: position_ = static_cast<std::size_t>(static_cast<std::int64_t>(out_->size()) + o.offset); break;
      case SeekOrigin::Kind::Current: position_ = static_cast<std::size_t>(static_cast<std::int64_t>(position_) + o.offset); break;
    }
    return position_;
  }
  bool is_seekable() override { return seekable_; }

 private:
  std::shared_ptr<std::vector<std::byte>> out_;
  std::size_t position_ = 0;
  bool seekable_;
};

// A file that can't be opened gives an empty vector, not an exception.
inline std::vector<std::byte> read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::vector<char> chars((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::byte> out(chars.size());
  if (!chars.empty()) std::memcpy(out.data(), chars.data(), chars.size());
  return out;
}

inline std::unique_ptr<MemoryStream> open_file(const std::filesystem::path& p, bool seekable = true) {
  return std::make_unique<MemoryStream>(read_file(p), seekable);
}

// Runs a program with an explicit argument vector; returns its exit status and standard output
// (with standard error too when asked).
inline std::pair<int, std::string> run(const std::vector<std::string>& args, bool with_stderr = false) {
  // No shell is involved, so spaces and brackets in arguments need no quoting. The result is -1 if
  // the program couldn't be started or was ended by a signal.
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  if (with_stderr) posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
  else posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must give up its write end, or the read loop below would never see the end of the
  // output.
  close(pipe_fds[1]);
  std::string out;
  char buffer[65536];
  ssize_t n = 0;
  while ((n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
  close(pipe_fds[0]);
  // After a failed start there is no child to wait for, and pid holds no usable value.
  if (spawned != 0) return {-1, {}};
  int status = 0;
  // Waiting comes only after the pipe is drained. The other way round, a child with more output
  // than the pipe holds would block while the parent waits for it.
  waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// One temporary folder per test binary, removed at exit.
inline const std::filesystem::path& temp_dir() {
  static const std::filesystem::path dir = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "te_media_XXXXXX").string();
    // mkdtemp replaces the X characters in place, so pattern holds the real folder name from here
    // on and the remover copies that.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    static struct Remover {
      std::filesystem::path p;
      // The error code overload keeps a failed removal from throwing out of a destructor during
      // exit.
      ~Remover() { std::error_code ec; std::filesystem::remove_all(p, ec); }
    } remover{pattern};
    return std::filesystem::path(pattern);
  }();
  return dir;
}

// Makes (once per binary) a media file named name with ffmpeg arguments placed before the output.
inline std::filesystem::path make(const std::string& name, const std::vector<std::string>& ffmpeg_args) {
  static std::map<std::string, std::filesystem::path> made;
  if (auto it = made.find(name); it != made.end()) return it->second;
  const auto path = temp_dir() / name;
  std::vector<std::string> args{"ffmpeg", "-nostdin", "-v", "error", "-y"};
  args.insert(args.end(), ffmpeg_args.begin(), ffmpeg_args.end());
  // The "file:" prefix keeps ffmpeg from taking a colon in the path for a protocol name.
  args.push_back("file:" + path.string());
  auto [status, out] = run(args);
  if (status != 0) throw std::runtime_error("ffmpeg failed for " + name);
  made[name] = path;
  return path;
}

// Makes several files in one ffmpeg run, since each start of the program costs about half a second
// of processor time: the inputs once, then each output's arguments before its name. Made once per
// binary; the paths come back in the order of the outputs.
inline std::vector<std::filesystem::path> make_all(
    const std::vector<std::string>& inputs, const std::vector<std::pair<std::string, std::vector<std::string>>>& outputs) {
  static std::map<std::string, std::filesystem::path> made;
  std::vector<std::filesystem::path> paths;
  for (const auto& [name, args] : outputs) paths.push_back(temp_dir() / name);
  // Only the first output's name is looked up, so two different sets must not begin with the same
  // name. This map is also separate from the one in make.
  if (made.contains(outputs.front().first)) return paths;
  std::vector<std::string> args{"ffmpeg", "-nostdin", "-v", "error", "-y"};
  args.insert(args.end(), inputs.begin(), inputs.end());
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    // ffmpeg applies output options to the next output file named, so each set of arguments must
    // come right before its own path.
    args.insert(args.end(), outputs[i].second.begin(), outputs[i].second.end());
    args.push_back("file:" + paths[i].string());
  }
  auto [status, out] = run(args);
  if (status != 0) throw std::runtime_error("ffmpeg failed for " + outputs.front().first);
  for (std::size_t i = 0; i < outputs.size(); ++i) made[outputs[i].first] = paths[i];
  return paths;
}

// Decodes the first stream of a kind ("a" or "v") of several files in one ffmpeg run, each with the
// same output arguments; the raw bytes of each, in order.
inline std::vector<std::string> decode_all(const std::vector<std::filesystem::path>& files, const std::string& kind,
                                           const std::vector<std::string>& output_args) {
  std::vector<std::string> args{"ffmpeg", "-nostdin", "-v", "error", "-y"};
  for (const auto& f : files) args.insert(args.end(), {"-i", "file:" + f.string()});
  std::vector<std::filesystem::path> raws;
  for (std::size_t i = 0; i < files.size(); ++i) {
    // The whole file name is kept, extension included, so aac.m4a and aac.ts get separate results.
    // The ending tells ffmpeg no format, so output_args must name one with -f. Nothing is
    // remembered here: each call decodes again.
    raws.push_back(temp_dir() / (files[i].filename().string() + ".decoded"));
    // Ties output i to input i: "1:a:0" is the first audio stream of the second file.
    args.insert(args.end(), {"-map", std::to_string(i) + ":" + kind + ":0"});
    args.insert(args.end(), output_args.begin(), output_args.end());
    args.push_back("file:" + raws.back().string());
  }
  auto [status, out] = run(args);
  if (status != 0) throw std::runtime_error("ffmpeg could not decode " + files.front().string());
  std::vector<std::string> decoded;
  for (const auto& r : raws) {
    std::ifstream in(r, std::ios::binary);
    decoded.emplace_back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  return decoded;
}

inline nlohmann::json probe(const std::filesystem::path& p, const std::vector<std::string>& what) {
  std::vector<std::string> args{"ffprobe", "-v", "error", "-of", "json"};
  args.insert(args.end(), what.begin(), what.end());
  args.push_back("file:" + p.string());
  // Standard error is dropped by default, so only the JSON reaches the parser.
  auto [status, out] = run(args);
  if (status != 0) throw std::runtime_error("ffprobe failed");
  return nlohmann::json::parse(out);
}

}  // namespace fixtures

namespace fixtures {

// 64x64 ffv1 pictures at 25 fps with 48 kHz stereo FLAC, 1 second, colour tagged BT.709.
inline std::filesystem::path av_mkv() {
  // Both codecs are lossless. The sine source has one channel, and "-ac 2" makes it stereo.
  return make("av.mkv", {"-f", "lavfi", "-i", "testsrc2=size=64x64:rate=25:duration=1", "-f", "lavfi", "-i",
                         "sine=frequency=440:sample_rate=48000:duration=1", "-ac", "2", "-c:v", "ffv1",
                         "-pix_fmt", "yuv420p", "-color_primaries", "bt709", "-color_trc", "bt709",
                         "-colorspace", "bt709", "-color_range", "pc", "-c:a", "flac"});
}

// B-frames at 30000/1001: mpeg2video in MP4.
inline std::filesystem::path bframes_mp4() {
  // With B-frames the stored order differs from the shown order, so decode and presentation times
  // part.
  return make("bframes.mp4", {"-f", "lavfi", "-i", "testsrc2=size=64x64:rate=30000/1001:duration=1", "-c:v",
                              "mpeg2video", "-bf", "2", "-g", "12"});
}

// The same pictures remuxed into MP4 with a 90 degree display rotation.
inline std::filesystem::path rotated_mp4() {
  const auto src = make("rot-src.mp4", {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25:duration=0.4", "-c:v",
                                        "mpeg4"});
  // The stream is copied, not coded again, so the pictures keep their stored size of 64x48.
  return make("rotated.mp4", {"-i", "file:" + src.string(), "-c", "copy", "-metadata:s:v:0", "rotate=90"});
}

// 5.1 audio only.
inline std::filesystem::path surround_wav() {
  // The pan filter copies the single sine channel into all six, so every channel carries the same
  // signal.
  return make("surround.wav", {"-f", "lavfi", "-i", "sine=frequency=300:sample_rate=48000:duration=0.5", "-af",
                               "pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0", "-c:a", "pcm_s16le"});
}

}  // namespace fixtures
