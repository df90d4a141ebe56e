// Runs one analysis job of the tap over a local file and prints its wall time in seconds, for
// bench/te_tap_ffmpeg.sh to set beside the ffmpeg program's filters on the same file.
// Usage: te_tap_jobs <file> <duration in seconds> <frame rate> peaks|silences|thumbs<cell>|motion
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include <te_factory/lib.hpp>
#include <te_factory/tap.hpp>

namespace {

using te_media::stream::MediaStream;
using te_media::stream::SeekOrigin;
using te_media::stream::StreamError;

// Adapts a C file handle to the stream interface. It owns the handle from construction and closes
// it on destruction, so it must be given an open, non-null one; Folder::open checks that first.
class FileStream final : public MediaStream {
 public:
  explicit FileStream(std::FILE* f) : f_(f) {}
  ~FileStream() override { std::fclose(f_); }
  std::expected<std::size_t, StreamError> read(std::span<std::byte> b) override {
    // A short count, down to 0 at the end of the file, is returned as an ordinary value.
    return std::fread(b.data(), 1, b.size(), f_);
  }
  std::expected<std::uint64_t, StreamError> seek(SeekOrigin o) override {
    const int from = o.kind == SeekOrigin::Kind::Start ? SEEK_SET : o.kind == SeekOrigin::Kind::End ? SEEK_END : SEEK_CUR;
    // Start takes its position from the start field, while the other two origins take a signed
    // distance from offset.
    const off_t at = o.kind == SeekOrigin::Kind::Start ? static_cast<off_t>(o.start) : static_cast<off_t>(o.offset);
    if (fseeko(f_, at, from) != 0) return std::unexpected(StreamError::os(errno));
    // ftello gives the position from the beginning of the file, whichever origin the request used.
    return static_cast<std::uint64_t>(ftello(f_));
  }
  std::expected<std::optional<std::uint64_t>, StreamError> size() override {
    // The current position is saved and restored around the jump to the end, so asking for the
    // size between two reads does not move the next one.
    const off_t at = ftello(f_);
    fseeko(f_, 0, SEEK_END);
    const off_t end = ftello(f_);
    fseeko(f_, at, SEEK_SET);
    return std::optional<std::uint64_t>(static_cast<std::uint64_t>(end));
  }
  bool is_seekable() override { return true; }

 private:
  std::FILE* f_;
};

class Folder final : public te_factory::open::OpenMedia {
 public:
  explicit Folder(std::filesystem::path dir) : dir_(std::move(dir)) {}
  std::expected<std::unique_ptr<MediaStream>, StreamError> open(
      const te_timeline::source::SourceLocator& locator) const override {
    // Only the path within the root is used and the root's name is ignored. A locator of another
    // kind would make std::get throw; main builds just a rooted one.
    const auto& rooted = std::get<te_timeline::source::RootedLocator>(locator);
    std::FILE* f = std::fopen((dir_ / rooted.path.str()).c_str(), "rb");
    if (!f) return std::unexpected(StreamError::os(errno));
    return std::make_unique<FileStream>(f);
  }

 private:
  std::filesystem::path dir_;
};

// Nothing is kept: every job computes.
class NoCache final : public te_factory::tap::CacheSpace {
 public:
  std::expected<std::optional<std::vector<std::uint8_t>>, StreamError> read(const std::string&) override {
    // An empty optional inside a successful result means a miss, not an error.
    return std::optional<std::vector<std::uint8_t>>();
  }
  std::expected<void, StreamError> write(const std::string&, std::span<const std::uint8_t>) override { return {}; }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s <file> <seconds> <frame rate> peaks|silences|thumbs<cell>|motion\n", argv[0]);
    return 2;
  }
  namespace src = te_timeline::source;
  using te_time::rational::Rational;
  const std::filesystem::path file = std::filesystem::absolute(argv[1]);
  const std::string job_name = argv[4];
  src::Source source;
  source.id = te_types::id::SourceId::generate();
  // The locator carries the bare file name because Folder below is given the parent directory and
  // joins the two again.
  source.parts.push_back(
      src::RootedLocator{src::RootName::project(), *src::RelativePath::make(file.filename().string())});
  // The hash is taken over the text of the path, so the file's contents are not read here.
  source.content = te_types::content::ContentHash::of(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(file.c_str()), std::strlen(file.c_str())));
  // Whole seconds counted in thousandths: "12" becomes 12000 at rate 1000. stoll stops at a
  // decimal point, so "12.7" gives 12000 too.
  source.summary.duration = te_time::time::RationalTime{std::stoll(argv[2]) * 1000, Rational::constant(1000, 1)};
  const Rational rate = Rational::constant(std::stoll(argv[3]), 1);
  source.summary.video = src::VideoSummary{*te_image::size::Size::make(1920, 1080), rate};

  auto factory = te_factory::Factory::make(std::make_shared<Folder>(file.parent_path()));
  te_factory::tap::Tap tap(factory, *te_sched::pool::Pool::make(1), std::make_shared<NoCache>());
  std::optional<te_factory::tap::TapJob> job;
  // The thumbnail cell size follows the word directly: "thumbs160" passes 160. An unknown job name
  // exits with 2 before anything is timed.
  if (job_name == "peaks") job = te_factory::tap::TapJob::peaks(source);
  else if (job_name == "silences") job = te_factory::tap::TapJob::silence(source, {-40, 3, 0.5});
  else if (job_name.rfind("thumbs", 0) == 0)
    job = te_factory::tap::TapJob::thumbnails(source, {1, Rational::constant(1, 1)}, std::stoul(job_name.substr(6)));
  else if (job_name == "motion") job = te_factory::tap::TapJob::stabilise(source, te_factory::stabilise::whole(source));
  else return 2;

  // The clock starts after the factory, tap and job are built, so it covers just the request and
  // the wait for it.
  const auto start = std::chrono::steady_clock::now();
  tap.request(*job).wait();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Checked before printing, so a failed job leaves standard output empty and exits with 1.
  if (auto why = tap.failure(*job)) {
    std::fprintf(stderr, "%s: %s\n", job_name.c_str(), why->c_str());
    return 1;
  }
  std::printf("%.3f\n", seconds);
  return 0;
}
