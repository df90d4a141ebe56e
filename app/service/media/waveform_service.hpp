#pragma once
// Peak and RMS envelopes (one value per 20 ms) of a media file's audio, decoded by ffmpeg to
// 4000 Hz mono 16-bit PCM. Peaks are also kept on disk in small ".pk" files.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pyrane/core/task.hpp"

namespace talvo::media {

using Envelope = std::vector<double>;

// Builds both envelopes from PCM that arrives in pieces; the same values as the whole at once.
class EnvelopeBuilder {
public:
    explicit EnvelopeBuilder(int windowSamples);
    void feed(std::string_view pcm);
    Envelope peaks();  // the envelopes so far, the last window included when it has samples
    Envelope rms();

private:
    void sample(int s);
    void fullWindow(const unsigned char* p);
    void closeWindow();
    int window_;
    int carry_ = -1;  // a low byte waiting for its high byte
    int count_ = 0;
    int peak_ = 0;
    std::int64_t sumSq_ = 0;  // exact: squares of 16-bit samples
    Envelope peaks_;
    Envelope rms_;
};

class WaveformService {
public:
    static constexpr int kSampleRate = 4000;
    static constexpr int kWindowSamples = 80;

    // Never fail: every error gives an empty envelope.
    static pyrane::core::Task<Envelope> peaks(const std::string& path);
    static pyrane::core::Task<Envelope> rms(const std::string& path);

    static std::string encodePeaks(const Envelope& peaks);
    static std::optional<Envelope> decodePeaks(std::string_view bytes);
    static Envelope computePeaks(std::string_view pcm, int windowSamples);
    static Envelope computeRms(std::string_view pcm, int windowSamples);

    // The peak file of a media file's current state (the folder is created); none when unreadable.
    static std::optional<std::string> peakFileFor(const std::string& path);

    // Yields the application's cache folder; replaceable in tests.
    static std::function<std::string()> cacheRoot;
    // Tests only: forget the in-memory envelopes and restore the cache folder.
    static void resetForTests();
};

}  // namespace talvo::media
