// The title and analysis dialogs over the real engine, in one binary so the engine starts once: a
// title set in the editor and its font picker is drawn by the engine where the preview painter
// draws it, title generation puts its suggestion on the programme picture at the playhead, and a
// silence removed with ripple leaves the engine's document equal to the timeline.
#include <gtest/gtest.h>

#include <gtkmm.h>

#include <unistd.h>

#include <algorithm>
#include <map>
#include <regex>

#include "../support/engine_edit_page.hpp"
#include "../support/program_under_test.hpp"
#include "bloc/editor/playback_cubit.hpp"
#include "bloc/editor/timeline_cubit.hpp"
#include "bloc/editor/transcript_cubits.hpp"
#include "service/engine/json_read.hpp"
#include "service/engine/project_session.hpp"
#include "service/engine/timeline_engine.hpp"
#include "service/platform/system_fonts.hpp"
#include "tests/ui/support/gui.hpp"
#include "tests/ui/support/media_fixtures.hpp"
#include "tests/ui/support/shots.hpp"
#include "ui/support/editor_holders_model.hpp"
#include "ui/support/modal_host.hpp"
#include "ui/widget/editor/dialogs/analysis/analysis_tools.hpp"
#include "ui/widget/editor/dialogs/dialog_swatches_paint.hpp"
#include "ui/widget/editor/dialogs/titles/font_picker.hpp"
#include "ui/widget/editor/dialogs/titles/title_dialogs.hpp"
#include "ui/widget/editor/dialogs/titles/title_editor_dialog_model.hpp"
#include "ui/widget/editor/dialogs/titles/title_preview_model.hpp"
#include "ui/widget/editor/dialogs/titles/title_preview_paint.hpp"
#include "ui/widget/editor/monitor/video_preview.hpp"

