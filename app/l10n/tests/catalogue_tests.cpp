/*
 * Checks the compiled translation catalogue, both directly and through the localisation layer that
 * fills in its placeholders. The fixture runs asynchronous loads on a virtual event loop, while
 * the static lookup is called without one. The tests cover which locales are answered, that all
 * three hold the same keys and placeholder counts, the fallback to English, and the exact wording
 * of chosen English texts. A change to one of those texts or to the key list has to be matched
 * here or in the tables.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "l10n/codegen_loader.hpp"
#include "pyrane/core/event_loop.hpp"
#include "pyrane/core/task.hpp"
#include "pyrane/platform/localization.hpp"
#include "pyrane/platform/preferences.hpp"
#include "test_paths.hpp"

using talvo::l10n::CodegenLoader;
namespace platform = pyrane::platform;

namespace {

struct Catalogue : ::testing::Test {
    // The loop is declared before the scope that refers to it, so it is built first and destroyed
    // last.
    pyrane::core::VirtualEventLoop loop;
    pyrane::core::ScopedLoop scoped{loop};

    template <class T>
    T run(pyrane::core::Task<T> task) {
        // Drives the loop until the task has finished. EXPECT is used because ASSERT returns
        // without a value, which a function returning T cannot do.
        EXPECT_TRUE(loop.runUntil([&] { return task.done(); }));
        return task.result();
    }
    void run(pyrane::core::Task<void> task) {
        EXPECT_TRUE(loop.runUntil([&] { return task.done(); }));
        task.result();
    }
    std::optional<platform::Catalogue> load(const char* text) {
        CodegenLoader loader;
        // A text that does not parse is passed on whole as the language with an empty region, so
        // the loader still gets to see it and refuse it.
        auto locale = platform::Locale::parse(text);
        return run(loader.load("assets/translations", locale.value_or(platform::Locale{text, ""})));
    }
};

std::size_t placeholders(const std::string& text) {
    std::size_t n = 0;
    // The search resumes two characters on, past the pair just found. "Found {} silent stretches
    // ({} s total)." counts 2, and a text without placeholders counts 0.
    for (auto at = text.find("{}"); at != std::string::npos; at = text.find("{}", at + 2)) ++n;
    return n;
}

}  // namespace

TEST_F(Catalogue, AnswersItsThreeLocalesAndNoneForOthers) {
    // Comparing vectors checks the order as well as the names.
    EXPECT_EQ(CodegenLoader::locales(), (std::vector<std::string_view>{"pl_PL", "en_US", "de_DE"}));
    auto en = load("en_US");
    ASSERT_TRUE(en);
    EXPECT_EQ(en->at("status_saved"), "Saved");
    EXPECT_EQ(load("pl_PL")->at("status_saved"), "Zapisano");
    EXPECT_EQ(load("de_DE")->at("status_saved"), "Gespeichert");
    // A language alone or another region of a known language must not match: the loader compares
    // the full form, and falling back is the localisation layer's work.
    for (const char* other : {"fr_FR", "en", "en_GB", "pl"}) EXPECT_FALSE(load(other)) << other;
}

TEST_F(Catalogue, EveryLocaleHoldsTheSameKeysWithTheSamePlaceholders) {
    auto en = *CodegenLoader::catalogue("en_US");
    // Exactly the keys of the key list: its lines that are neither blank nor comments.
    std::ifstream list(std::string(talvo::test_paths::sourceDir()) + "/app/l10n/keys.txt");
    std::size_t listed = 0;
    // The condition adds 0 or 1 for each line. A comment needs its "#" in the first column, and a
    // line of spaces alone would count as a key.
    for (std::string line; std::getline(list, line);) listed += !line.empty() && line[0] != '#';
    // If the list cannot be opened the count stays 0, and this bound reports it.
    EXPECT_GT(listed, 800u);
    EXPECT_EQ(en.size(), listed);
    for (auto locale : {"pl_PL", "de_DE"}) {
        auto other = *CodegenLoader::catalogue(locale);
        // Equal sizes together with every English key being present mean that the two key sets are
        // identical, so an extra key in a translation is caught too.
        ASSERT_EQ(other.size(), en.size()) << locale;
        for (const auto& [key, text] : en) {
            // Stops the test before at(), which would throw for a missing key.
            ASSERT_TRUE(other.contains(key)) << locale << " " << key;
            // Arguments are filled in by position, so a translation with fewer placeholders would
            // lose a value and one with more would show a bare "{}".
            EXPECT_EQ(placeholders(other.at(key)), placeholders(text)) << locale << " " << key;
            EXPECT_FALSE(other.at(key).empty()) << locale << " " << key;
        }
    }
    // Allows visible ASCII only: a space (0x20), a control character or any byte of a multi-byte
    // UTF-8 letter fails.
    for (const auto& [key, text] : en)
        for (unsigned char c : key) EXPECT_TRUE(c > 0x20 && c < 0x7F) << key;
}

TEST_F(Catalogue, FillsPlaceholdersThroughTheLocalisationLayer) {
    const std::vector<platform::Locale> supported{{"en", "US"}, {"pl", "PL"}, {"de", "DE"}};
    // The process id in the name keeps test runs going on at the same time from sharing one
    // preferences file.
    auto store = *platform::PreferencesStore::open(std::filesystem::temp_directory_path() /
                                                   ("talvo-l10n-" + std::to_string(::getpid()) + ".json"));
    platform::Localization l10n({supported, {"en", "US"}, "assets/translations", std::make_shared<CodegenLoader>()},
                                store);
    run(l10n.init(platform::Locale{"en", "US"}));
    EXPECT_EQ(l10n.tr("status_project", {"Demo"}), "Project: Demo");
    for (const auto& locale : supported) {
        run(l10n.setLocale(locale));
        // English gives "Found 3 silent stretches (12.5 s total).", with the count at index 6 and
        // the total at 26. The values share no digit 3, so the search for the count cannot hit the
        // total. Each translation must keep this order, or the numbers would land in the wrong
        // places.
        const auto text = l10n.tr("silence_result", {"3", "12.5"});
        const auto three = text.find('3');
        const auto total = text.find("12.5");
        ASSERT_NE(three, std::string::npos) << text;
        ASSERT_NE(total, std::string::npos) << text;
        EXPECT_LT(three, total) << text;
        EXPECT_EQ(text.find("{}"), std::string::npos) << text;
    }
    // A locale the catalogue lacks falls back to English.
    run(l10n.setLocale(platform::Locale{"fr", "FR"}));
    // German was the last locale set by the loop, so "Saved" shows a real fallback to English and
    // not the earlier language left in place.
    EXPECT_EQ(l10n.tr("status_saved"), "Saved");
    std::filesystem::remove(store->file());
}

TEST_F(Catalogue, EnglishTextsAreTheProductsOwn) {
    const auto en = *CodegenLoader::catalogue("en_US");
    // Texts are compared raw, with "{}" unfilled, and byte for byte. The single character "…" is
    // therefore not the same as three dots, and curly quotes or long dashes must match as well.
    const std::vector<std::pair<std::string, std::string>> expected{
        {"app_name", "Talvo"},
        {"project_untitled", "Untitled"},
        {"sequence_label", "Sequence 01"},
        {"program_main_sequence", "Program: Main Sequence"},
        {"status_saved", "Saved"},
        {"status_loading", "Loading…"},
        {"status_project", "Project: {}"},
        {"close_unsaved_title", "Unsaved changes"},
        {"close_unsaved_body", "The project has unsaved changes. Save before closing?"},
        {"close_save", "Save and close"},
        {"close_discard", "Close without saving"},
        {"crash_title", "Talvo closed unexpectedly"},
        {"crash_title_many", "Talvo ran into {} problems"},
        {"preview_quality", "Preview quality"},
        {"preview_quality_hint", "Affects only the preview — the export always uses full resolution."},
        {"preview_quality_auto", "Auto (match this device)"},
        {"preview_quality_full", "Full"},
        {"preview_quality_balanced", "Balanced"},
        {"preview_quality_performance", "Performance"},
        {"export_no_engine", "Rendering is not available in this build of the app."},
        {"fx.colour.balance", "Colour balance"},
        {"fx.colour.balance.shadows", "Shadows"},
        {"fx.audio.eq.band_q", "Band Q"},
        {"generator.timecode.drop_frame", "Drop frame"},
        {"fs_kw_tools.silence", "silence pauses gaps cut dead air"},
        {"ai_montage_applied", "Edited: cut {} segments (≈{}s), {} sentences left. Undo with Ctrl+Z."},
        {"duck_selected_only", "Only selected target clips ({})"},
        {"export_range_zone", "Zone ({} – {})"},
        {"export_multi", "Export sections between markers ({} files)"},
        {"export_saved_at", "Saved to: {}"},
        {"export_res_project", "Project — {}"},
        {"eq_auto_pts", "{} keys"},
        {"subs_imported", "Imported {} subtitles"},
        {"titlegen_at_playhead", "Insert at the playhead ({})"},
        {"chapters_result", "Created {} chapters."},
        {"chapters_done", "Done ({} chapters)."},
        {"scene_result", "Found {} scene cuts."},
        {"highlights_result", "Found {} highlights."},
        {"highlights_signals", "Signals: {}"},
        {"silence_result", "Found {} silent stretches ({} s total)."},
        {"silence_done", "Removed {} silent stretches."},
        {"transcript_delete_n", "Cut {} words"},
        {"transcript_speaker", "Speaker {}"},
        {"review_found", "Awaiting your call: {} of {}"},
        {"review_accept_all", "Accept all ({})"},
        {"transcribe_done", "Created {} subtitles"},
        {"ai_upload_failed", "Couldn't send “{}” for analysis."},
        {"ai_upload_too_large", "“{}” is too large to send for analysis."},
        {"ai_upload_offline", "Can't reach the analysis server — “{}” wasn't sent."},
        {"transcribe_done_lang", "Detected language: {}"},
        {"clip_transcript_language", "Language: {}"},
        {"clip_transcript_speaker", "Speaker {}"},
        {"normalize_done", "Audio normalized (gain ×{})."},
        {"translate_done", "Translated {} subtitles"},
        {"bin_drop_rejected", "Skipped unsupported files: {}"},
        // Failure and step messages of the assistant, the transcription and the review.
        {"transcribe_failed", "Transcription failed."},
        {"transcribe_failed_no_audio", "This source has no audio track — nothing to transcribe."},
        {"transcribe_failed_ffmpeg", "Failed to extract audio from the source (ffmpeg)."},
        {"transcribe_failed_whisper_missing", "The transcription engine is unavailable."},
        {"transcribe_failed_job_lost", "The transcription task was lost — run it again."},
        {"ai_step_silence_failed", "Failed to analyze the audio."},
        {"ai_step_chapters_done", "Chapters added as guides."},
        {"ai_step_montage_backend", "Preparing the edit…"},
        {"multicam_tc_missing", "Fewer than 2 angles carry a timecode — use audio sync"},
        {"chapters_embed_done", "Chapters embedded into the file (no re-encode)"},
        {"chapters_embed_failed", "Failed to embed chapters"},
        {"review_failed",
         "The review could not be finished. Try again in a moment — you can keep editing the transcript by hand as "
         "usual."},
        // Dialog and menu texts.
        {"queue_running", "Running…"},
        {"queue_render_all", "Render all"},
        {"queue_clear_done", "Clear finished"},
        {"crossfade_failed", "Can't crossfade — the clip needs another clip overlapping it in time on a different track."},
        {"normalize_silent", "No audio peak to normalize."},
        {"blend_mode", "Track blend mode"},
        {"blend_luminosity", "Luminosity (HSL)"},
        {"menu_ripple_delete", "Delete and Close Gap"},
        {"notes_hint", "Project notes… timestamps like 1:23 or 0:05:30 become clickable jumps."},
        {"stab_analyzed", "Analyzed ✓"},
        {"fs_kw_edit.addMedia", "import load file footage photo music"},
    };
    for (const auto& [key, text] : expected) {
        // A missing key ends the test at once, while a differing text is only recorded, so one run
        // lists all the wording changes up to that point.
        ASSERT_TRUE(en.contains(key)) << key;
        EXPECT_EQ(en.at(key), text) << key;
    }
}

// The timeline toolbar's tooltips name each button's action and only keys that do that action.
TEST_F(Catalogue, TheTimelineToolbarTooltipsNameTheirActions) {
    auto en = load("en_US");
    ASSERT_TRUE(en);
    const std::pair<const char*, const char*> tips[] = {
        {"tip_select", "Select / Move"},
        {"tip_razor", "Razor (split)"},
        {"mode_normal", "Normal mode (no overwrite)"},
        {"mode_overwrite", "Overwrite mode (clip overwrites neighbours)"},
        {"mode_insert", "Insert mode (ripples the track)"},
        {"zone_in", "Set zone in (I)"},
        {"zone_out", "Set zone out (O)"},
        {"zone_clear", "Clear zone"},
        {"zone_lift", "Lift zone (leave gap)"},
        {"zone_extract", "Extract zone (ripple, Shift+X)"},
        {"guide_toggle", "Add/remove guide (G)"},
        {"guide_prev", "Previous guide (Ctrl+\u2190)"},
        {"guide_next", "Next guide (Ctrl+\u2192)"},
        {"track_height_smaller", "Shorter tracks"},
        {"track_height_larger", "Taller tracks"},
    };
    auto pl = load("pl_PL"), de = load("de_DE");
    // Both catalogues must be present before the loop reads through them.
    ASSERT_TRUE(pl && de);
    for (const auto& [key, text] : tips) {
        // The catalogue's side is a std::string, so contents are compared and not the addresses of
        // the literals.
        EXPECT_EQ(en->at(key), text) << key;
        // The other languages have words of their own.
        EXPECT_NE(pl->at(key), text) << key;
        // A translation equal to the English text fails, which catches an entry copied over and
        // left untranslated.
        EXPECT_NE(de->at(key), text) << key;
    }
}
