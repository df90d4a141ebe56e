#pragma once
// The scopes panel without GTK: the four modes, the engine's measurement blocks (checked before
// anything reads them), the same blocks counted from a shown picture, the grids as additive
// images, the histogram's curves and the poll that decides when a new measurement is asked for.
#include <array>
#include <limits>
#include <chrono>
#include <functional>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pyrane/core/event_loop.hpp"
#include "pyrane/core/task.hpp"
#include "service/engine/engine_boundary.hpp"

namespace talvo::ui::editor {

enum class ScopeMode { histogram, waveform, parade, vectorscope };
inline constexpr std::array<ScopeMode, 4> kScopeModes{ScopeMode::histogram, ScopeMode::waveform, ScopeMode::parade,
                                                      ScopeMode::vectorscope};

// The engine's bit for the mode's measurement: 1, 2, 4, 8.
std::uint32_t scopeKind(ScopeMode mode);
// The tab's text key.
std::string_view scopeModeKey(ScopeMode mode);

inline constexpr std::size_t kGridCells = 256 * 256;

using ScopeHistogram = std::array<std::array<std::uint32_t, 256>, 4>;  // red, green, blue, luma

// What one measurement holds; a grid is empty when it was not measured.
struct ScopeBlocks {
    std::optional<ScopeHistogram> histogram;
    std::vector<std::uint16_t> waveform;  // bucket × 256 + level
    std::vector<std::uint16_t> parade;    // channel × 65,536 + bucket × 256 + level
    std::vector<std::uint16_t> vector;    // Cr × 256 + Cb
    bool has(ScopeMode mode) const;
};

// The blocks of an engine answer; none, with the reason, for anything but a well-formed answer
// (1 to 4 blocks of known kinds in order, 256 columns, the kind's rows and count width, nothing
// missing and nothing left over).
struct ScopeDecode {
    std::optional<ScopeBlocks> blocks;
    std::string problem;
};
ScopeDecode decodeScopeBlocks(std::span<const std::uint8_t> bytes);

// The same blocks counted from a shown picture (Cairo's premultiplied ARGB32), by the engine's
// 8-bit rules. None for a picture without pixels or whose size and stride reach past its bytes.
// A large picture is counted in `parts` of adjacent columns side by side (0: by its size and the
// processors), each on a thread of its own; the counts do not depend on how many.
std::optional<ScopeBlocks> measurePicture(const service::engine::PreviewPicture& picture, std::uint32_t kinds,
                                          std::size_t parts = 0);

// A grid drawn as an image: premultiplied ARGB32, `width` × 256, rows top to bottom.
struct GridImage {
    int width = 256;
    int height = 256;
    std::vector<std::uint32_t> pixels;
};
// The waveform (256 columns) or the parade (768 columns: red, green, blue side by side), level 255
// on the top row; the vectorscope with Cb to the right and Cr upwards. A cell of n pixels adds
// colour × min(1, n × opacity), as n additive dots would. Empty for a grid not measured.
GridImage waveformImage(const ScopeBlocks& blocks, std::uint32_t argb, double opacity);
GridImage paradeImage(const ScopeBlocks& blocks, const std::array<std::uint32_t, 3>& argb, double opacity);
GridImage vectorImage(const ScopeBlocks& blocks, std::uint32_t argb, double opacity);

// Each channel's heights 0..1 over its 256 bins: the count over the largest of bins 1..254 (at
// least 1), clamped, so clipped blacks and whites reach the top without flattening the rest.
std::array<std::array<double, 256>, 4> histogramHeights(const ScopeHistogram& histogram);

// The panel's geometry: a 248 px column with a header, the mode bar and the scope area.
struct ScopesRect {
    double x = 0, y = 0, w = 0, h = 0;
    bool contains(double px, double py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};
struct ScopesLayout {
    static constexpr double kWidth = 248, kBorder = 1, kHeader = 26, kBarMargin = 6, kBarGap = 4, kTabHeight = 19,
                            kAreaMargin = 6, kClose = 14;
    ScopesRect close;
    std::array<ScopesRect, 4> tabs;
    ScopesRect area;
    double height = 0;
};
// 4 : 3 scope area, 1 : 1 for the vectorscope. Where the panel may be at most `maxHeight` high
// (the picture it floats over is lower), the area shrinks to fit, keeping its ratio, centred.
ScopesLayout scopesLayout(ScopeMode mode, double maxHeight = std::numeric_limits<double>::infinity());
// The tab under a point, if any.
std::optional<ScopeMode> scopeTabAt(const ScopesLayout& layout, double x, double y);

// One measurement the panel keeps, with the mode it was asked for.
struct ScopeData {
    ScopeMode mode = ScopeMode::histogram;
    std::shared_ptr<const ScopeBlocks> blocks;
};

// When to measure: on a tick with a new picture and nothing running, and on a mode change from the
// kept picture at once. An answer for a mode no longer shown is dropped.
class ScopesPoll {
public:
    struct Request {
        ScopeMode mode = ScopeMode::histogram;
        service::engine::Picture picture;
        bool fromTick = false;
    };
    std::optional<Request> tick(const service::engine::Picture& current);
    std::optional<Request> setMode(ScopeMode mode);
    // `blocks` none: the answer was refused or misshapen; the spinner stays.
    void answered(const Request& request, std::optional<ScopeBlocks> blocks);

    ScopeMode mode() const { return mode_; }
    bool busy() const { return busy_; }
    bool showsSpinner() const { return !data_ || data_->mode != mode_; }
    const std::optional<ScopeData>& data() const { return data_; }

private:
    ScopeMode mode_ = ScopeMode::histogram;
    bool busy_ = false;
    service::engine::Picture last_;
    std::optional<ScopeData> data_;
};

inline constexpr std::chrono::milliseconds kScopesPoll{150};

// What the monitor shows now.
struct ScopesView {
    service::engine::Picture picture;
    bool programme = true;      // the sequence, not a file
    std::int64_t position = 0;  // the playhead, for a picture that does not know its frame
};

struct ScopesPorts {
    std::function<ScopesView()> view;
    // The engine's blocks of the programme at a frame; empty without an engine.
    std::function<pyrane::core::Task<std::vector<std::uint8_t>>(std::int64_t frame, std::uint32_t kinds)> programme;
    // Runs work away from the UI thread (a detached thread when unset).
    std::function<void(std::function<void()>)> offThread;
    std::function<void()> redraw;
};

// The panel's life on screen: polls at once and every 150 ms, asks the engine for the programme's
// frame or counts a file's picture on a worker, and keeps what answers for the current mode.
// Answers that arrive after it is gone are dropped.
class ScopesDriver {
public:
    ScopesDriver(ScopesPorts ports, pyrane::core::EventLoop& timers);
    ~ScopesDriver();
    ScopesDriver(const ScopesDriver&) = delete;
    ScopesDriver& operator=(const ScopesDriver&) = delete;

    void setMode(ScopeMode mode);
    const ScopesPoll& poll() const { return poll_; }
    std::uint64_t requests() const { return requests_; }

private:
    void tick();
    void schedule();
    void run(const ScopesPoll::Request& request, const ScopesView& view);
    void finish(const ScopesPoll::Request& request, std::optional<ScopeBlocks> blocks);

    ScopesPorts ports_;
    pyrane::core::EventLoop& timers_;
    ScopesPoll poll_;
    pyrane::core::TimerHandle timer_;
    std::uint64_t requests_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace talvo::ui::editor