namespace talvo::testing {
namespace {

using namespace std::chrono_literals;
namespace t = ui::testing;
namespace be = bloc::editor;
using be::timeline::TitleSpec;
using json::Json;

// Copied fonts and generated media, shared by the run's tests.
const fs::path& workDir() {
    static const fs::path dir = [] {
        const auto d = talvo::ui::testing::runFolder("dialogs-engine");
        fs::create_directories(d / "fonts");
        for (const char* f : {"dejavu/DejaVuSans.ttf", "dejavu/DejaVuSerif.ttf"}) {
            const fs::path from = fs::path("/usr/share/fonts/truetype") / f;
            if (fs::exists(from)) fs::copy_file(from, d / "fonts" / from.filename(), fs::copy_options::overwrite_existing);
        }
        return d;
    }();
    return dir;
}

// A project of a video and an audio track; the only clip lies from 6 to 7 s: the sequence has frames, and
// titles go on the track before it, over the engine's black.
project::ProjectSnapshot lateClip() {
    const auto file = t::makeMediaFixture(workDir(), "late.mp4", {.seconds = 1, .sound = false, .width = 160, .height = 90});
    project::ProjectSnapshot s = copyWithClip(std::nullopt, file.string(), 1);
    auto tracks = *s.tracks;
    be::TimelineTrack sound;
    sound.id = "a1";
    sound.label = "A1";
    sound.kind = be::timeline::TrackKind::audio;
    tracks.push_back(std::make_shared<const be::TimelineTrack>(sound));
    s.tracks = std::make_shared<const std::vector<be::timeline::Ptr<be::TimelineTrack>>>(std::move(tracks));
    auto clip = *s.clips->front();
    clip.start = 6;
    s.clips = std::make_shared<const std::vector<be::timeline::Ptr<be::TimelineClip>>>(
        std::vector{std::make_shared<const be::TimelineClip>(clip)});
    return s;
}

// Where a picture differs from black: the bounding box of pixels with a channel above 64, in pixels.
struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    bool empty() const { return x1 < x0; }
    int width() const { return x1 - x0 + 1; }
    int height() const { return y1 - y0 + 1; }
};
// The engine's empty areas may be transparent: only the colour counts.
Box inkOf(const Cairo::RefPtr<Cairo::ImageSurface>& s) {
    Box b;
    s->flush();
    const unsigned char* data = s->get_data();
    for (int y = 0; y < s->get_height(); ++y)
        for (int x = 0; x < s->get_width(); ++x)
            if (const unsigned char* p = data + static_cast<std::ptrdiff_t>(y) * s->get_stride() + 4 * x;
                std::max({p[0], p[1], p[2]}) > 64) {
                b.x0 = std::min(b.x0, x);
                b.y0 = std::min(b.y0, y);
                b.x1 = std::max(b.x1, x);
                b.y1 = std::max(b.y1, y);
            }
    return b;
}

Cairo::RefPtr<Cairo::ImageSurface> crop(const Cairo::RefPtr<Cairo::ImageSurface>& s, int x, int y, int w, int h) {
    auto out = t::makeSurface(w, h);
    auto cr = Cairo::Context::create(out);
    cr->set_source(s, -x, -y);
    cr->paint();
    return out;
}

// ffmpeg's structural similarity of two pictures of one size ("All" of its ssim filter).
double ssim(const fs::path& a, const fs::path& b) {
    const auto report = runCommand("ffmpeg -nostdin -v info -i " + shellQuoted(a.string()) + " -i " +
                                   shellQuoted(b.string()) + " -lavfi ssim -f null - 2>&1");
    std::smatch m;
    if (!std::regex_search(report, m, std::regex("All:([0-9.]+)"))) return -1;
    return std::stod(m[1]);
}

// Each clip's track, start, length and source in-point, in frames: as the timeline holds them and
// as the engine's mirrored document does.
using Placements = std::map<std::string, std::tuple<std::string, std::int64_t, std::int64_t, std::int64_t>>;
Placements timelinePlacements(const be::TimelineCubit& timeline) {
    Placements out;
    const auto& g = timeline.grid();
    using service::engine::Rounding;
    for (const auto& c : *timeline.current().clips) {
        const auto start = g.frameAt(c->start, Rounding::nearest);
        out[c->id] = {c->trackId, start, g.frameAt(c->end(), Rounding::nearest) - start,
                      g.frameAt(c->sourceStart, Rounding::nearest)};
    }
    return out;
}
Placements documentPlacements(const service::engine::LiveProjectSession& live) {
    Placements out;
    const Json& sequences = live.overview().at("sequences");
    const Json* seq = live.sequence(sequences.at(0).at("id").get<std::string>());
    if (!seq) return out;
    const auto resolved = [&](const Json& e) -> const Json& {
        if (e.is_object() && e.contains("id") && e["id"].is_string())
            if (const auto* o = live.mirror().find(e["id"].get<std::string>())) return o->json;
        return e;
    };
    for (const auto& te : seq->value("tracks", Json::array())) {
        const Json& track = resolved(te);
        for (const auto& ce : track.value("clips", Json::array())) {
            const Json& c = resolved(ce);
            out[c.at("id").get<std::string>()] = {track.at("id").get<std::string>(),
                                                  c["timeline"]["start"]["ticks"].get<std::int64_t>(),
                                                  c["timeline"]["duration"]["ticks"].get<std::int64_t>(),
                                                  c["source_range"]["start"]["ticks"].get<std::int64_t>()};
        }
    }
    return out;
}

class DialogsOverEngine : public EngineEditPageTest {
protected:
    project::ProjectSnapshot recoveryCopy() override { return lateClip(); }
    void installHooks(ui::support::EditorHooks& hooks) override {
        ui::editor::installTitleDialogHooks(hooks);
        ui::editor::installAnalysisToolHooks(hooks);
    }
    ui::support::EditorContext& context() { return shell->editorContext(); }
    be::PlaybackCubit& playback() { return context().holders.playback(); }
    be::TimelineCubit& timeline() { return context().holders.timeline(); }
    bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit = 90s) {
        return t::pumpAlongsideEngine(*vl, done, limit);
    }
    Gtk::Widget* find(const std::string& name) {
        for (auto* w : t::findAllByName(window.window(), name))
            if (w->get_mapped() && w->get_allocated_width() > 1) return w;
        return nullptr;
    }
    Gtk::Widget* placed(const std::string& name) {
        Gtk::Widget* found = nullptr;
        waitFor([&] { return (found = find(name)) != nullptr; }, 60s);
        EXPECT_TRUE(found) << name;
        return found;
    }
    void press(const std::string& name) {
        auto* b = dynamic_cast<Gtk::Button*>(placed(name));
        ASSERT_TRUE(b && b->get_sensitive()) << name;
        b->clicked();
        t::pump();
    }
    // Scrolls the dialog's column so the widget is on screen, where pointer events reach it.
    void reveal(Gtk::Widget& w) {
        for (auto* p = w.get_parent(); p; p = p->get_parent())
            if (auto* scroller = dynamic_cast<Gtk::ScrolledWindow*>(p)) {
                int x = 0, y = 0;
                w.translate_coordinates(*scroller->get_child(), 0, 0, x, y);
                auto adj = scroller->get_vadjustment();
                adj->set_value(std::min<double>(y, adj->get_upper() - adj->get_page_size()));
                for (int i = 0; i < 5; ++i) t::pump();
                return;
            }
    }
    // Moves a labelled slider as a pointer would.
    void slide(const std::string& row, double value) {
        auto* scale = t::findAs<Gtk::Scale>(*placed(row), "slider");
        ASSERT_TRUE(scale) << row;
        gboolean handled = FALSE;
        g_signal_emit_by_name(scale->gobj(), "change-value", GTK_SCROLL_JUMP, value, &handled);
        t::pump();
    }
    // The restored programme is shown, not the empty sequence's picture from before the restore
    // settled: a seek made before that is undone by the programme's opening.
    bool restored() {
        const auto& p = playback().state();
        return p.rate > 0 && !p.loading && p.frames >= 7 * p.rate && p.picture;
    }
    // Seeks to `frame` until the monitor shows that frame's picture and `also` holds of it; the
    // seek is repeated, since a picture rendered before the last edit reached the engine is stale.
    bool showsFrame(std::int64_t frame, const std::function<bool()>& also = [] { return true; }) {
        for (int attempt = 0; attempt < 4; ++attempt) {
            auto seeking = playback().seek(frame);
            if (waitFor([&] {
                    const auto& p = playback().state().picture;
                    return seeking.done() && p && p->frame == frame && !playback().state().loading &&
                           picture() && picture()->get_data() == p->pixels.get() && also();
                }, 30s))
                return true;
            std::cout << "[ retry ] seek " << frame << ": at " << playback().state().position << ", picture "
                      << (playback().state().picture ? playback().state().picture->frame : -2) << "\n";
            if (playback().state().position == frame) (void)playback().seek(frame + 1);
        }
        return false;
    }
    // The surface shows the programme's picture (the monitor may draw it scaled; its own surface is the picture).
    Cairo::RefPtr<Cairo::ImageSurface> picture() { return page->monitor().pictureSurface(); }

