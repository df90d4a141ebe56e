#pragma once
// The editor's typed view of the one preferences store: each editor preference has a fixed key, a
// type and a default, and everything keeps working, with defaults only, without a store.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pyrane::platform {
class PreferencesStore;
}

namespace talvo::platform {

enum class PreviewQuality { automatic, full, balanced, performance };

// "auto", "full", "balanced" or "performance".
std::string_view previewQualityName(PreviewQuality quality);
// The quality of exactly that name; `automatic` for none or any other text.
PreviewQuality previewQualityFromName(const std::optional<std::string>& name);
// The longest side previews are opened with. `thirdFlag` is accepted for callers that pass one and
// changes nothing.
int resolvePreviewMaxSide(PreviewQuality quality, unsigned processors, bool thirdFlag = false);

namespace prefkeys {
inline constexpr const char* kHardwareEncoding = "export.hardware";
inline constexpr const char* kPublishRender = "export.publish";
inline constexpr const char* kPreviewQuality = "preview.quality";
inline constexpr const char* kMediaFavorites = "media.favorites";
inline constexpr const char* kProjectSeed = "project.seed";
inline constexpr const char* kTimelineHeight = "layout.timelineHeight";
inline constexpr const char* kTranscriptTimelineHeight = "layout.transcriptTimelineHeight";
inline constexpr const char* kBinHeight = "layout.binHeight";
inline constexpr const char* kBinWidth = "layout.binWidth";
inline constexpr const char* kAiWidth = "layout.aiWidth";
inline constexpr const char* kTimelineZoom = "timeline.pixelsPerSecond";
inline constexpr const char* kTrackHeight = "timeline.trackHeight";
}  // namespace prefkeys

// The five pane sizes, written together.
struct LayoutSizes {
    double timelineHeight = 0;
    double transcriptTimelineHeight = 0;
    double binHeight = 0;
    double binWidth = 0;
    double aiWidth = 0;
};

class AppPreferences {
public:
    // Without a store every getter gives its default and every setter does nothing.
    explicit AppPreferences(std::shared_ptr<pyrane::platform::PreferencesStore> store = nullptr);

    // Makes an instance over the store the framework registered the process-wide one. It never
    // opens a second store on the same file: two would each rewrite the file and drop the other's keys.
    static std::shared_ptr<AppPreferences> init(std::shared_ptr<pyrane::platform::PreferencesStore> store);
    // The process-wide instance; one without a store when `init` has not run.
    static std::shared_ptr<AppPreferences> instance();

    bool hasStore() const { return static_cast<bool>(store_); }

    bool hardwareEncoding() const;
    void setHardwareEncoding(bool value);
    std::optional<bool> publishRender() const;
    std::optional<std::string> previewQuality() const;
    void setPreviewQuality(PreviewQuality quality);
    std::vector<std::string> mediaFavorites() const;
    void setMediaFavorites(std::vector<std::string> paths);
    std::optional<std::int64_t> projectSeed() const;
    void setProjectSeed(std::int64_t seed);

    std::optional<double> timelineHeight() const;
    std::optional<double> transcriptTimelineHeight() const;
    std::optional<double> binHeight() const;
    std::optional<double> binWidth() const;
    std::optional<double> aiWidth() const;
    // All five sizes in one write of the store.
    void setLayoutSizes(const LayoutSizes& sizes);

    // The timeline holder reads these at construction and writes them debounced.
    std::optional<double> timelineZoom() const;
    void setTimelineZoom(double pixelsPerSecond);
    std::optional<double> trackHeight() const;
    void setTrackHeight(double pixels);

private:
    std::optional<double> real(const char* key) const;
    std::shared_ptr<pyrane::platform::PreferencesStore> store_;
};

}  // namespace talvo::platform
