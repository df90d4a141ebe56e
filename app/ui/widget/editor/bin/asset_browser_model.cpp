/*
 * Lays out the media bin's tiles, runs its actions and limits how many thumbnails are made at
 * once, all without drawing. The grid is computed once, in the layout's constructor, and later
 * lookups search that stored, row-ordered list. The actions are coroutines over the editor's
 * holders, and adding a file leads into the same path as opening an item. After each wait the
 * caller's watch is tested before the context is used again.
 */
#include "ui/widget/editor/bin/asset_browser_model.hpp"

#include <glib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <filesystem>
#include <memory>

#include "bloc/editor/source_cubit.hpp"
#include "bloc/editor/timeline/media_placement.hpp"
#include "bloc/editor/timeline_cubit.hpp"
#include "pyrane/platform/localization.hpp"
#include "ui/support/editor_context.hpp"
#include "ui/support/editor_holders_model.hpp"
#include "ui/support/file_picker.hpp"
#include "ui/widget/editor/bin/bin_drag_model.hpp"

namespace talvo::ui::editor {

using pyrane::core::Task;
using pyrane::platform::tr;

std::uint32_t tagColour(std::int32_t tag) {
    static constexpr std::array<std::uint32_t, 8> palette{0xFFE53935, 0xFFFB8C00, 0xFFFDD835, 0xFF43A047,
                                                          0xFF00ACC1, 0xFF1E88E5, 0xFF8E24AA, 0xFF6D4C41};
    // In C++ a negative tag leaves a negative remainder, hence the second step: -1 gives 7, the
    // last colour, and 9 gives 1.
    return palette[static_cast<std::size_t>(((tag % 8) + 8) % 8)];
}

int thumbDecodeWidth(double scale) {
    if (!std::isfinite(scale) || scale <= 0) scale = 1;
    // A scale of 1.5 gives 144 px; the cap holds the width to 1536, and a tiny scale still gives
    // 1.
    return std::max(1, static_cast<int>(std::lround(std::min(scale, 16.0) * kTileWidth)));
}

BinGridLayout::BinGridLayout(double width, std::size_t items, bool addTitle) {
    const std::size_t count = items + 1 + (addTitle ? 1 : 0);
    tiles_.reserve(count);
    const double right = std::max(width - kBinMargin, kBinMargin + kTileWidth);
    double x = kBinMargin, y = kBinMargin;
    for (std::size_t i = 0; i < count; ++i) {
        BinTile tile;
        tile.kind = i < items ? BinTileKind::item : (i == items ? BinTileKind::addMedia : BinTileKind::addTitle);
        tile.index = i < items ? i : 0;
        const double w = tile.kind == BinTileKind::item ? kTileWidth : kAddTileWidth;
        const double h = tile.kind == BinTileKind::item ? kTileHeight : kAddTileHeight;
        // Only a tile that is not first in its row wraps, so no row stays empty. At width 320 the
        // right edge is 314: items start at x 6, 108 and 210, and a tile due at 312 goes to x 6, y
        // 81.
        if (x > kBinMargin && x + w > right) x = kBinMargin, y += kTileHeight + kBinGap;
        tile.rect = {x, y, w, h};
        tiles_.push_back(tile);
        x += w + kBinGap;
    }
    // y is the top of the last row. An empty bin with one row has its bottom at 75, the hint from
    // 81 to 97 and a height of 103.
    double bottom = y + kTileHeight;
    if (items == 0) {
        hint_ = BinRect{kBinMargin, bottom + kBinGap, std::max(width - 2 * kBinMargin, 0.0), kHintHeight};
        bottom = hint_->bottom();
    }
    height_ = bottom + kBinMargin;
}

// Both ends come from binary searches. The first compares the full row height, since the shorter
// add tiles would otherwise break the order it needs. A band inside the gap between rows gives an
// empty range.
std::pair<std::size_t, std::size_t> BinGridLayout::visible(double top, double bottom) const {
    // Rows are equally tall, so the tiles are ordered by their row's top.
    auto first = std::partition_point(tiles_.begin(), tiles_.end(),
                                      [&](const BinTile& t) { return t.rect.y + kTileHeight <= top; });
    auto last = std::partition_point(first, tiles_.end(), [&](const BinTile& t) { return t.rect.y < bottom; });
    return {static_cast<std::size_t>(first - tiles_.begin()), static_cast<std::size_t>(last - tiles_.begin())};
}

const BinTile* BinGridLayout::at(double x, double y) const {
    // A band one pixel high meets at most one row. The pointer returned refers into tiles_, so it
    // must not outlive the layout.
    auto [from, to] = visible(y, y + 1);
    for (std::size_t i = from; i < to; ++i)
        if (tiles_[i].rect.contains(x, y)) return &tiles_[i];
    return nullptr;
}

// The item and the watch are taken by value so that they last across the waits; the context is a
// reference and must not be touched once the watch has ended.
Task<> openItem(support::EditorContext& context, bloc::editor::MediaItem item, bool preview,
                support::LifeToken::Watch view) {
    context.holders.assets().select(item.id);
    if (!item.path) co_return;
    const std::string path = *item.path;
    auto asked = probeMedia(context.holders.timeline(), path);
    const auto probe = co_await asked;
    // A probe without a placed length gets the default length too, but keeps its own sound and
    // picture flags; with no probe the item counts as silent video.
    const double duration = probe && probe->placedLength() > 0 ? probe->placedLength() : BinDrag::kUnknownDuration;
    const bool hasAudio = probe ? probe->hasAudio : false;
    const bool hasVideo = probe ? probe->hasVideo : true;
    if (!view) co_return;
    if (probe && probe->duration > 0)
        context.holders.assets().setItemMedia(item.id, probe->still ? std::nullopt : std::optional(probe->duration),
                                              hasVideo);
    context.holders.source().setSource(path, item.name, duration, hasAudio, preview);
    if (preview) co_return;
    auto& timeline = context.holders.timeline();
    auto adding = hasVideo ? timeline.addMediaClip(item.name, path, hasAudio, duration)
                           : bloc::editor::timeline::addSoundClip(timeline, item.name, path, duration);
    // The view may end while the clip is being added, so the watch is tested again before the
    // timeline is read.
    co_await adding;
    // A file the project refused does not stay in the bin as if it were good; its notice says why.
    if (view && bloc::editor::timeline::refusedMedia(timeline, path)) context.holders.assets().removeItem(item.id);
}

Task<> addMedia(support::EditorContext& context, bool preview, support::LifeToken::Watch view) {
    support::OpenFileRequest request;
    request.title = tr("add_media");
    request.filter.media = true;
    auto picking = context.files.openFile(std::move(request));
    const std::optional<std::string> path = co_await picking;
    if (!path || path->empty() || !view) co_return;
    // A name the chooser offers for what is not there, or is no file (a name it could not
    // encode), never becomes a bin item; the user hears why.
    const auto& items = *context.holders.assets().state().items;
    const bool inBin = std::any_of(items.begin(), items.end(), [&](const auto& i) { return i.path == *path; });
    bool file = inBin;
    if (!inBin) {
        // Asked on a worker: a slow mount must not stall the window.
        auto looking = pyrane::core::runInBackground([p = *path] {
            // With an error_code the check does not throw: a path that cannot be read answers
            // false and is reported like any non-file.
            std::error_code ec;
            return std::filesystem::is_regular_file(p, ec);
        });
        file = co_await looking;
        if (!view) co_return;
    }
    if (!file) {
        context.holders.timeline().notices().report({.kind = bloc::editor::timeline::NoticeKind::skipped,
                                                     .what = "picked media that is no file: " + *path,
                                                     .path = *path});
        co_return;
    }
    bloc::editor::MediaItem item = context.holders.assets().addMedia(*path);
    if (preview || !view) co_return;
    auto opening = openItem(context, std::move(item), false, view);
    co_await opening;
}

bloc::editor::timeline::TitleSpec defaultTitle() {
    bloc::editor::timeline::TitleSpec spec;
    spec.text = tr("title_default_text");
    return spec;
}

Task<> addTitle(support::EditorContext& context, support::LifeToken::Watch view) {
    if (!context.hooks.editTitle) co_return;
    auto editing = context.hooks.editTitle(context, defaultTitle());
    const auto title = co_await editing;
    if (title && view) context.holders.timeline().addTitleClip(*title);
}

namespace {

using Answer = std::optional<std::string>;

// Shared state of one bounded thumbnailer. With limit 3 and five requests, two wait, and the first
// job to end starts the fourth. Nothing is locked, so requests and completions belong on one
// thread.
struct ThumbnailJobs : std::enable_shared_from_this<ThumbnailJobs> {
    bloc::editor::Thumbnailer inner;
    std::size_t limit = 3;
    std::size_t running = 0;
    std::deque<std::pair<std::string, pyrane::core::Completer<Answer>>> waiting;