    platform::SystemFonts fonts{{(workDir() / "fonts").string()}};
    ui::editor::ScopedFontCatalog catalog{fonts};
};

TEST_F(DialogsOverEngine, ATitleFromTheEditorIsDrawnWhereThePreviewDrawsIt) {
    ASSERT_TRUE(waitFor([&] { return restored(); }));
    TitleSpec given;
    given.text = "";
    auto editing = context().hooks.editTitle(context(), given);
    auto* text = dynamic_cast<Gtk::TextView*>(placed("title-text"));
    ASSERT_TRUE(text);
    text->grab_focus();
    t::typeText(window.window(), "Talvo");
    t::pump();
    // The family from the picker over the private folder: the search leaves the default entry and
    // "DejaVu Serif".
    t::clickCentre(*placed("title-font"));
    auto* search = dynamic_cast<Gtk::Entry*>(placed("font-search"));
    ASSERT_TRUE(search);
    auto* list = placed("font-list");
    auto scan = fonts.families();
    ASSERT_TRUE(waitFor([&] { return scan.done(); }));
    search->set_text("serif");
    t::pump();
    t::click(*list, 40, 38 + 19);
    ASSERT_TRUE(waitFor([&] { return find("font-list") == nullptr; }));
    slide("title-size", 120);
    slide("title-outline", 0);
    slide("title-pos-x", 300);
    slide("title-pos-y", -200);
    // The fifth swatch: yellow.
    auto* colours = placed("title-color");
    reveal(*colours);
    t::click(*colours, 4 * (ui::editor::kSwatchSide + ui::editor::kSwatchGap) + ui::editor::kSwatchSide / 2,
             ui::editor::kSwatchSide / 2);
    t::pump();
    t::shoot(window.window(), "title-engine-editor");
    t::clickCentre(*placed("title-apply"));
    ASSERT_TRUE(waitFor([&] { return editing.done(); }));
    ASSERT_TRUE(editing.result());
    const TitleSpec spec = *editing.result();
    ASSERT_EQ(spec.text, "Talvo");
    ASSERT_EQ(spec.fontFamily, "DejaVu Serif");
    ASSERT_EQ(spec.fontSize, 120);
    ASSERT_EQ(spec.outline, 0);
    ASSERT_EQ(spec.color, ui::editor::kTitlePalette[4]);
    ASSERT_EQ(spec.offsetX, 300);
    ASSERT_EQ(spec.offsetY, -200);

    timeline().addTitleClip(spec, 0);
    ASSERT_EQ(timeline().current().clips->size(), 2u);
    const std::int64_t frame = be::roundToInt(1.0 * playback().state().rate);
    ASSERT_TRUE(showsFrame(frame, [&] { return !inkOf(picture()).empty(); }));
    t::shoot(shell->widget(), "title-engine-monitor");

    const auto shown = picture();
    const int w = shown->get_width(), h = shown->get_height();
    const Box engine = inkOf(shown);
    const ui::editor::TitlePreviewInput in{spec, spec.text, spec.fontFamily};
    const auto ink = ui::editor::titleTextInkBox(in);
    const double k = w / ui::editor::kTitleFrameWidth;
    // The painter's box in the picture's pixels, against the engine's lit pixels.
    EXPECT_NEAR(engine.x0, ink.x * k, 0.01 * w) << "left";
    EXPECT_NEAR(engine.x1 + 1, (ink.x + ink.width) * k, 0.01 * w) << "right";
    EXPECT_NEAR(engine.y0, ink.y * k, 0.05 * h) << "top";
    EXPECT_NEAR(engine.y1 + 1, (ink.y + ink.height) * k, 0.05 * h) << "bottom";
    std::cout << "[ measured ] engine ink " << engine.x0 << "," << engine.y0 << " " << engine.width() << "x"
              << engine.height() << " of " << w << "x" << h << "; painter " << ink.x * k << "," << ink.y * k << " "
              << ink.width * k << "x" << ink.height * k << "\n";

    // The painter's picture at the same size, compared around the text.
    auto painted = t::makeSurface(w, h);
    ui::editor::paintTitlePreview(Cairo::Context::create(painted), in, w);
    const int pad = w / 40;
    const int x = std::max(0, std::min(engine.x0, static_cast<int>(ink.x * k)) - pad);
    const int y = std::max(0, std::min(engine.y0, static_cast<int>(ink.y * k)) - pad);
    const int x1 = std::min(w, std::max(engine.x1 + 1, static_cast<int>((ink.x + ink.width) * k) + 1) + pad);
    const int y1 = std::min(h, std::max(engine.y1 + 1, static_cast<int>((ink.y + ink.height) * k) + 1) + pad);
    const auto a = t::writeShot(crop(shown, x, y, x1 - x, y1 - y), "title-engine-text");
    const auto b = t::writeShot(crop(painted, x, y, x1 - x, y1 - y), "title-preview-text");
    const double similarity = ssim(a, b);
    std::cout << "[ measured ] ssim of the title's region, engine against preview: " << similarity << "\n";
    EXPECT_GE(similarity, 0.9);
}

