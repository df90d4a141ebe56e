/*
 * Gives typed access to the stored settings through one shared AppPreferences object, and maps
 * preview qualities to names and to a longest side. The getters and setters allow for a null
 * store: setters then do nothing, and getters give none, an empty list or, for hardware encoding,
 * true. Numbers with a fraction are read through real, which filters out bad values, while the
 * setters hand them on unchecked. init installs an object over a given store, and instance creates
 * one when none is there yet.
 */
#include "service/platform/app_preferences.hpp"

#include <array>
#include <cmath>

#include "pyrane/platform/preferences.hpp"

namespace talvo::platform {

namespace {

// The position is the numeric value of the PreviewQuality enumerator, and both name functions cast
// on that basis. Reordering the enum without the same change here would give stored names another
// meaning.
constexpr std::array<std::string_view, 4> kQualityNames{"auto", "full", "balanced", "performance"};

std::shared_ptr<AppPreferences>& current() {
    static std::shared_ptr<AppPreferences> instance;
    return instance;
}

}  // namespace

std::string_view previewQualityName(PreviewQuality quality) { return kQualityNames[static_cast<std::size_t>(quality)]; }

// An absent or unknown name means automatic. The match is exact, so "Full" isn't "full" and falls
// back too.
PreviewQuality previewQualityFromName(const std::optional<std::string>& name) {
    if (!name) return PreviewQuality::automatic;
    for (std::size_t i = 0; i < kQualityNames.size(); ++i)
        if (kQualityNames[i] == *name) return static_cast<PreviewQuality>(i);
    return PreviewQuality::automatic;
}

int resolvePreviewMaxSide(PreviewQuality quality, unsigned processors, bool) {
    switch (quality) {
        case PreviewQuality::full: return 1280;
        case PreviewQuality::balanced: return 854;
        case PreviewQuality::performance: return 640;
        case PreviewQuality::automatic: break;
    }
    // The fixed qualities have returned by now. 6 processors give 854, and a count of 0 ends at
    // 640.
    if (processors >= 8) return 1280;
    if (processors >= 4) return 854;
    return 640;
}

AppPreferences::AppPreferences(std::shared_ptr<pyrane::platform::PreferencesStore> store) : store_(std::move(store)) {}

std::shared_ptr<AppPreferences> AppPreferences::init(std::shared_ptr<pyrane::platform::PreferencesStore> store) {
    // Replaces the shared object, while callers that already hold the old one keep it, so init
    // belongs before the first call of instance.
    current() = std::make_shared<AppPreferences>(std::move(store));
    return current();
}

std::shared_ptr<AppPreferences> AppPreferences::instance() {
    if (!current()) current() = std::make_shared<AppPreferences>();
    return current();
}

std::optional<double> AppPreferences::real(const char* key) const {
    if (!store_) return std::nullopt;
    auto v = store_->getDouble(key);
    // A stored value that is not finite counts as none.
    if (v && !std::isfinite(*v)) return std::nullopt;
    return v;
}

bool AppPreferences::hardwareEncoding() const {
    if (!store_) return true;
    // On unless false was stored.
    return store_->getBool(prefkeys::kHardwareEncoding).value_or(true);
}
void AppPreferences::setHardwareEncoding(bool value) {
    if (store_) store_->setBool(prefkeys::kHardwareEncoding, value);
}
std::optional<bool> AppPreferences::publishRender() const {
    // None stays distinct from a stored false, so the caller picks the default.
    return store_ ? store_->getBool(prefkeys::kPublishRender) : std::nullopt;
}
std::optional<std::string> AppPreferences::previewQuality() const {
    // The raw stored name, which may be unknown; previewQualityFromName turns it into a quality.
    return store_ ? store_->getString(prefkeys::kPreviewQuality) : std::nullopt;
}
void AppPreferences::setPreviewQuality(PreviewQuality quality) {
    if (store_) store_->setString(prefkeys::kPreviewQuality, std::string(previewQualityName(quality)));
}
std::vector<std::string> AppPreferences::mediaFavorites() const {
    if (!store_) return {};
    // An unset list and an empty one look the same to the caller.
    return store_->getStringList(prefkeys::kMediaFavorites).value_or(std::vector<std::string>{});
}
void AppPreferences::setMediaFavorites(std::vector<std::string> paths) {
    if (store_) store_->setStringList(prefkeys::kMediaFavorites, std::move(paths));
}
std::optional<std::int64_t> AppPreferences::projectSeed() const {
    return store_ ? store_->getInt(prefkeys::kProjectSeed) : std::nullopt;
}
void AppPreferences::setProjectSeed(std::int64_t seed) {
    if (store_) store_->setInt(prefkeys::kProjectSeed, seed);
}

std::optional<double> AppPreferences::timelineHeight() const { return real(prefkeys::kTimelineHeight); }
std::optional<double> AppPreferences::transcriptTimelineHeight() const {
    return real(prefkeys::kTranscriptTimelineHeight);
}
std::optional<double> AppPreferences::binHeight() const { return real(prefkeys::kBinHeight); }
std::optional<double> AppPreferences::binWidth() const { return real(prefkeys::kBinWidth); }
std::optional<double> AppPreferences::aiWidth() const { return real(prefkeys::kAiWidth); }

void AppPreferences::setLayoutSizes(const LayoutSizes& s) {
    if (!store_) return;
    // The five sizes go to the store in one call instead of five separate writes.
    store_->setAll({{prefkeys::kTimelineHeight, s.timelineHeight},
                    {prefkeys::kTranscriptTimelineHeight, s.transcriptTimelineHeight},
                    {prefkeys::kBinHeight, s.binHeight},
                    {prefkeys::kBinWidth, s.binWidth},
                    {prefkeys::kAiWidth, s.aiWidth}});
}

std::optional<double> AppPreferences::timelineZoom() const { return real(prefkeys::kTimelineZoom); }
void AppPreferences::setTimelineZoom(double pixelsPerSecond) {
    if (store_) store_->setDouble(prefkeys::kTimelineZoom, pixelsPerSecond);
}
std::optional<double> AppPreferences::trackHeight() const { return real(prefkeys::kTrackHeight); }
void AppPreferences::setTrackHeight(double pixels) {
    if (store_) store_->setDouble(prefkeys::kTrackHeight, pixels);
}

}  // namespace talvo::platform
