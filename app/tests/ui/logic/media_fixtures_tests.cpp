/*
 * Has media files made in a temporary folder and reads them back with ffprobe, so length, streams
 * and frame size are judged from the files themselves. ffprobe must be on the search path: if it
 * cannot be started, the probe answers an empty string and the checks on it fail.
 */
#include <gtest/gtest.h>
#include <glib.h>

#include <cstdlib>
#include <string>

#include "tests/ui/support/media_fixtures.hpp"

namespace t = talvo::ui::testing;

namespace {
std::string probe(const std::filesystem::path& file, const char* entries) {
    // The prefix keeps ffprobe from taking a colon in the path as the end of a protocol name.
    std::string path = "file:" + file.string();
    const char* argv[] = {"ffprobe", "-v", "error", "-show_entries", entries, "-of", "default=nw=1:nk=1",
                          path.c_str(), nullptr};
    gchar* out = nullptr;
    gint status = 0;
    if (!g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out,
                      nullptr, &status, nullptr))
        return {};
    std::string text = out ? out : "";
    g_free(out);
    return text;
}
}  // namespace

TEST(MediaFixturesTest, ClipsHaveTheirLengthAndSoundAsAsked) {
    t::TempDir dir;
    auto withSound = t::makeMediaFixture(dir.path(), "tone.mp4", {.seconds = 1.5});
    EXPECT_NEAR(std::atof(probe(withSound, "format=duration").c_str()), 1.5, 0.1);
    EXPECT_NE(probe(withSound, "stream=codec_type").find("audio"), std::string::npos);
    auto silent = t::makeMediaFixture(dir.path(), "silent.mkv", {.seconds = 1, .sound = false, .width = 160, .height = 90});
    // One bare value is printed per stream, so an exact match also rules out a second stream.
    EXPECT_EQ(probe(silent, "stream=codec_type"), "video\n");
    EXPECT_EQ(probe(silent, "stream=width,height"), "160\n90\n");
    auto still = t::makeMediaFixture(dir.path(), "still.png");
    EXPECT_TRUE(std::filesystem::exists(still));
    EXPECT_THROW(t::makeMediaFixture(dir.path() / "missing-folder", "x.mp4"), std::runtime_error);
}