// What the engine draws beside the preview for the fields it is sent besides the text: several
// lines (the engine's own line height against the preview's 1.3), an outline and a shadow. The
// horizontal extent holds for each; the vertical differences are measured and printed.
TEST_F(DialogsOverEngine, SentFieldsBesideThePreview) {
    ASSERT_TRUE(waitFor([&] { return restored(); }));
    struct Case {
        const char* name;
        TitleSpec spec;
    };
    std::vector<Case> cases;
    TitleSpec lines;
    lines.text = "First line\nSecond";
    lines.fontFamily = "DejaVu Sans";
    lines.outline = 0;
    cases.push_back({"two lines", lines});
    TitleSpec outlined = lines;
    outlined.text = "Outlined title";
    outlined.outline = 12;
    outlined.outlineColor = 0xFFFFFFFF;
    cases.push_back({"outline 12", outlined});
    TitleSpec shadowed = lines;
    shadowed.text = "Shadow";
    shadowed.shadow = true;
    shadowed.shadowColor = 0xFFFFFFFF;
    cases.push_back({"shadow", shadowed});
    const std::int64_t frame = be::roundToInt(1.0 * playback().state().rate);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<std::string> last;
        for (const auto& k : *timeline().current().clips)
            if (k->title) last = k->id;
        if (last) {
            timeline().select(*last);
            timeline().removeSelected();
        }
        timeline().addTitleClip(c.spec, 0);
        const ui::editor::TitlePreviewInput in{c.spec, c.spec.text, c.spec.fontFamily};
        const auto ink = ui::editor::titleTextInkBox(in);
        const int w = picture()->get_width();
        const double k = w / ui::editor::kTitleFrameWidth;
        // How far an outline (its width on each side) and a shadow (offset and blur) may reach past the glyphs.
        const double grow = c.spec.outline * k + (c.spec.shadow ? 12 * k : 0);
        // This title's picture, not the last one's: its size tells them apart.
        ASSERT_TRUE(showsFrame(frame, [&] {
            const Box b = inkOf(picture());
            return !b.empty() && std::abs(b.width() - ink.width * k) < 0.01 * w + 2 * grow &&
                   std::abs(b.height() - ink.height * k) < 0.25 * ink.height * k + 2 * grow;
        }));
        const Box engine = inkOf(picture());
        EXPECT_NEAR(engine.x0, ink.x * k, 0.01 * w + grow);
        EXPECT_NEAR(engine.x1 + 1, (ink.x + ink.width) * k, 0.01 * w + grow);
        std::cout << "[ measured ] " << c.name << ": engine " << engine.x0 << "," << engine.y0 << " " << engine.width()
                  << "x" << engine.height() << "; preview text " << ink.x * k << "," << ink.y * k << " "
                  << ink.width * k << "x" << ink.height * k << " (picture " << w << " wide)\n";
        t::shoot(*page, std::string("title-engine-") + c.name);
    }
}

