/*
 * Opens the default ALSA device and plays the ring through it on a thread of its own. While
 * playing, the PCM handle and the ring's consumer end belong to the thread through a Finished
 * object; two atomic flags carry the stop request in and the loss report out. stop joins the
 * thread before taking both back, which lets the same device start again.
 */
#include "te_audio_out/alsa.hpp"

#include <pthread.h>

#include <algorithm>
#include <bit>
#include <limits>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "te_audio_out/log.hpp"
#include "te_audio_out/messages.hpp"

namespace te_audio_out::alsa {

namespace m = te_audio_out::messages;
using te_audio_out::error::AlreadyPlaying;
using te_audio_out::error::ChannelMismatch;
using te_audio_out::error::Driver;
using te_audio_out::error::ThreadSpawn;
using te_audio_out::error::Unavailable;
using te_audio_out::error::ZeroCapacity;
using te_audio_out::ring::Output;

namespace detail {
// What the device thread hands back when it ends normally.
struct Finished {
  // Both are filled before the thread starts. An empty value after the join means the thread ended
  // through an exception.
  std::optional<Pcm> pcm;
  std::optional<Output> output;
};
}  // namespace detail

Pcm& Pcm::operator=(Pcm&& o) noexcept {
  // Without this test, assigning an object to itself would close its own handle.
  if (this != &o) {
    close();
    table_ = o.table_;
    handle_ = o.handle_;
    o.handle_ = nullptr;
  }
  return *this;
}

Pcm::~Pcm() { close(); }

void Pcm::close() noexcept {
  // A moved-from Pcm has a null handle, so the handle is closed by one owner.
  if (handle_ == nullptr) return;
  table_->pcm_drop(handle_);
  table_->pcm_close(handle_);
  handle_ = nullptr;
}

unsigned int latency_us(std::chrono::nanoseconds latency) {
  const auto ns = latency.count();
  if (ns <= 0) return 0;
  // Splitting off whole seconds allows the cap to be tested before multiplying. 50 ms gives 0 s
  // and 50000 µs; 4295 s exceeds 4294 and returns the cap at once; parts below a microsecond are
  // cut off.
  const auto secs = static_cast<unsigned long long>(ns / 1000000000);
  const auto rest = static_cast<unsigned long long>(ns % 1000000000);
  constexpr unsigned long long cap = 4294967295ull;
  if (secs > cap / 1000000) return static_cast<unsigned int>(cap);
  return static_cast<unsigned int>(std::min(cap, secs * 1000000 + rest / 1000));
}

AlsaDevice::AlsaDevice(std::string name, DeviceSpec spec, Pcm pcm)
    : name_(std::move(name)), shared_(std::make_shared<Shared>()), spec_(spec), pcm_(std::move(pcm)) {}

std::expected<std::unique_ptr<AlsaDevice>, OutputError> AlsaDevice::open(std::uint32_t rate,
                                                                         te_types::channels::ChannelLayout layout,
                                                                         std::chrono::nanoseconds latency) {
  return open_with(sys::alsa::library(), rate, layout, latency);
}

std::expected<std::unique_ptr<AlsaDevice>, OutputError> AlsaDevice::open_with(
    const std::optional<sys::Alsa>& table, std::uint32_t rate, te_types::channels::ChannelLayout layout,
    std::chrono::nanoseconds latency) {
  if (!table) return std::unexpected(OutputError(Unavailable{m::no_library}));
  const sys::Alsa& a = *table;
  snd_pcm_t* handle = nullptr;
  int rc = a.pcm_open(&handle, "default", SND_PCM_STREAM_PLAYBACK, 0);
  if (rc < 0 || handle == nullptr) return std::unexpected(OutputError(Driver{"snd_pcm_open", a.message(rc), rc}));
  // Owns the handle from here on, so each later error return closes it.
  Pcm pcm(&a, handle);
  // One channel for each bit set in the layout mask: 0b11 gives 2.
  const unsigned channels = static_cast<unsigned>(std::popcount(static_cast<unsigned>(layout.mask())));
  // The 1 lets ALSA resample in software when the hardware lacks this rate.
  rc = a.pcm_set_params(handle, SND_PCM_FORMAT_FLOAT_LE, SND_PCM_ACCESS_RW_INTERLEAVED, channels, rate, 1,
                        latency_us(latency));
  if (rc < 0) return std::unexpected(OutputError(Driver{"snd_pcm_set_params", a.message(rc), rc}));
  snd_pcm_uframes_t buffer = 0, period = 0;
  // The latency is a request, so the sizes actually chosen are read back; the period sets how much
  // the thread writes per round.
  rc = a.pcm_get_params(handle, &buffer, &period);
  if (rc < 0) return std::unexpected(OutputError(Driver{"snd_pcm_get_params", a.message(rc), rc}));
  const char* n = a.pcm_name(handle);
  std::string name = n ? n : "?";
  // With a period of 0 the playback loop would spin without ever writing.
  if (period == 0) return std::unexpected(OutputError(ZeroCapacity{}));
  const auto buf32 = static_cast<std::uint32_t>(std::min<snd_pcm_uframes_t>(buffer, 4294967295u));
  log::emit(log::Level::Info, m::event_opened,
            {{"device", name}, {"hz", std::to_string(rate)}, {"period", std::to_string(period)},
             {"buffer", std::to_string(buf32)}});
  DeviceSpec spec{static_cast<std::size_t>(period), rate, buf32, layout};
  return std::make_unique<AlsaDevice>(std::move(name), spec, std::move(pcm));
}

AlsaDevice::~AlsaDevice() { stop(); }

namespace {

// Takes one period from the ring, writes it out, and repeats until asked to stop. It returns
// normally on a lost device too, so stop can still recover the PCM and the ring end.
void play(Pcm& pcm, Output& out, const DeviceSpec& spec, Shared& shared) {
  const std::size_t ch = out.channels();
  std::vector<float> period(spec.period * ch, 0.0f);
  const sys::Alsa& a = pcm.table();
  while (!shared.stop.load()) {
    out.fill(period);
    std::size_t done = 0;
    // A write may take fewer frames than offered. With 1024 stereo frames and 600 accepted, the
    // next call starts at float 1200 and offers 424. Checking stop here as well avoids finishing
    // the period first.
    while (done < spec.period && !shared.stop.load()) {
      const snd_pcm_sframes_t r =
          a.pcm_writei(pcm.handle(), period.data() + done * ch, static_cast<snd_pcm_uframes_t>(spec.period - done));
      if (r >= 0) {
        done += static_cast<std::size_t>(r);
        continue;
      }
      // ALSA returns a long here, but the recovery call takes an int, so the value is clamped
      // before narrowing.
      const int code = static_cast<int>(std::clamp<snd_pcm_sframes_t>(r, std::numeric_limits<int>::min(),
                                                                       std::numeric_limits<int>::max()));
      if (a.pcm_recover(pcm.handle(), code, 1) >= 0) {
        a.pcm_prepare(pcm.handle());
        break;  // the rest of this period is lost
      }
      shared.lost.store(true);
      log::emit(log::Level::Warning, m::event_lost, {{"code", std::to_string(code)}, {"why", a.message(code)}});
      return;
    }
  }
}

}  // namespace

// Checks everything that can be refused before moving pcm_, so a channel mismatch leaves an idle
// device ready for another start. The output is taken by value and is dropped on an error.
std::expected<void, OutputError> AlsaDevice::start(Output output) {
  std::shared_ptr<detail::Finished> finished;
  try {
    finished = std::make_shared<detail::Finished>();
  } catch (const std::bad_alloc&) {
    return std::unexpected(OutputError(te_audio_out::error::Audio{te_audio::error::OutOfMemory{sizeof(detail::Finished)}}));
  }
  const auto want = static_cast<std::uint16_t>(std::popcount(static_cast<unsigned>(spec_.layout.mask())));
  if (output.channels() != want) return std::unexpected(OutputError(ChannelMismatch{want, output.channels()}));
  if (!pcm_) return std::unexpected(OutputError(AlreadyPlaying{}));
  finished->pcm = std::move(pcm_);
  finished->output = std::move(output);
  // A moved-from optional still counts as holding a value; the reset is what makes a second start
  // report AlreadyPlaying.
  pcm_.reset();
  // A previous stop leaves its flag set, and the new thread would quit at once if this were
  // cleared after it started.
  shared_->stop.store(false);
  shared_->lost.store(false);
  try {
    // Captures shared pointers and a copy of the spec, not this, so the thread's state lives as
    // long as the thread does.
    std::thread t([finished, spec = spec_, shared = shared_] {
      pthread_setname_np(pthread_self(), "te-audio-alsa");
      // An exception leaving a thread function would end the process.
      try {
        play(*finished->pcm, *finished->output, spec, *shared);
      } catch (...) {
        // A fault: the PCM and the ring end are not handed back.
        finished->pcm.reset();
        finished->output.reset();
      }
    });
    // Assigning over a joinable std::thread calls std::terminate, so an old one is let go first.
    if (thread_ && thread_->joinable()) thread_->detach();
    thread_ = std::move(t);
  } catch (const std::exception&) {
    // std::system_error when no thread can be had, std::bad_alloc for its state.
    finished->pcm.reset();
    finished->output.reset();
    return std::unexpected(OutputError(ThreadSpawn{}));
  }
  finished_ = std::move(finished);
  return {};
}

// Gives back the ring end, or nothing when no thread was started or it ended through an exception.
std::optional<Output> AlsaDevice::stop() {
  if (!thread_) return std::nullopt;
  shared_->stop.store(true);
  // Finished has no lock; the join is what makes reading it from this thread valid.
  if (thread_->joinable()) thread_->join();
  thread_.reset();
  auto finished = std::move(finished_);
  if (!finished || !finished->pcm) return std::nullopt;
  // Returning the PCM to the device makes the next start possible.
  pcm_ = std::move(finished->pcm);
  return std::move(finished->output);
}

std::string AlsaDevice::describe() const {
  return fmt::format(fmt::runtime(m::describe), name_, spec_.rate, te_types::channels::to_string(spec_.layout),
                     spec_.period, spec_.buffer);
}

}  // namespace te_audio_out::alsa
