/*
 * Decodes a file's audio through ffmpeg and reduces it to one peak or RMS value per window. A
 * request goes through shared, which answers from memory, joins a run already under way or starts
 * a resolver. The peak resolver tries the disk first and writes a new envelope back; the RMS one
 * goes straight to ffmpeg. extract passes the process output to a StreamWorker, whose thread feeds
 * an EnvelopeBuilder and completes the task. The maps have no lock, so requests and completions
 * have to stay on one thread.
 */
#include "service/media/waveform_service.hpp"

#include <glib.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "pyrane/platform/child_process.hpp"
#include "service/media/media_bin.hpp"
#include "service/media/tool_args.hpp"

namespace talvo::media {

using pyrane::core::Completer;
using pyrane::core::Task;
using pyrane::platform::ChildOptions;
using pyrane::platform::ChildProcess;

namespace {

constexpr std::size_t kMaxPeakFile = std::size_t(16) << 20;  // far beyond any real recording

std::string defaultCacheRoot() { return g_get_user_cache_dir(); }

struct Maps {
    std::map<std::string, Envelope> cache;
    std::map<std::string, Task<Envelope>> inflight;
    std::map<std::string, Envelope> rmsCache;
    std::map<std::string, Task<Envelope>> rmsInflight;
};
Maps& maps() {
    static Maps m;
    return m;
}

// Receives ffmpeg's output on the UI thread and folds it into the envelope on a worker thread.
class StreamWorker {
public:
    StreamWorker(bool wantRms, Completer<Envelope> done) : wantRms_(wantRms), done_(std::move(done)) {
        thread_ = std::thread([this] { run(); });
        // Detached, so destroying the worker needs no join; what keeps the object alive for the
        // thread at the end is the pointer handed to finish.
        thread_.detach();
    }
    void push(std::string_view chunk) {
        {
            std::lock_guard lock(mutex_);
            queue_.emplace_back(chunk);
        }
        cv_.notify_one();
    }
    // ok: the process ended well, so the envelope is the answer; otherwise it is empty.
    void finish(bool ok, std::shared_ptr<StreamWorker> self) {
        {
            std::lock_guard lock(mutex_);
            ended_ = true;
            ok_ = ok;
            self_ = std::move(self);  // keeps the worker alive until it has answered
        }
        cv_.notify_one();
    }

private:
    void run() {
        EnvelopeBuilder builder(WaveformService::kWindowSamples);
        std::shared_ptr<StreamWorker> keep;
        while (true) {
            std::unique_lock lock(mutex_);
            cv_.wait(lock, [&] { return ended_ || !queue_.empty(); });
            // The queue is emptied before ended_ counts, so chunks pushed ahead of finish all
            // reach the builder.
            if (!queue_.empty()) {
                std::string chunk = std::move(queue_.front());
                queue_.pop_front();
                lock.unlock();
                builder.feed(chunk);
                continue;
            }
            // Moving self_ into a local breaks the worker's reference to itself; the object can
            // then be released when run returns, after done_ has been completed.
            keep = std::move(self_);
            bool ok = ok_;
            lock.unlock();
            done_.complete(ok ? (wantRms_ ? builder.rms() : builder.peaks()) : Envelope{});
            return;
        }
    }
    bool wantRms_;
    Completer<Envelope> done_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::string> queue_;
    bool ended_ = false;
    bool ok_ = false;
    std::shared_ptr<StreamWorker> self_;
    std::thread thread_;
};

// Waits for the process to exit before telling the worker to answer, so a run that fails gives an
// empty envelope even if samples had arrived. The output callback holds only a weak pointer and
// drops chunks once the worker is gone.
Task<Envelope> extract(std::vector<std::string> argv, bool wantRms) {
    Completer<Envelope> done;
    auto worker = std::make_shared<StreamWorker>(wantRms, done);
    ChildOptions options;
    options.argv = std::move(argv);
    options.stdoutMode = ChildOptions::Output::stream;
    std::weak_ptr<StreamWorker> weak = worker;
    options.onStdout = [weak](std::string_view chunk) {
        if (auto w = weak.lock()) w->push(chunk);
    };
    auto child = ChildProcess::start(std::move(options));
    auto waited = child->wait();
    auto exit = co_await waited;
    worker->finish(exit.succeeded(), worker);
    auto t = done.task();
    co_return co_await t;
}

std::vector<std::string> decodeArgs(const std::string& path) {
    std::vector<std::string> argv{MediaBin::ffmpeg(), "-v", "error"};
    for (auto& a : inputArgs(path)) argv.push_back(std::move(a));
    // A pipe counts as streamed output, which ffmpeg flushes after every packet of a few hundred
    // bytes; its own 32 KiB buffering cuts the reads on our side a hundredfold, same bytes.
    for (const char* a : {"-ac", "1", "-ar", "4000", "-flush_packets", "0", "-f", "s16le", "-"}) argv.emplace_back(a);
    return argv;
}

std::optional<Envelope> readDisk(const std::string& path) {
    try {
        auto file = WaveformService::peakFileFor(path);
        if (!file) return std::nullopt;
        std::ifstream in(*file, std::ios::binary);
        if (!in) return std::nullopt;
        in.seekg(0, std::ios::end);
        auto size = static_cast<std::streamoff>(in.tellg());
        // A failed tellg gives -1 and lands here too. At one byte per 20 ms, 16 MiB holds about 93
        // hours, and the limit bounds the allocation below.
        if (size <= 0 || static_cast<std::size_t>(size) > kMaxPeakFile) return std::nullopt;
        in.seekg(0);
        std::string bytes(static_cast<std::size_t>(size), '\0');
        if (!in.read(bytes.data(), size)) return std::nullopt;
        return WaveformService::decodePeaks(bytes);
    } catch (...) {
        return std::nullopt;
    }
}

// Written beside the final name and renamed over it, so a crash never leaves a short envelope.
void writeDisk(const std::string& path, const Envelope& peaks) {
    try {
        auto file = WaveformService::peakFileFor(path);
        if (!file) return;
        std::string tmp = *file + ".XXXXXX";
        int fd = g_mkstemp(tmp.data());
        if (fd < 0) return;
        std::string bytes = WaveformService::encodePeaks(peaks);
        bool ok = true;
        for (std::size_t at = 0; ok && at < bytes.size();) {
            ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
            if (n <= 0) ok = false;
            else at += static_cast<std::size_t>(n);
        }
        // fsync and close stand left of && so that they run even after a failed write; otherwise
        // the descriptor would leak.
        ok = ::fsync(fd) == 0 && ok;
        ok = ::close(fd) == 0 && ok;
        if (!ok || g_rename(tmp.c_str(), file->c_str()) != 0) g_unlink(tmp.c_str());
    } catch (...) {
    }
}

// Tries the disk, then ffmpeg at low priority. An empty envelope isn't written, so a failed decode
// leaves no peak file behind. A fresh envelope has full precision, while one from disk comes in
// steps of 1/255.
Task<Envelope> resolvePeaks(std::string path) {
    if (auto disk = readDisk(path)) co_return *disk;
    std::vector<std::string> argv{"nice", "-n", "15"};
    try {
        for (auto& a : decodeArgs(path)) argv.push_back(std::move(a));
    } catch (...) {
        co_return Envelope{};
    }
    auto t = extract(std::move(argv), false);
    Envelope env = co_await t;
    if (!env.empty()) {
        // The write ends in an fsync, which can take tens of milliseconds on a busy disk: never on
        // the UI thread. Awaited, so the file is there once the envelope is.
        auto written = pyrane::core::runInBackground([path, env] { writeDisk(path, env); });
        co_await written;
    }
    co_return env;
}

Task<Envelope> resolveRms(std::string path) {
    std::vector<std::string> argv;
    try {
        argv = decodeArgs(path);
    } catch (...) {
        co_return Envelope{};
    }
    auto t = extract(std::move(argv), true);
    co_return co_await t;
}

Task<Envelope> shared(const std::string& path, std::map<std::string, Envelope>& cache,
                      std::map<std::string, Task<Envelope>>& inflight, Task<Envelope> (*resolve)(std::string)) {
    if (auto it = cache.find(path); it != cache.end()) return Task<Envelope>::fromValue(it->second);
    if (auto it = inflight.find(path); it != inflight.end()) return it->second;
    auto task = resolve(path);
    // Entered before onComplete, so that a callback which runs at once still finds the entry to
    // erase; the other order would leave a finished task in the map.
    inflight[path] = task;
    task.onComplete([path, task, &cache, &inflight] {
        // A failure is cached as an empty envelope, so the path isn't tried again while that entry
        // stands.
        cache[path] = task.done() && !task.failed() ? task.result() : Envelope{};
        inflight.erase(path);
    });
    return task;
}

}  // namespace

std::function<std::string()> WaveformService::cacheRoot = defaultCacheRoot;

// A window below 1 becomes 1, since feed divides by it.
EnvelopeBuilder::EnvelopeBuilder(int windowSamples) : window_(windowSamples > 0 ? windowSamples : 1) {}

// Needs count_ above 0, as the RMS divides by it. Dividing by 32768 maps full scale to 1.0: a
// window of the two samples 0 and -32768 gives peak 1.0 and RMS sqrt(2^30 / 2) / 32768, about
// 0.707.
void EnvelopeBuilder::closeWindow() {
    peaks_.push_back(peak_ / 32768.0);
    rms_.push_back(std::sqrt(static_cast<double>(sumSq_) / count_) / 32768.0);
    count_ = 0;
    peak_ = 0;
    sumSq_ = 0;
}

inline void EnvelopeBuilder::sample(int s) {
    int mag = s < 0 ? -s : s;
    if (mag > peak_) peak_ = mag;
    sumSq_ += static_cast<std::int64_t>(s) * s;
    if (++count_ == window_) closeWindow();
}

// A whole window of contiguous bytes: a plain loop the compiler vectorises.
void EnvelopeBuilder::fullWindow(const unsigned char* p) {
    int peak = 0;
    std::int64_t sum = 0;
    for (int k = 0; k < window_; ++k) {
        int s = static_cast<std::int16_t>(p[2 * k] | (p[2 * k + 1] << 8));
        int mag = s < 0 ? -s : s;
        peak = mag > peak ? mag : peak;
        sum += s * s;
    }
    // Overwrites rather than adds, so feed may call this only with no window open.
    peak_ = peak;
    sumSq_ = sum;
    count_ = window_;
    closeWindow();
}

void EnvelopeBuilder::feed(std::string_view pcm) {
    auto* p = reinterpret_cast<const unsigned char*>(pcm.data());
    std::size_t n = pcm.size();
    std::size_t i = 0;
    // Room for this piece's windows up front, growing geometrically so small pieces stay linear.
    std::size_t need = peaks_.size() + n / (2 * static_cast<std::size_t>(window_)) + 1;
    if (need > peaks_.capacity()) {
        std::size_t room = std::max(need, 2 * peaks_.capacity());
        peaks_.reserve(room);
        rms_.reserve(room);
    }
    // A sample split between two pieces is joined here: after 01 02 03 the carry is 03, and a next
    // piece starting with 04 gives 0x0403, or 1027. This has to come first to keep the samples in
    // order.
    if (carry_ >= 0 && n > 0) {
        sample(static_cast<std::int16_t>(carry_ | (p[0] << 8)));
        carry_ = -1;
        i = 1;
    }
    while (count_ > 0 && i + 1 < n) {
        sample(static_cast<std::int16_t>(p[i] | (p[i + 1] << 8)));
        i += 2;
    }
    // Here either no window is open or fewer than two bytes are left, so whole windows start on a
    // boundary.
    for (std::size_t bytes = 2 * static_cast<std::size_t>(window_); i + bytes <= n; i += bytes) fullWindow(p + i);
    for (; i + 1 < n; i += 2) sample(static_cast<std::int16_t>(p[i] | (p[i + 1] << 8)));
    if (i < n) carry_ = p[i];
}

Envelope EnvelopeBuilder::peaks() {
    Envelope out = peaks_;
    if (count_ > 0) out.push_back(peak_ / 32768.0);
    return out;
}

Envelope EnvelopeBuilder::rms() {
    Envelope out = rms_;
    // A short last window is divided by its own sample count, so it isn't diluted. The state stays
    // as it is, and feed may go on afterwards.
    if (count_ > 0) out.push_back(std::sqrt(static_cast<double>(sumSq_) / count_) / 32768.0);
    return out;
}

Envelope WaveformService::computePeaks(std::string_view pcm, int windowSamples) {
    EnvelopeBuilder b(windowSamples);
    b.feed(pcm);
    return b.peaks();
}

Envelope WaveformService::computeRms(std::string_view pcm, int windowSamples) {
    EnvelopeBuilder b(windowSamples);
    b.feed(pcm);
    return b.rms();
}

std::string WaveformService::encodePeaks(const Envelope& peaks) {
    std::string out;
    out.reserve(peaks.size() + 1);
    out += '\x01';
    for (double v : peaks) {
        // clamp would let NaN through to lround, so NaN is stored as full scale. 0.5 becomes
        // lround(127.5) = 128 and reads back as 128 / 255, about 0.502.
        double c = std::isnan(v) ? 1.0 : std::clamp(v, 0.0, 1.0);
        out += static_cast<char>(static_cast<unsigned char>(std::lround(c * 255.0)));
    }
    return out;
}

std::optional<Envelope> WaveformService::decodePeaks(std::string_view bytes) {
    // Byte 1 marks the format; with another one readDisk reports nothing and the peaks are decoded
    // again. The marker alone is a valid, empty envelope.
    if (bytes.empty() || bytes[0] != '\x01') return std::nullopt;
    Envelope out;
    out.reserve(bytes.size() - 1);
    for (std::size_t i = 1; i < bytes.size(); ++i) out.push_back(static_cast<unsigned char>(bytes[i]) / 255.0);
    return out;
}

std::optional<std::string> WaveformService::peakFileFor(const std::string& path) {
    FileStamp stamp;
    if (!stampOf(path, stamp)) return std::nullopt;
    std::string dir = cacheRoot() + "/talvo/waveforms";
    if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) return std::nullopt;
    // Time and size are in the key, so a file that changes in either gets a new name. The last two
    // parts are the sample rate and the window length in seconds (80 / 4000); they have to change
    // with the decoding, or old peak files would pass for new ones.
    std::string key = path + "|" + std::to_string(stamp.mtimeMs) + "|" + std::to_string(stamp.size) + "|4000|0.02";
    return dir + "/" + cacheDigest(key) + ".pk";
}

Task<Envelope> WaveformService::peaks(const std::string& path) {
    return shared(path, maps().cache, maps().inflight, &resolvePeaks);
}

Task<Envelope> WaveformService::rms(const std::string& path) {
    return shared(path, maps().rmsCache, maps().rmsInflight, &resolveRms);
}

void WaveformService::resetForTests() {
    // Assigns into the same object, so the map references held by running callbacks stay valid.
    maps() = Maps{};
    cacheRoot = defaultCacheRoot;
}

}  // namespace talvo::media