TEST_F(DialogsOverEngine, TitleGenerationPutsTheSuggestionOnThePictureAtThePlayhead) {
    ASSERT_TRUE(waitFor([&] { return restored(); }));
    const std::int64_t frame = be::roundToInt(1.5 * playback().state().rate);
    ASSERT_TRUE(showsFrame(frame));
    EXPECT_TRUE(inkOf(picture()).empty());
    be::TranscriptSegment s1{.start = 0, .end = 3, .text = "Mountains and rivers of the mountains"};
    be::TranscriptSegment s2{.start = 3, .end = 6, .text = "Rivers carry water from mountains"};
    context().holders.transcript().setSegments({s1, s2});
    context().hooks.openDialog(context(), "title_gen");
    auto* text = dynamic_cast<Gtk::Entry*>(placed("titlegen-text"));
    ASSERT_TRUE(text);
    const std::string suggestion = text->get_text();
    ASSERT_FALSE(suggestion.empty());
    press("titlegen-add");
    ASSERT_TRUE(placed("titlegen-done"));
    press("titlegen-close");
    ASSERT_TRUE(waitFor([&] { return context().modals.depth() == 0; }));
    be::timeline::Ptr<be::TimelineClip> title;
    for (const auto& c : *timeline().current().clips)
        if (c->title) title = c;
    ASSERT_TRUE(title);
    EXPECT_EQ(title->title->text, suggestion);
    EXPECT_NEAR(title->start, frame / playback().state().rate, 1e-6);
    ASSERT_TRUE(showsFrame(frame, [&] { return !inkOf(picture()).empty(); }));
    // Centred on the frame, as a default title is.
    const Box lit = inkOf(picture());
    const int w = picture()->get_width(), h = picture()->get_height();
    EXPECT_NEAR((lit.x0 + lit.x1) / 2.0, w / 2.0, 0.02 * w);
    EXPECT_NEAR((lit.y0 + lit.y1) / 2.0, h / 2.0, 0.05 * h);
    t::shoot(shell->widget(), "title-gen-engine-monitor");
}

