/*
 * Checks the export form's model with plain values: encoder lists are written by hand and file
 * checks are lambdas, so no engine runs and no file is touched. Most settings tests begin with the
 * settings for a project and narrow the format table to the encoders at hand. Presets are then
 * applied on top, and the result is read back as a preset or turned into a render job. The path
 * helpers are checked apart from the settings, with tables of inputs and expected results. The
 * tests share helper functions but no changing state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

#include "bloc/editor/render_queue_cubit.hpp"
#include "pyrane/core/event_loop.hpp"
#include "ui/widget/editor/dialogs/export/export_model.hpp"
#include "ui/widget/editor/dialogs/export/export_settings_model.hpp"

namespace editor = talvo::ui::editor;
namespace engine = talvo::service::engine;
namespace project = talvo::project;
using talvo::bloc::editor::RenderQueueCubit;
using pyrane::core::Completer;
using pyrane::core::Task;

namespace {

// The default containers cover the four used here, so a test that leaves them out depends on codec
// and implementation alone.
engine::EncoderCapability enc(std::string codec, std::string kind, std::vector<std::string> impls,
                              std::vector<std::string> containers = {"mp4", "webm", "mkv", "mov"}) {
    return engine::EncoderCapability{std::move(codec), std::move(kind), std::move(impls), std::move(containers)};
}

// What an engine built from this tree answers on a machine without an encoding GPU.
engine::EngineCapabilities thisMachine() {
    // H.264 and HEVC have hardware encoders only, and AAC is listed without an implementation,
    // which counts as not having it. Formats that would use AAC must therefore fall back to other
    // audio.
    return {{enc("h264", "video", {"hardware"}, {"mp4", "mov", "mkv"}),
             enc("hevc", "video", {"hardware"}, {"mp4", "mov", "mkv"}), enc("av1", "video", {"software"}),
             enc("vp9", "video", {"software"}, {"webm", "mkv"}), enc("opus", "audio", {"software"}),
             enc("mp3", "audio", {"software"}, {"mp4", "mov", "mkv"}), enc("flac", "audio", {"software"}, {"mkv", "mov"}),
             enc("pcm", "audio", {"software"}, {"mov", "mkv"}), enc("aac", "audio", {})}};
}

std::vector<std::string> labels(const std::vector<editor::ExportFormat>& formats) {
    std::vector<std::string> out;
    for (const auto& f : formats) out.push_back(f.label);
    return out;
}

project::ProjectSettings projectOf(int w, int h) {
    project::ProjectSettings p;
    p.width = w;
    p.height = h;
    return p;
}

editor::ExportSettings settingsFor(int w = 1920, int h = 1080) {
    return editor::ExportSettings::forProject(projectOf(w, h), true, false);
}

// An unknown name throws, so a misspelt preset fails the test at once. The returned reference
// points into the list from builtInPresets(), which must outlive the call.
const editor::PresetRef& builtIn(const std::string& name) {
    for (const auto& p : editor::builtInPresets()) {
        if (p->name == name) return p;
    }
    throw std::logic_error(name);
}

}  // namespace

TEST(ExportFormatsTest, TheTableNarrowsToTheEnginesEncoders) {
    // MKV takes FLAC when it can. Here it is missing, and AAC comes before Opus in the fallback.
    // WebM has no row because neither VP9 nor AV1 is listed.
    engine::EngineCapabilities small{{enc("h264", "video", {"software"}), enc("aac", "audio", {"software"}),
                                      enc("opus", "audio", {"software"})}};
    EXPECT_EQ(labels(editor::availableFormats(small)),
              (std::vector<std::string>{"MP4 (H.264 / AAC)", "MOV (H.264 / AAC)", "MKV (H.264 / AAC)"}));

    // An empty list means nothing is known about the engine, so the whole table is offered.
    auto all = editor::availableFormats(engine::EngineCapabilities{});
    EXPECT_EQ(labels(all), (std::vector<std::string>{"MP4 (H.264 / AAC)", "MP4 (H.265 / AAC)", "MP4 (AV1 / AAC)",
                                                     "WebM (VP9 / Opus)", "WebM (AV1 / Opus)", "MOV (H.264 / AAC)",
                                                     "MOV (H.265 / AAC)", "MKV (H.264 / FLAC)", "MKV (AV1 / FLAC)",
                                                     "MKV (VP9 / FLAC)"}));

    // No row is lost, only the audio changes: MP4 takes MP3 although Opus could go there too, and
    // MOV takes PCM ahead of FLAC and MP3.
    EXPECT_EQ(labels(editor::availableFormats(thisMachine())),
              (std::vector<std::string>{"MP4 (H.264 / MP3)", "MP4 (H.265 / MP3)", "MP4 (AV1 / MP3)",
                                        "WebM (VP9 / Opus)", "WebM (AV1 / Opus)", "MOV (H.264 / PCM)",
                                        "MOV (H.265 / PCM)", "MKV (H.264 / FLAC)", "MKV (AV1 / FLAC)",
                                        "MKV (VP9 / FLAC)"}));

    // A video encoder that cannot write the container, or lists no implementation, drops its rows.
    engine::EngineCapabilities odd{{enc("vp9", "video", {"software"}, {"mkv"}), enc("av1", "video", {}),
                                    enc("opus", "audio", {"software"})}};
    EXPECT_EQ(labels(editor::availableFormats(odd)), (std::vector<std::string>{"MKV (VP9 / Opus)"}));
    // Equality ignores the label.
    EXPECT_EQ((editor::ExportFormat{"x", "vp9", "opus", "webm"}), editor::allFormats()[3]);
    // Equal formats must hash alike, so the hash has to leave the label out as well.
    EXPECT_EQ(editor::ExportFormatHash{}(editor::ExportFormat{"x", "vp9", "opus", "webm"}),
              editor::ExportFormatHash{}(editor::allFormats()[3]));
}

TEST(ExportFormatsTest, HardwareGettersFollowTheEncodersOfTheCurrentVideoCodec) {
    struct Case {
        std::vector<std::string> impls;
        bool stored;
        bool available, only, choosable, effective;
    };
    // With a hardware encoder alone the stored flag is overruled to true, and with a software one
    // alone to false. Only when both exist can the user choose, and then the effective value is
    // the stored one.
    for (auto c : {Case{{"hardware"}, false, true, true, false, true}, Case{{"hardware"}, true, true, true, false, true},
                   Case{{"software"}, true, false, false, false, false},
                   Case{{"hardware", "software"}, true, true, false, true, true},
                   Case{{"hardware", "software"}, false, true, false, true, false}}) {
        auto s = settingsFor();
        s.hardware = c.stored;
        engine::EngineCapabilities caps{{enc("h264", "video", c.impls)}};
        // The codec sets are filled directly instead of through narrowTo(), so the format stays
        // the opening H.264 one that each case describes.
        s.hardwareVideoCodecs = editor::hardwareCodecs(caps);
        s.softwareVideoCodecs = editor::softwareCodecs(caps);
        EXPECT_EQ(s.hardwareAvailable(), c.available) << c.impls.size() << c.stored;
        EXPECT_EQ(s.hardwareOnly(), c.only) << c.impls.size() << c.stored;
        EXPECT_EQ(s.hardwareChoosable(), c.choosable) << c.impls.size() << c.stored;
        EXPECT_EQ(s.hardwareEffective(), c.effective) << c.impls.size() << c.stored;
    }
    // Before any detection both sets are empty, and every getter answers false.
    auto unknown = settingsFor();
    EXPECT_FALSE(unknown.hardwareAvailable() || unknown.hardwareOnly() || unknown.hardwareChoosable() ||
                 unknown.hardwareEffective());
    // Audio encoders never count as video ones.
    EXPECT_TRUE(editor::hardwareCodecs({{enc("aac", "audio", {"hardware"})}}).empty());
}

TEST(ExportFormatsTest, DetectionMovesOnlyTheOpeningDefaultAwayFromHardwareOnlyCodecs) {
    auto opening = settingsFor();
    // The result tells whether the format moved. MP4 with H.264 and with H.265 can be encoded by
    // hardware only on this machine, so the next row, AV1, is the first with a software encoder.
    EXPECT_TRUE(opening.narrowTo(thisMachine()));
    EXPECT_EQ(opening.format.label, "MP4 (AV1 / MP3)");
    EXPECT_EQ(opening.formats.size(), 10u);
    EXPECT_FALSE(opening.narrowTo(thisMachine()));  // the same list again: nothing moves

    // A format the user chose stays while offered, and repoints to the first when it is not.
    auto chosen = settingsFor();
    // H.264 is hardware only here too, but a format set through chooseFormat() is the user's
    // decision and is not moved for that reason.
    chosen.chooseFormat(editor::allFormats()[7]);  // MKV (H.264 / FLAC)
    EXPECT_FALSE(chosen.narrowTo(thisMachine()));
    EXPECT_EQ(chosen.format.label, "MKV (H.264 / FLAC)");
    auto gone = settingsFor();
    gone.chooseFormat(editor::allFormats()[0]);  // H.264 with AAC, which this engine has not
    // The first row is hardware only, yet the repoint takes it: avoiding such codecs is for the
    // opening default alone.
    EXPECT_TRUE(gone.narrowTo(thisMachine()));
    EXPECT_EQ(gone.format.label, "MP4 (H.264 / MP3)");

    // Every video codec hardware-only: the first offered.
    auto allHardware = settingsFor();
    // The codec stays H.264, but the audio goes from AAC to MP3, and that counts as a move.
    EXPECT_TRUE(allHardware.narrowTo({{enc("h264", "video", {"hardware"}), enc("mp3", "audio", {"software"})}}));
    EXPECT_EQ(allHardware.format.label, "MP4 (H.264 / MP3)");

    // Nothing encodable keeps the full table.
    auto none = settingsFor();
    // A video encoder with no audio encoder beside it completes no row, so the narrowed table
    // would be empty.
    EXPECT_FALSE(none.narrowTo({{enc("vp9", "video", {"software"})}}));
    EXPECT_EQ(none.formats.size(), 10u);
    EXPECT_TRUE(none.hardwareVideoCodecs.empty());

    auto empty = settingsFor();
    empty.formats.clear();
    // With no first format to fall back on, nothing is changed and the answer is false.
    EXPECT_FALSE(empty.repointFormat());
}

TEST(ExportPresetsTest, ApplyingFindsOrAddsTheSizeAndQuality) {
    auto s = settingsFor();
    // Neither the size nor the bitrate is in the lists yet. The new labels come from the numbers:
    // height 1440 gives 1440p, and 8000 kbps gives 8 Mbps.
    project::ExportPreset big{"Big", "h264", "aac", "mp4", 2560, 1440, 8000};
    auto ref = std::make_shared<const project::ExportPreset>(big);
    s.applyPreset(ref);
    EXPECT_EQ(s.resolution->label, "1440p");
    EXPECT_EQ(s.quality->label, "8 Mbps");
    auto current = s.resolution;
    s.applyPreset(ref);
    // The second apply finds the entries added by the first, so both lists stay at five.
    EXPECT_EQ(s.resolutions.size(), 5u);
    EXPECT_EQ(s.qualities.size(), 5u);
    EXPECT_EQ(s.resolution, current);  // the same entry, which outlived the list's growth
    EXPECT_EQ(s.preset, ref);

    // The project entry wins over the equal built-in size.
    s.applyPreset(builtIn("YouTube 1080p"));
    EXPECT_EQ(s.resolution, s.resolutions.front());
    EXPECT_EQ(s.quality->label, "export_q_high");
    // Labels round to whole megabits: 1500 kbps is 1.5 and becomes 2.
    EXPECT_EQ(s.qualityFor(1500)->label, "2 Mbps");
    EXPECT_EQ(s.resolutionFor(0, -1)->label, "export_res_source");  // no equal size: a new entry

    // A project without a size: its 0 × 0 entry matches first.
    auto sourceSized = settingsFor(0, 0);
    sourceSized.applyPreset(builtIn("Master (AV1)"));
    EXPECT_EQ(sourceSized.resolution, sourceSized.resolutions.front());
    EXPECT_EQ(sourceSized.quality->label, "export_q_auto");

    auto narrowed = settingsFor();
    narrowed.narrowTo(thisMachine());
    narrowed.applyPreset(builtIn("Master (AV1)"));
    EXPECT_EQ(narrowed.format.label, "WebM (AV1 / Opus)");
    narrowed.applyPreset(builtIn("Web (WebM)"));
    EXPECT_EQ(narrowed.format.label, "WebM (VP9 / Opus)");
    // The narrowed list has no AAC row, so the preset lands on the H.264 row for MP4 that is
    // offered, with MP3.
    narrowed.applyPreset(builtIn("YouTube 720p"));
    EXPECT_EQ(narrowed.format.label, "MP4 (H.264 / MP3)");
    EXPECT_EQ(narrowed.resolution->label, "720p");

    // No VP9 at all: the format stays while size and quality change.
    auto noVp9 = settingsFor();
    noVp9.narrowTo({{enc("h264", "video", {"software"}), enc("aac", "audio", {"software"})}});
    noVp9.applyPreset(builtIn("Web (WebM)"));
    EXPECT_EQ(noVp9.format.label, "MP4 (H.264 / AAC)");
    EXPECT_EQ(noVp9.resolution->label, "720p");
    EXPECT_EQ(noVp9.quality->label, "4 Mbps");

    // toPreset() takes the settings as they stand after YouTube 720p, so it stores the MP3 really
    // in use, with 1280 × 720 and 6000 kbps.
    auto back = narrowed.toPreset("Mine");
    EXPECT_EQ(back, (project::ExportPreset{"Mine", "h264", "mp3", "mp4", 1280, 720, 6000}));
    // The built-ins are the same objects on every call.
    EXPECT_EQ(editor::builtInPresets()[2].get(), editor::builtInPresets()[2].get());
}

TEST(ExportPathsTest, ExtensionsAndFolders) {
    struct Ext {
        const char *path, *ext, *expected;
    };
    // Only the last dot of the file name counts. The dot in the folder a.b is left alone, .hidden
    // is taken as all extension, and b.tar.gz loses just its gz.
    for (auto c : {Ext{"/a.b/c", "mp4", "/a.b/c.mp4"}, Ext{"/a/c.mov", "mp4", "/a/c.mp4"}, Ext{"c", "webm", "c.webm"},
                   Ext{"/a/.hidden", "mp4", "/a/.mp4"}, Ext{"/a/b.tar.gz", "mkv", "/a/b.tar.mkv"}}) {
        EXPECT_EQ(editor::withExt(c.path, c.ext), c.expected) << c.path;
    }
    struct Folder {
        const char *path, *expected;
    };
    // Both kinds of slash separate folders. A root keeps its slash, since C: without one would
    // mean another folder on Windows, and a bare name gives the current folder.
    for (auto c : {Folder{"/x/y.mp4", "/x"}, Folder{"/y.mp4", "/"}, Folder{"y.mp4", "."}, Folder{"C:\\y.mp4", "C:\\"},
                   Folder{"C:/a/y.mp4", "C:/a"}, Folder{"a\\b\\c", "a\\b"}}) {
        EXPECT_EQ(editor::folderOf(c.path), c.expected) << c.path;
    }
    struct Abs {
        const char *path, *expected;
    };
    // A leading ~/ becomes the home folder, and other relative paths are put under the working
    // folder. The result then starts with a slash, so -rf.mp4 cannot be taken for a command-line
    // option.
    for (auto c : {Abs{"/v/out.mp4", "/v/out.mp4"}, Abs{"~/out.mp4", "/home/u/out.mp4"}, Abs{"out.mp4", "/w/out.mp4"},
                   Abs{"-rf.mp4", "/w/-rf.mp4"}, Abs{"sub/o.mp4", "/w/sub/o.mp4"}}) {
        EXPECT_EQ(editor::absoluteOutput(c.path, "/home/u", "/w"), c.expected) << c.path;
    }
}

TEST(ExportPathsTest, DefaultNamesSkipExistingFilesAndFitTheNameLimit) {
    std::set<std::string> existing;
    // The check has three answers: true for taken, false for free, and no value when it failed. It
    // holds the set by reference, so paths added later count.
    auto exists = [&](const std::string& p) -> std::optional<bool> { return existing.contains(p); };
    // A run of spaces and a slash each turn into one underscore, so the name cannot add a folder
    // level.
    EXPECT_EQ(editor::defaultOutput("/v", "My  Film/Cut", "mp4", exists), "/v/My_Film_Cut.mp4");
    existing = {"/v/My_Film_Cut.mp4"};
    EXPECT_EQ(editor::defaultOutput("/v", "My  Film/Cut", "mp4", exists), "/v/My_Film_Cut_1.mp4");
    existing.insert("/v/My_Film_Cut_1.mp4");
    EXPECT_EQ(editor::defaultOutput("/v", "My  Film/Cut", "mp4", exists), "/v/My_Film_Cut_2.mp4");
    // A name that is blank once trimmed gets the fixed fallback name.
    EXPECT_EQ(editor::defaultOutput("/v", "   ", "mp4", exists), "/v/talvo_export.mp4");
    EXPECT_EQ(editor::defaultOutput("/v", "\t Cut \n", "webm", exists), "/v/Cut.webm");

    // A check that fails, or every candidate taken, leaves the output empty.
    EXPECT_EQ(editor::defaultOutput("/v", "a", "mp4", [](const std::string&) { return std::optional<bool>{}; }),
              std::nullopt);
    int asked = 0;
    EXPECT_EQ(editor::defaultOutput("/v", "a", "mp4",
                                    [&](const std::string&) {
                                        ++asked;
                                        return std::optional<bool>{true};
                                    }),
              std::nullopt);
    // The plain name is tried first, then the numbered ones up to the limit, hence one more.
    EXPECT_EQ(asked, editor::kMaxOutputCandidates + 1);

    // Two-byte letters over the limit: the name stops at 255 bytes without splitting one.
    std::string longName;
    for (int i = 0; i < 5000; ++i) longName += "ą";
    std::set<std::string> taken;
    // A path is free the first time it is asked for and taken from then on. Round 0 thus gets the
    // plain name, and round 1 finds that taken and gets _1.
    auto takenFirst = [&](const std::string& p) -> std::optional<bool> { return taken.insert(p).second == false; };
    for (int round = 0; round < 2; ++round) {
        auto out = editor::defaultOutput("/v", longName, "mp4", takenFirst);
        ASSERT_TRUE(out);
        taken.insert(*out);
        // Drops the leading /v/, since the limit holds for the file name and not for the path.
        std::string name = out->substr(3);
        EXPECT_LE(name.size(), 255u);
        std::string base = name.substr(0, name.find(round == 0 ? ".mp4" : "_1.mp4"));
        // An odd count would mean half a letter. The ending .mp4 leaves 251 of the 255 bytes, so
        // whole two-byte letters fill at most 250; _1.mp4 leaves 249, so at most 248.
        EXPECT_EQ(base.size() % 2, 0u) << name.size();
    }
    std::string plain(10000, 'x');
    // One-byte letters can use the limit in full: 251 of them plus .mp4 make 255, after the 3
    // bytes of /v/.
    EXPECT_EQ(editor::defaultOutput("/v", plain, "mp4", exists)->size(), 3u + 255u);
}

TEST(ExportPathsTest, ZonesAndSections) {
    struct Zone {
        std::optional<double> in, out;
        bool given;
    };
    // A zone needs both ends, with the end strictly after the start; otherwise both are dropped
    // together. NaN fails because it compares false with any number.
    for (auto c : {Zone{1, 2, true}, Zone{2, 2, false}, Zone{3, 2, false}, Zone{1, std::nullopt, false},
                   Zone{std::nan(""), 2, false}, Zone{std::nullopt, std::nullopt, false}}) {
        auto z = editor::zoneOf(c.in, c.out);
        EXPECT_EQ(z.first.has_value(), c.given);
        EXPECT_EQ(z.second.has_value(), c.given);
    }
    // No cuts means no sections, not one. Cuts at 0, at the end or past it split nothing, so 0, 10
    // and 12 in 10 seconds leave one section, while 4 and 7 give 0-4, 4-7 and 7-10.
    EXPECT_EQ(editor::sectionCount({}, 10), 0);
    EXPECT_EQ(editor::sectionCount({0, 10, 12}, 10), 1);
    EXPECT_EQ(editor::sectionCount({4, 7}, 10), 3);
}

TEST(ExportPathsTest, TheJobCarriesTheFormsChoices) {
    auto s = settingsFor();
    // Narrowing moves the opening format to MP4 with AV1 and MP3, which is where the job's codecs
    // below come from.
    s.narrowTo(thisMachine());
    s.hardware = false;
    auto p = projectOf(1920, 1080);
    // The frame rate travels as a fraction, about 29.97 here, so nothing is lost to rounding.
    p.fpsNum = 30000;
    p.fpsDen = 1001;
    auto job = editor::exportJob(s, p, "job_4", "/v/out/film.mp4", 1.5, 3);
    EXPECT_EQ(job.id, "job_4");
    // The label is the file name without its folder.
    EXPECT_EQ(job.label, "film.mp4");
    EXPECT_EQ(job.output, "/v/out/film.mp4");
    EXPECT_EQ(job.video, "av1");
    EXPECT_EQ(job.audio, "mp3");
    EXPECT_EQ(job.width, 1920);
    EXPECT_EQ(job.height, 1080);
    EXPECT_EQ(job.fpsNum, 30000);
    EXPECT_EQ(job.fpsDen, 1001);
    // The opening quality is automatic, which the job carries as a bitrate of 0.
    EXPECT_EQ(job.vbKbps, 0);
    EXPECT_FALSE(job.hardware);
    EXPECT_EQ(job.inSec, 1.5);
    EXPECT_EQ(job.outSec, 3);
    EXPECT_EQ(job.status, project::RenderJobStatus::pending);

    s.includeAudio = false;
    // The second size is the source entry, sent as 0 × 0, and the third quality is 6000 kbps.
    s.resolution = s.resolutions[1];
    s.quality = s.qualities[2];
    s.hardware = true;
    auto bare = editor::exportJob(s, p, "job_5", "film.mp4", 0, 0);
    // Leaving the sound out is sent as an empty codec name, although the format still names MP3.
    EXPECT_EQ(bare.audio, "");
    EXPECT_EQ(bare.width, 0);
    EXPECT_EQ(bare.height, 0);
    EXPECT_EQ(bare.vbKbps, 6000);
    EXPECT_TRUE(bare.hardware);  // sent as stored; the engine falls back to software
}
