// Media places: which folders become roots, under which names, and which paths give nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "pyrane/core/event_loop.hpp"
#include "service/engine/engine.hpp"
#include "service/engine/media_places.hpp"

namespace eng = talvo::service::engine;
using Located = std::optional<std::pair<std::string, std::string>>;

namespace {

struct Host {
    std::vector<std::pair<std::string, std::string>> declared;
    std::string refuse;  // a folder the host refuses
    eng::MediaPlaces places{[this](const std::string& name, const std::string& folder) {
        if (folder == refuse) return false;
        declared.emplace_back(name, folder);
        return true;
    }};
};

}  // namespace

TEST(MediaPlaces, PathsAndTheRootsTheyGet) {
    Host h;
    struct Case {
        std::string_view path;
        Located want;
    };
    const Case cases[] = {
        {"/a/b/x.webm", Located{{"x.webm", "m0"}}},
        {"/a//b/x.webm", Located{{"x.webm", "m0"}}},
        {"/a/./b/y.webm", Located{{"y.webm", "m0"}}},
        {"/a/b/", Located{{"", "m0"}}},
        {"/c/z.mkv", Located{{"z.mkv", "m1"}}},
        {"x.webm", std::nullopt},
        {"/x.webm", std::nullopt},
        {"/a/../b/x.webm", std::nullopt},
        {"a/b/x.webm", std::nullopt},
        {"/a/b/..", std::nullopt},
        {std::string_view("/a/b\0c/x.webm", 13), std::nullopt},
        {std::string_view("/a/b/x\0.webm", 12), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path));
        EXPECT_EQ(h.places.locate(c.path), c.want);
    }
    // Each folder declared once, under its normal text.
    EXPECT_EQ(h.declared, (std::vector<std::pair<std::string, std::string>>{{"m0", "/a/b"}, {"m1", "/c"}}));
}

TEST(MediaPlaces, AFullTableAndARefusedFolderGiveNothing) {
    Host h;
    h.refuse = "/refused";
    const auto snapshot = h.places.snapshot();
    EXPECT_EQ(h.places.locate("/refused/x.webm"), std::nullopt);
    for (int i = 0; i < 32; ++i) {
        const auto at = h.places.locate("/f" + std::to_string(i) + "/x.webm");
        ASSERT_TRUE(at.has_value());
        EXPECT_EQ(at->second, "m" + std::to_string(i));  // the refused folder took no name
    }
    EXPECT_EQ(h.places.locate("/f32/x.webm"), std::nullopt);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(h.places.placeFor("/f" + std::to_string(i)), "m" + std::to_string(i));
    EXPECT_EQ(h.declared.size(), 32u);
    EXPECT_TRUE(snapshot.empty());
    EXPECT_EQ(h.places.snapshot().size(), 32u);
}

TEST(EngineFacade, ReadsTheCatalogueLocatesAndWarmsUp) {
    eng::BindingSlot slot(std::filesystem::path(TALVO_BINARY_DIR) / "bin" / "lib");
    eng::Engine engine(slot.instance());
    EXPECT_FALSE(engine.catalogue().effects.empty());
    EXPECT_TRUE(engine.capabilities().encoders.empty());
    const auto at = engine.locate("/tmp/facade_places/x.webm");
    ASSERT_TRUE(at.has_value());
    EXPECT_EQ(at->second, "m0");
    EXPECT_EQ(engine.places().size(), 1u);
    EXPECT_EQ(engine.newId().substr(0, 4), "seq_");
}