TEST_F(DialogsOverEngine, ARippleRemovalOfSilenceLeavesTheEnginesDocumentEqual) {
    // Six seconds of picture and tone, the tone silent from 1 to 3 s.
    const auto file = workDir() / "tone gap.mkv";
    runCommand("ffmpeg -nostdin -y -v error -f lavfi -i testsrc2=size=160x90:rate=25 -f lavfi -i sine=f=440:r=48000 -t 6 "
               "-af \"volume=enable='between(t,1,3)':volume=0\" -pix_fmt yuv420p -c:v libx264 -preset ultrafast -c:a flac " +
               shellQuoted(file.string()));
    ASSERT_TRUE(fs::exists(file));
    ASSERT_TRUE(waitFor([&] { return restored(); }));
    // The tone's clip alone on the timeline.
    timeline().selectAll();
    timeline().removeSelected();
    auto adding = timeline().addMediaClip("tone", file.string(), true, 6);
    ASSERT_TRUE(waitFor([&] { return adding.done(); }));
    ASSERT_EQ(timeline().current().clips->size(), 2u);
    auto* project = dynamic_cast<service::engine::SessionEngineProject*>(timeline().engineProject().get());
    ASSERT_NE(project, nullptr);
    ASSERT_TRUE(waitFor([&] { return timelinePlacements(timeline()) == documentPlacements(*project->session()); }));

    context().hooks.openDialog(context(), "silence");
    press("ai-run");
    ASSERT_TRUE(placed("silence-result"));
    // Copied: the removal replaces the state that holds them.
    const auto previews = timeline().current().previewRanges;
    ASSERT_EQ(previews->size(), 1u);
    const double from = (*previews)[0]->start, to = (*previews)[0]->end, length = to - from;
    EXPECT_NEAR(from, 1.1, 0.05);
    EXPECT_NEAR(to, 2.9, 0.05);
    press("silence-remove");
    ASSERT_TRUE(placed("ai-close"));
    double end = 0;
    for (const auto& c : *timeline().current().clips) end = std::max(end, c->end());
    // The cut falls on the sequence's frames: within one frame of the range.
    EXPECT_NEAR(end, 6 - length, 1 / playback().state().rate + 1e-6);
    std::cout << "[ measured ] silence " << from << " to " << to << ", the timeline now ends at "
              << end << "\n";
    EXPECT_EQ(timeline().current().clips->size(), 4u);
    // The engine took the edit as it stands: the same clips at the same frames.
    EXPECT_TRUE(waitFor([&] { return timelinePlacements(timeline()) == documentPlacements(*project->session()); }));
    const auto ours = timelinePlacements(timeline()), theirs = documentPlacements(*project->session());
    EXPECT_EQ(ours, theirs);
    t::shoot(shell->widget(), "silence-engine-removed");
    press("ai-close");
    ASSERT_TRUE(waitFor([&] { return context().modals.depth() == 0; }));
}

}  // namespace
}  // namespace talvo::testing
