// The export dialog over the engine library: a preset's render of a generated clip, followed to
// its end, gives a file that ffprobe reads back with the preset's codecs, size and length.
#include <gtest/gtest.h>

#include <sstream>

#include <gdk/gdkkeysyms.h>

#include "../support/program_under_test.hpp"
#include "../support/shell_widget.hpp"
#include "bloc/editor/subtitles.hpp"
#include "bloc/editor/timeline_cubit.hpp"
#include "tests/ui/support/media_fixtures.hpp"
#include "ui/support/editor_holders_model.hpp"
#include "ui/widget/editor/dialogs/export/export_dialog.hpp"

namespace talvo::testing {
namespace {

using namespace std::chrono_literals;
namespace t = ui::testing;

class ExportOverEngine : public ShellWidgetTest {
protected:
    bool overEngine() const override { return true; }
    void configure(ui::view::EditorShellOptions& options) override { ui::editor::installExportHooks(options.hooks); }
    ui::support::EditorContext& context() { return shell->editorContext(); }
};

std::string probe(const fs::path& file, const std::string& entries) {
    return runCommand("ffprobe -v error -count_frames -show_entries " + entries + " -of default=nw=1 " +
                      shellQuoted(file.string()));
}

TEST_F(ExportOverEngine, TheWebPresetRendersVp9AndOpusThatFfprobeReads) {
    const fs::path clip = t::makeMediaFixture(root, "take.webm", {.seconds = 2});
    auto adding = context().holders.timeline().addMediaClip("take", clip.string(), true, 2);
    ASSERT_TRUE(t::pumpAlongsideEngine(*vl, [&] { return adding.done(); }, 60s));
    ASSERT_FALSE(context().holders.timeline().current().clips->empty());
    bloc::editor::SubtitleCue cue;
    cue.start = 0.2;
    cue.end = 1.5;
    cue.text = "Hello & <b>goodbye</b>";
    context().holders.subtitles().setCues({cue});

    auto dialog = context().hooks.showExportDialog(context());
    ASSERT_TRUE(t::pumpAlongsideEngine(*vl, [&] { return find("export-start") != nullptr; }, 60s));
    auto* preset = dynamic_cast<Gtk::ComboBoxText*>(find("export-preset"));
    ASSERT_NE(preset, nullptr);
    int web = -1;
    auto model = preset->get_model();
    int row = 0;
    for (auto it = model->children().begin(); it != model->children().end(); ++it, ++row) {
        Glib::ustring text;
        it->get_value(0, text);
        if (text == "Web (WebM)") web = row;
    }
    ASSERT_GE(web, 0);
    preset->set_active(web);
    t::pump();
    auto* output = dynamic_cast<Gtk::Entry*>(find("export-output"));
    ASSERT_NE(output, nullptr);
    const fs::path target = root / "out.webm";
    output->set_text(target.string());
    t::pump();
    ASSERT_TRUE(find("export-start")->get_sensitive());
    t::clickCentre(*find("export-start"));
    ASSERT_TRUE(t::pumpAlongsideEngine(*vl, [&] { return find("export-reveal") != nullptr || find("export-error") != nullptr; }, 300s));
    t::shoot(window.window(), "export_engine_done");
    ASSERT_EQ(find("export-error"), nullptr);
    ASSERT_TRUE(fs::exists(target));

    const std::string streams = probe(target, "stream=codec_name,width,height,nb_read_frames");
    EXPECT_NE(streams.find("codec_name=vp9"), std::string::npos) << streams;
    EXPECT_NE(streams.find("codec_name=opus"), std::string::npos) << streams;
    EXPECT_NE(streams.find("width=1280"), std::string::npos) << streams;
    EXPECT_NE(streams.find("height=720"), std::string::npos) << streams;
    // A fresh project runs at 30 frames a second: the 2-s clip of a 25-fps file exports whole at
    // the project's rate, 60 pictures at 30/1.
    EXPECT_EQ(probe(target, "stream=r_frame_rate,nb_read_frames -select_streams v:0"), "r_frame_rate=30/1\nnb_read_frames=60\n");
    const double duration = std::stod(runCommand("ffprobe -v error -show_entries format=duration -of csv=p=0 " +
                                                 shellQuoted(target.string())));
    EXPECT_NEAR(duration, 2.0, 0.04 + 0.03);  // a frame, and Opus's own padding at the end
    // The after-export step wrote the cues beside the file, in a form ffmpeg reads.
    const fs::path srt = root / "out.srt";
    ASSERT_TRUE(t::pumpAlongsideEngine(*vl, [&] { return fs::exists(srt); }, 20s));
    const std::string cues = runCommand("ffprobe -v error -count_packets -show_entries stream=codec_name,nb_read_packets -of default=nw=1 " +
                                        shellQuoted(srt.string()) + " 2>&1");
    EXPECT_EQ(cues, "codec_name=subrip\nnb_read_packets=1\n");
    t::clickCentre(*find("export-close"));
    ASSERT_TRUE(t::pumpAlongsideEngine(*vl, [&] { return dialog.done(); }, 20s));
}

// A typed output without an extension keeps the chosen format: the file takes its container's
// extension, and ffprobe reads the format's container and codecs.
TEST_F(ExportOverEngine, ATypedNameWithoutAnExtensionKeepsTheChosenFormat) {
    const fs::path clip = t::makeMediaFixture(root, "take.webm", {.seconds = 1});
    auto adding = context().holders.timeline().addMediaClip("take", clip.string(), true, 1);
    ASSERT_TRUE(t::pumpAlongsideEngine(*vl, [&] { return adding.done(); }, 60s));
    auto dialog = context().hooks.showExportDialog(context());
    ASSERT_TRUE(t::pumpAlongsideEngine(*vl, [&] { return find("export-start") != nullptr; }, 60s));
    // The format, once the encoder detection has settled the list.
    ASSERT_TRUE(t::pumpAlongsideEngine(*vl, [&] {
        auto* format = dynamic_cast<Gtk::ComboBoxText*>(find("export-format"));
        if (!format) return false;
        int i = 0;
        for (const auto& row : format->get_model()->children()) {
            Glib::ustring text;
            row.get_value(0, text);
            if (text == "MKV (VP9 / FLAC)") {
                format->set_active(i);
                return true;
            }
            ++i;
        }
        return false;
    }, 60s));
    auto* output = dynamic_cast<Gtk::Entry*>(find("export-output"));
    ASSERT_NE(output, nullptr);
    // Typed as a user would: the field emptied, then the name.
    t::clickCentre(*output);
    output->select_region(0, -1);
    t::key(window.window(), GDK_KEY_Delete);
    t::typeText(window.window(), (root / "q2").string());
    ASSERT_TRUE(t::pumpAlongsideEngine(*vl, [&] { return output->get_text() == (root / "q2").string(); }, 20s));
    t::clickCentre(*find("export-start"));
    ASSERT_TRUE(t::pumpAlongsideEngine(*vl, [&] { return find("export-reveal") != nullptr || find("export-error") != nullptr; }, 300s));
    ASSERT_EQ(find("export-error"), nullptr);
    const fs::path target = root / "q2.mkv";
    ASSERT_TRUE(fs::exists(target));
    EXPECT_FALSE(fs::exists(root / "q2"));
    // The plain value: the csv writer would quote a name holding a comma.
    EXPECT_EQ(runCommand("ffprobe -v error -show_entries format=format_name -of default=nw=1:nk=1 " + shellQuoted(target.string())),
              "matroska,webm\n");
    const std::string streams = probe(target, "stream=codec_name");
    EXPECT_NE(streams.find("codec_name=vp9"), std::string::npos) << streams;
    EXPECT_NE(streams.find("codec_name=flac"), std::string::npos) << streams;
    t::clickCentre(*find("export-close"));
    ASSERT_TRUE(t::pumpAlongsideEngine(*vl, [&] { return dialog.done(); }, 20s));
}

// A fresh profile's defaults: the opening format is one this machine can encode, so Start writes
// the default name in the videos folder and the file plays.
TEST_F(ExportOverEngine, TheDefaultsOfAFreshProfileWriteAFileThatPlays) {
    const fs::path clip = t::makeMediaFixture(root, "take.webm", {.seconds = 1});
    auto adding = context().holders.timeline().addMediaClip("take", clip.string(), true, 1);
    ASSERT_TRUE(t::pumpAlongsideEngine(*vl, [&] { return adding.done(); }, 60s));
    auto dialog = context().hooks.showExportDialog(context());
    ASSERT_TRUE(t::pumpAlongsideEngine(*vl, [&] { return find("export-start") != nullptr; }, 60s));
    auto* output = dynamic_cast<Gtk::Entry*>(find("export-output"));
    ASSERT_NE(output, nullptr);
    ASSERT_TRUE(t::pumpAlongsideEngine(*vl, [&] { return !output->get_text().empty(); }, 20s));
    const fs::path target = output->get_text().raw();
    EXPECT_EQ(target.extension(), ".mp4");
    t::clickCentre(*find("export-start"));
    ASSERT_TRUE(t::pumpAlongsideEngine(*vl, [&] { return find("export-reveal") != nullptr || find("export-error") != nullptr; }, 300s));
    ASSERT_EQ(find("export-error"), nullptr);
    ASSERT_TRUE(fs::exists(target));
    // Decoded to the end without an error.
    EXPECT_EQ(runCommand("ffmpeg -v error -i " + shellQuoted(target.string()) + " -f null - 2>&1"), "");
    const std::string streams = probe(target, "stream=codec_type");
    EXPECT_NE(streams.find("codec_type=video"), std::string::npos) << streams;
    EXPECT_NE(streams.find("codec_type=audio"), std::string::npos) << streams;
    t::shoot(window.window(), "export_engine_defaults_done");
    t::clickCentre(*find("export-close"));
    ASSERT_TRUE(t::pumpAlongsideEngine(*vl, [&] { return dialog.done(); }, 20s));
}

}  // namespace
}  // namespace talvo::testing
