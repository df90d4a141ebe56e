// The Media page's monitor logic without a display: the target item and the open and clear steps
// as the bin and the source clip change.
#include <gtest/gtest.h>

#include "bloc/editor/assets_cubit.hpp"
#include "pyrane/core/event_loop.hpp"
#include "ui/widget/editor/pages/media_page_model.hpp"

namespace talvo::testing {
namespace {

using namespace ui::editor;
using bloc::editor::MediaItem;

// The members are built in this order and destroyed in reverse, so the loop outlives the cubit
// that is given it. The sync keeps its state between steps, which is why a test uses one for its
// whole sequence.
struct MediaPageSync : ::testing::Test {
    pyrane::core::VirtualEventLoop loop;
    pyrane::core::ScopedLoop scoped{loop};
    bloc::editor::AssetsCubit assets{{}, loop};
    MediaMonitorSync sync;
    ~MediaPageSync() override { assets.close(); }

    // Leaves the path unset, which makes this an item the monitor cannot open.
    static MediaItem title(std::string id) {
        MediaItem m;
        m.id = std::move(id);
        m.name = "Title";
        m.isVideo = false;
        return m;
    }
    static MediaItem media(std::string id, std::string name) {
        MediaItem m;
        m.id = std::move(id);
        m.name = std::move(name);
        // Uses the member because the parameter has already been moved from.
        m.path = "/m/" + m.name;
        return m;
    }
    // The step after a change, as the page takes it: only changes it follows run a sync.
    MonitorStep step() { return sync.followsChange(assets.state()) ? sync.sync(assets.state()) : MonitorStep{}; }
};

// The steps share one cubit and one sync, so each expectation rests on those before it and the
// order matters. Filtering for "Title" leaves only the item without a path; clearing the filter
// opens b again because it is still selected.
TEST_F(MediaPageSync, TheMonitorFollowsTheBinsSelectionFiltersAndTheSourceBar) {
    assets.restore({title("t"), media("a", "a.mp4"), media("b", "b.mp4")}, {});
    struct Step {
        const char* what;
        std::function<void()> change;
        MonitorStep::Kind kind;
        std::optional<std::string> path;
    } steps[] = {
        {"first frame, nothing selected: the first visible item with a path", [] {}, MonitorStep::open, "/m/a.mp4"},
        {"a title selected: still the first item with a path", [&] { assets.select("t"); }, MonitorStep::none, {}},
        {"another item selected", [&] { assets.select("b"); }, MonitorStep::open, "/m/b.mp4"},
        {"a filter that leaves no path clears the monitor", [&] { assets.setQuery("Title"); }, MonitorStep::clear, {}},
        {"the filter cleared", [&] { assets.clearFilters(); }, MonitorStep::open, "/m/b.mp4"},
        {"the source closed elsewhere, then a change of the items",
         [&] {
             // Without this call b would still count as open, and a mere rating change would give
             // no step.
             sync.sourceClosed();
             assets.setItemRating("b", 3);
         },
         MonitorStep::open, "/m/b.mp4"},
        {"an unrelated change", [&] { assets.setTab(bloc::editor::AssetTab::notes); }, MonitorStep::none, {}},
    };
    for (auto& s : steps) {
        SCOPED_TRACE(s.what);
        s.change();
        const MonitorStep got = step();
        EXPECT_EQ(got.kind, s.kind);
        EXPECT_EQ(got.item ? got.item->path : std::nullopt, s.path);
    }
}

TEST(MediaPageLayout, CompactMonitorHeight) {
    // 270 of 600 and 450 of 1000 are 45 percent. By that share 200 would give 90 and 150 would
    // give 67.5, but short pages get more: 120 and 90, which is 60 percent of each.
    const struct {
        double page, monitor;
    } cases[] = {{600, 270}, {200, 120}, {150, 90}, {1000, 450}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(compactMonitorHeight(c.page), c.monitor) << c.page;
}

}  // namespace
}  // namespace talvo::testing