    void pump() {
        while (running < limit && !waiting.empty()) {
            auto [path, done] = std::move(waiting.front());
            waiting.pop_front();
            ++running;
            Task<Answer> job;
            try {
                job = inner(std::move(path));
            } catch (...) {
                // A throw from inner becomes an answer of none, so the request is still answered
                // and its slot freed below.
                job = Task<Answer>::fromValue(std::nullopt);
            }
            job.onComplete([self = shared_from_this(), job, done] {
                Answer answer;
                if (job.failed())
                    (void)job.error();
                else
                    answer = job.result();
                // The slot is freed before the answer goes out, so a request made in response to
                // it already counts the slot as free.
                --self->running;
                done.complete(std::move(answer));
                self->pump();
            });
        }
    }
};

}  // namespace

bloc::editor::Thumbnailer boundedThumbnailer(bloc::editor::Thumbnailer inner, std::size_t limit) {
    auto jobs = std::make_shared<ThumbnailJobs>();
    jobs->inner = std::move(inner);
    // With a limit of 0 no job would ever start.
    jobs->limit = std::max<std::size_t>(limit, 1);
    return [jobs](std::string path) {
        pyrane::core::Completer<Answer> done;
        auto answer = done.task();
        jobs->waiting.emplace_back(std::move(path), std::move(done));
        jobs->pump();
        return answer;
    };
}

}  // namespace talvo::ui::editor
