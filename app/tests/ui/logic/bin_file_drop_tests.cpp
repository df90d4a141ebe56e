// Desktop drops on the media bin: which URIs become items, the skipped count and the bin's
// selection afterwards, on the real asset holder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bloc/editor/assets_cubit.hpp"
#include "pyrane/core/event_loop.hpp"
#include "ui/widget/editor/bin/bin_file_drop_model.hpp"

namespace talvo::testing {
namespace {

using namespace ui::editor;

TEST(BinFileDrop, NamesAndUris) {
    struct Case {
        const char* uri;
        const char* path;  // nullptr: rejected
    };
    const Case cases[] = {
        {"file:///home/u/take%20one.MP4", "/home/u/take one.MP4"},
        {"file:///home/u/Photo.Jpeg", "/home/u/Photo.Jpeg"},
        {"file:///home/u/clip.m2ts", "/home/u/clip.m2ts"},
        {"file:///home/u/song.mp3", nullptr},
        {"file:///home/u/README", nullptr},
        {"file:///home/u/my.folder/file", nullptr},  // the dot is the folder's
        {"file:///home/u/name.", nullptr},
        {"file:///home/u/x.mp4", "/home/u/x.mp4"},  // a folder, taken by its name
        // Names that are not UTF-8 stay the file system's bytes.
        {"file:///home/u/caf%E9.mov", "/home/u/caf\xe9.mov"},
        {"file://localhost/srv/a.webm", "/srv/a.webm"},
        {"file://elsewhere.example/srv/a.webm", nullptr},
        {"https://example.com/a.mp4", nullptr},
        {"smb://nas/share/a.mp4", nullptr},
        {"/home/u/plain.mp4", nullptr},  // not a URI
        {"file:///home/u/%zz.mp4", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        const FileDropPlan plan = planFileDrop({c.uri});
        if (c.path) {
            ASSERT_EQ(plan.paths.size(), 1u);
            EXPECT_EQ(plan.paths[0], c.path);
            EXPECT_EQ(plan.rejected, 0);
        } else {
            EXPECT_TRUE(plan.paths.empty());
            EXPECT_EQ(plan.rejected, 1);
        }
    }
}

TEST(BinFileDrop, UriListsKeepTheirOrderWithoutComments) {
    EXPECT_EQ(urisOfList("# from the file manager\r\nfile:///b.png\r\nfile:///a.mp4\r\n"),
              (std::vector<std::string>{"file:///b.png", "file:///a.mp4"}));
    EXPECT_EQ(urisOfList("file:///a.mp4\nfile:///c.txt"), (std::vector<std::string>{"file:///a.mp4", "file:///c.txt"}));
    EXPECT_TRUE(urisOfList("").empty());
    const FileDropPlan plan = planFileDrop(urisOfList("file:///b.png\r\nfile:///c.txt\r\nfile:///a.mp4\r\n"));
    EXPECT_EQ(plan.paths, (std::vector<std::string>{"/b.png", "/a.mp4"}));
    EXPECT_EQ(plan.rejected, 1);
}

struct BinDrop : ::testing::Test {
    pyrane::core::VirtualEventLoop loop;
    pyrane::core::ScopedLoop scoped{loop};
    bloc::editor::AssetsCubit assets{{}, loop};
    ~BinDrop() override { assets.close(); }

    std::optional<std::string> drop(const std::vector<std::string>& uris) {
        auto message = dropOnBin(assets, planFileDrop(uris));
        loop.runUntilIdle();
        return message;
    }
    std::string selectedPath() const {
        for (const auto& item : *assets.state().items)
            if (item.id == assets.state().selectedId) return item.path.value_or("");
        return "";
    }
};

TEST_F(BinDrop, AddsMediaReportsTheRestOnceAndSelectsTheLastHandled) {
    EXPECT_EQ(drop({"file:///m/A.MP4", "file:///m/b.Jpeg", "file:///m/c.mp3"}), "bin_drop_rejected(1)");
    ASSERT_EQ(assets.state().items->size(), 2u);
    EXPECT_EQ((*assets.state().items)[0].name, "A.MP4");
    EXPECT_EQ(selectedPath(), "/m/b.Jpeg");
    // A file already in the bin adds nothing but takes the selection; all accepted: no message.
    EXPECT_EQ(drop({"file:///m/A.MP4"}), std::nullopt);
    EXPECT_EQ(assets.state().items->size(), 2u);
    EXPECT_EQ(selectedPath(), "/m/A.MP4");
    // Nothing droppable at all leaves the bin as it was.
    EXPECT_EQ(drop({"file:///m/notes", "https://x/y.mp4"}), "bin_drop_rejected(2)");
    EXPECT_EQ(assets.state().items->size(), 2u);
    EXPECT_EQ(selectedPath(), "/m/A.MP4");
}

}  // namespace
}  // namespace talvo::testing
