/*
 * Runs the media services against the real ffmpeg and ffprobe on clips generated once for the
 * whole run, and checks the helper functions on literal input. The MediaTest fixture gives each
 * test its own work, cache and temporary folders and resets the services before and after it, so
 * that a remembered tool path does not cross from one test to the next. Tests drive coroutines
 * through await, which pumps the event loop until the task is done. Where the number of processes
 * matters, a shell script stands in for ffmpeg and logs each start.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pyrane/core/task.hpp"
#include "pyrane/platform/child_process.hpp"
#include "pyrane/testing/glib_pump.hpp"
#include "service/media/frame_probe_service.hpp"
#include "service/media/media_bin.hpp"
#include "service/media/thumbnail_service.hpp"
#include "service/media/timecode_service.hpp"
#include "service/media/tool_args.hpp"
#include "service/media/waveform_service.hpp"

using namespace talvo::media;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using pyrane::core::Task;
using pyrane::platform::ChildOptions;
using pyrane::platform::ChildProcess;

namespace {

std::string readFile(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
void writeFile(const std::string& p, std::string_view bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
// Callers here drop the status, so a failed command shows up later as an expectation on a missing
// or incomplete file.
int sh(const std::string& cmd) { return std::system(cmd.c_str()); }

// One folder of fixtures for the whole run, made with lavfi.
struct Fixtures {
    std::string dir;
    std::string mkv, videoOnly, shortClip, mov, formatTc, photo, logo;
    Fixtures() {
        std::string tmpl = fs::temp_directory_path().string() + "/talvo_media_fx_XXXXXX";
        // g_mkdtemp returns tmpl's own buffer; the assignment copies the path before tmpl goes out
        // of scope.
        dir = g_mkdtemp(tmpl.data());
        mkv = dir + "/av.mkv";
        videoOnly = dir + "/video.mkv";
        shortClip = dir + "/short.mkv";
        mov = dir + "/tc.mov";
        formatTc = dir + "/ftc.nut";
        photo = dir + "/photo.jpg";
        logo = dir + "/logo.png";
        // The bare name runs the ffmpeg on PATH, so making the fixtures adds no line to a test's
        // starts.log.
        std::string ff = "ffmpeg -v error -y ";
        // Three seconds at 25 frames a second give the 75 frames that the score test counts, and
        // the sine track gives the envelope tests their sound.
        sh(ff + "-f lavfi -i testsrc2=size=320x240:rate=25:duration=3 -f lavfi -i sine=frequency=440:duration=3 "
                "-c:v mpeg4 -c:a pcm_s16le " + mkv);
        sh(ff + "-f lavfi -i testsrc2=size=320x180:rate=25:duration=2 -c:v mpeg4 " + videoOnly);
        // Half a second is too short for a frame at 1 s, which forces the thumbnail's second try.
        sh(ff + "-f lavfi -i testsrc2=size=160x120:rate=25:duration=0.5 -c:v mpeg4 " + shortClip);
        // The rate of 30000/1001 shows whether the frames part of a timecode is divided by the
        // exact rate or by a rounded 30.
        sh(ff + "-f lavfi -i testsrc2=size=160x120:rate=30000/1001:duration=1 -c:v mpeg4 -timecode 01:00:10:12 " + mov);
        // -metadata without a stream selector tags the file as a whole, so the timecode has to be
        // found among the format tags.
        sh(ff + "-f lavfi -i testsrc2=size=160x120:rate=25:duration=1 -c:v mpeg4 -metadata timecode=00:00:02:05 " +
           formatTc);
        sh(ff + "-f lavfi -i testsrc2=size=640x480 -frames:v 1 " + photo);
        sh(ff + "-f lavfi -i testsrc2=size=64x48 -vf format=rgba -frames:v 1 " + logo);
    }
    ~Fixtures() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};
// The local static is built on the first call and destroyed at process exit, so the ffmpeg runs
// above happen once and the folder goes away at the end.
Fixtures& fx() {
    static Fixtures f;
    return f;
}

struct MediaTest : ::testing::Test {
    pyrane::core::VirtualEventLoop vloop;
    // Declared after vloop, so it is built on a live loop and destroyed before that loop is.
    pyrane::core::ScopedLoop scoped{vloop};
    std::string work;
    std::string cache;
    std::string tmp;

    void SetUp() override {
        fx();
        std::string tmpl = fs::temp_directory_path().string() + "/talvo_media_t_XXXXXX";
        work = g_mkdtemp(tmpl.data());
        cache = work + "/cache";
        // A temporary folder of the test's own: other programs (the plan runner's tests among them)
        // may be making and removing their score folders in the shared one at the same time.
        tmp = work + "/tmp";
        fs::create_directories(tmp);
        setTempRootForTests(tmp);
        WaveformService::resetForTests();
        ThumbnailService::resetForTests();
        MediaBin::resetForTests();
        std::string c = cache;
        // The hooks capture their own copy of the path and so do not point into this fixture
        // object.
        WaveformService::cacheRoot = [c] { return c; };
        ThumbnailService::cacheRoot = [c] { return c; };
        // A prefix set outside the tests would otherwise decide which ffmpeg runs. MediaBin was
        // reset just above, so the next look-up happens without it.
        unsetenv("TALVO_FFMPEG_PREFIX");
    }
    void TearDown() override {
        unsetenv("TALVO_FFMPEG_PREFIX");
        setTempRootForTests(std::nullopt);
        MediaBin::resetForTests();
        WaveformService::resetForTests();
        ThumbnailService::resetForTests();
        std::error_code ec;
        fs::remove_all(work, ec);
    }
    // Pumps the loop until the task is done, then returns its result. Tests whose task sleeps on a
    // waitFor timer pass a step above zero.
    template <class T>
    T await(Task<T> t, pyrane::core::Duration step = pyrane::core::Duration(0)) {
        // Decoding runs at low priority: on a machine busy with other tests it may wait long.
        EXPECT_TRUE(pyrane::testing::pumpUntil(vloop, [&] { return t.done(); }, 120s, step));
        return t.result();
    }
    // A prefix whose bin/ffmpeg logs each start to a file, then runs the real tool (or fails).
    std::string loggingPrefix(bool failing = false) {
        // exec puts ffmpeg in the shell's own process, so the exit status and any signal sent to
        // the child are ffmpeg's own. The failing form exits after the log line without running
        // the tool.
        return scriptedPrefix(failing ? "exit 1" : "exec \"$REAL\" \"$@\"");
    }
    // The same, with the shell lines that follow the log; $REAL names the real ffmpeg.
    std::string scriptedPrefix(const std::string& body) {
        // Each call reuses this folder and overwrites the script, but the log is only appended to,
        // so starts() adds up over all calls within one test.
        std::string prefix = work + "/prefix";
        fs::create_directories(prefix + "/bin");
        // Searched on PATH and not through MediaBin, which could answer with this very script and
        // make it call itself.
        gchar* found = g_find_program_in_path("ffmpeg");
        std::string real = found;
        g_free(found);
        std::string script = "#!/bin/sh\nREAL=" + real + "\necho start >> " + work + "/starts.log\n" + body + "\n";
        writeFile(prefix + "/bin/ffmpeg", script);
        ::chmod((prefix + "/bin/ffmpeg").c_str(), 0755);
        setenv("TALVO_FFMPEG_PREFIX", prefix.c_str(), 1);
        // MediaBin remembers its first answer, so without this reset a path resolved earlier in
        // the test would stay in use and nothing would be logged.
        MediaBin::resetForTests();
        return prefix;
    }
    // Counts one line per start. A log that does not exist yet reads as empty text and gives 0.
    int starts() {
        std::string log = readFile(work + "/starts.log");
        return static_cast<int>(std::count(log.begin(), log.end(), '\n'));
    }
};

// ---- child processes

TEST_F(MediaTest, ChildProcessFeedsStdinCollectsStdoutAndReportsStatus) {
    ChildOptions o;
    // cat returns only at the end of its input, so reaching exit 3 shows that stdin is closed once
    // stdinBytes has been written.
    o.argv = {"sh", "-c", "cat; echo err-line >&2; echo tail >&2; exit 3"};
    o.stdinBytes = "hello";
    std::vector<std::string> lines;
    o.onStderrLine = [&](std::string_view l) { lines.emplace_back(l); };
    auto exit = await(pyrane::platform::runChild(o));
    EXPECT_TRUE(exit.started);
    EXPECT_EQ(exit.status, 3);
    EXPECT_EQ(exit.out, "hello");
    EXPECT_EQ(lines, (std::vector<std::string>{"err-line", "tail"}));

    o = {};
    o.argv = {"/nonexistent/tool"};
    // A program that cannot be started is reported in the answer, with started false and a reason,
    // and not as an exception.
    auto missing = await(pyrane::platform::runChild(o));
    EXPECT_FALSE(missing.started);
    EXPECT_FALSE(missing.startError.empty());

    o = {};
    o.argv = {"sh", "-c", "head -c 100000 /dev/zero"};
    // The child writes 100000 bytes; the first 1000 are kept and outTruncated tells that more
    // came.
    o.stdoutLimit = 1000;
    auto bounded = await(pyrane::platform::runChild(o));
    EXPECT_EQ(bounded.out.size(), 1000u);
    EXPECT_TRUE(bounded.outTruncated);
}

TEST_F(MediaTest, ChildProcessWaitStepsAreTimersAndKillEndsIt) {
    ChildOptions o;
    o.argv = {"sleep", "30"};
    auto child = ChildProcess::start(o);
    // The step answers false because sleep is still running. Killing the child and then waiting
    // for it is the same sequence that a cancelled score pass goes through.
    auto step = child->waitFor(300ms);
    EXPECT_FALSE(await(step, 100ms));
    child->kill();
    auto exit = await(child->wait());
    EXPECT_TRUE(exit.signalled);
    EXPECT_FALSE(exit.succeeded());
}

// ---- tool location and arguments

TEST_F(MediaTest, ToolLocation) {
    // Only the ffmpeg path exists here, so ffprobe under the same prefix falls back to its bare
    // name: each tool is tested by itself.
    auto exists = [](const std::string& p) { return p == "/opt/x/bin/ffmpeg"; };
    EXPECT_EQ(MediaBin::resolveBin("ffmpeg", exists, "/opt/x"), "/opt/x/bin/ffmpeg");
    EXPECT_EQ(MediaBin::resolveBin("ffprobe", exists, "/opt/x"), "ffprobe");
    EXPECT_EQ(MediaBin::resolveBin("ffmpeg", exists, ""), "ffmpeg");
    EXPECT_EQ(MediaBin::resolveBin("ffmpeg", exists, std::nullopt), "ffmpeg");
    // The prefix is joined as it stands, so a trailing slash gives a double one, which POSIX reads
    // as a single separator.
    EXPECT_EQ(MediaBin::resolveBin("ffmpeg", [](auto&) { return true; }, "/p/"), "/p//bin/ffmpeg");

    // A variable that is set but empty counts as unset.
    setenv("TALVO_FFMPEG_PREFIX", "", 1);
    MediaBin::resetForTests();
    EXPECT_EQ(MediaBin::ffmpeg(), "ffmpeg");
    // The logging prefix holds a script for ffmpeg alone, which is why ffprobe still resolves to
    // the bare name below.
    std::string prefix = loggingPrefix();
    EXPECT_EQ(MediaBin::ffmpeg(), prefix + "/bin/ffmpeg");
    EXPECT_EQ(MediaBin::ffprobe(), "ffprobe");
    setenv("TALVO_FFMPEG_PREFIX", "/elsewhere", 1);
    EXPECT_EQ(MediaBin::ffmpeg(), prefix + "/bin/ffmpeg");  // resolved once
}

TEST_F(MediaTest, ArgumentForms) {
    // Seconds are written in plain decimals with at least one place, even at 1e21, where common
    // number formatting would switch to an exponent.
    EXPECT_EQ(secondsArg(1), "1.0");
    EXPECT_EQ(secondsArg(2.5), "2.5");
    EXPECT_EQ(secondsArg(0.1), "0.1");
    EXPECT_EQ(secondsArg(1e21), "1000000000000000000000.0");
    // The text itself holds two backslashes before the colon, three before the quote and one
    // before each of , [ ] and ;. ffmpeg removes escapes twice, first for the filter graph and
    // then for the filter's options, and the last group is special to the graph alone.
    EXPECT_EQ(escapeFilterValue("/a:b'c"), "/a\\\\:b\\\\\\'c");
    EXPECT_EQ(escapeFilterValue("x,y[z];"), "x\\,y\\[z\\]\\;");
    EXPECT_EQ(inputArgs("/m/a.mp4"), (std::vector<std::string>{"-protocol_whitelist", "file", "-i", "file:/m/a.mp4"}));
    // Even a name with a leading dash turns into a file: URL, so ffmpeg cannot read it as an
    // option.
    EXPECT_TRUE(fileUrl("-h").starts_with("file:/"));
    EXPECT_EQ(cacheDigest("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // "é" is one UTF-16 unit 0xE9; a broken byte counts as U+FFFD, i.e. 0xFD.
    gchar* e9 = g_compute_checksum_for_string(G_CHECKSUM_SHA1, "\xE9", 1);
    gchar* fd = g_compute_checksum_for_string(G_CHECKSUM_SHA1, "\xFD", 1);
    EXPECT_EQ(cacheDigest("\xC3\xA9"), e9);
    EXPECT_EQ(cacheDigest("\xFF"), fd);
    g_free(e9);
    g_free(fd);
}

// ---- envelopes

TEST_F(MediaTest, EnvelopeArithmetic) {
    // A sample takes two bytes, so a window of 80 takes 160. 161 bytes leave half a sample, which
    // is ignored; 162 leave a whole one, which opens a second window.
    std::string pcm161(161, '\0'), pcm162(162, '\0');
    EXPECT_EQ(WaveformService::computePeaks(pcm161, 80).size(), 1u);
    EXPECT_EQ(WaveformService::computePeaks(pcm162, 80).size(), 2u);
    // The explicit length keeps the zero byte, at which a plain literal would end. The two bytes
    // are one little-endian sample, and full scale is 32768, so its peak is exactly 1.0.
    std::string one("\x00\x80", 2);  // -32768
    EXPECT_EQ(WaveformService::computePeaks(one, 80), (Envelope{1.0}));
    // A leading byte of 1 marks the version, then each value takes one byte in steps of 1/255. 0.5
    // gives 127.5 and is rounded up to 0x80, -3 is raised to 0, and NaN comes out as 0xFF.
    EXPECT_EQ(WaveformService::encodePeaks({1.0, 0.0, NAN, -3, 0.5}), std::string("\x01\xFF\x00\xFF\x00\x80", 6));
    // Empty data and a different version byte are no envelope at all, while the right version byte
    // alone is a valid envelope without values.
    EXPECT_FALSE(WaveformService::decodePeaks(""));
    EXPECT_FALSE(WaveformService::decodePeaks("\x02\x10"));
    EXPECT_EQ(WaveformService::decodePeaks("\x01")->size(), 0u);
    // The samples are 16384 and -16384, each half of full scale. Their squares are 0.25, so the
    // mean is 0.25 and its root 0.5.
    EXPECT_EQ(WaveformService::computeRms(std::string("\x00\x40\x00\xC0", 4), 80), (Envelope{0.5}));
    // A window of 0 is treated as one sample: 161 bytes hold 80 whole samples and give 80 values.
    EXPECT_EQ(WaveformService::computePeaks(pcm161, 0).size(), 80u);

    // Pieces of any size give the same values as the whole.
    std::string pcm;
    for (int i = 0; i < 1001; ++i) pcm += static_cast<char>((i * 37) & 0xFF);
    EnvelopeBuilder b(80);
    // Pieces of seven bytes cut through two-byte samples, so the builder has to carry an odd byte
    // over to the next feed.
    for (std::size_t at = 0; at < pcm.size(); at += 7) b.feed(std::string_view(pcm).substr(at, 7));
    EXPECT_EQ(b.peaks(), WaveformService::computePeaks(pcm, 80));
    EXPECT_EQ(b.rms(), WaveformService::computeRms(pcm, 80));
}

TEST_F(MediaTest, PeaksAreSharedCachedOnDiskAndMatchFfmpegStats) {
    loggingPrefix();
    // Both requests are made before either is awaited, so the second has to join the first one's
    // run; the single start below shows that it did.
    auto a = WaveformService::peaks(fx().mkv);
    auto b = WaveformService::peaks(fx().mkv);
    auto peaks = await(a);
    EXPECT_EQ(await(b), peaks);
    EXPECT_EQ(starts(), 1);
    // Three seconds at 4000 samples a second are 12000 samples, which make 150 windows of 80.
    ASSERT_EQ(peaks.size(), 150u);
    auto rms = await(WaveformService::rms(fx().mkv));
    ASSERT_EQ(rms.size(), 150u);
    // The RMS envelope takes a run of its own and is not filled in by the peak pass.
    EXPECT_EQ(starts(), 2);

    // ffmpeg's own statistics per 80-sample window.
    std::string stats = work + "/stats.txt";
    sh("ffmpeg -v error -protocol_whitelist file -i file:" + fx().mkv +
       " -af aformat=sample_fmts=s16:sample_rates=4000:channel_layouts=mono,asetnsamples=n=80:p=0,astats=metadata=1:reset=1,ametadata=print:file=" + stats +
       " -f null -");
    std::istringstream lines(readFile(stats));
    std::string line;
    // astats gives raw extremes and an RMS level in dB of 32767, where full scale here is 32768.
    std::vector<double> refPeak, refRms;
    double lo = 0;
    while (std::getline(lines, line)) {
        // The sum works only if the minimum is printed ahead of the maximum in each window, so
        // that lo belongs to the same window when the peak is pushed. Each of the three keys is 31
        // characters long, hence substr(31).
        if (line.starts_with("lavfi.astats.Overall.Min_level=")) lo = std::stod(line.substr(31));
        if (line.starts_with("lavfi.astats.Overall.Max_level="))
            refPeak.push_back(std::max(-lo, std::stod(line.substr(31))) / 32768.0);
        if (line.starts_with("lavfi.astats.Overall.RMS_level="))
            refRms.push_back(std::pow(10, std::stod(line.substr(31)) / 20) * 32767.0 / 32768.0);
    }
    ASSERT_EQ(refPeak.size(), peaks.size());
    for (std::size_t i = 0; i < peaks.size(); ++i) {
        EXPECT_NEAR(peaks[i], refPeak[i], 1e-6) << i;
        EXPECT_NEAR(rms[i], refRms[i], 1e-6) << i;
    }

    // A later process reads the peak file: no process, values in steps of 1/255.
    WaveformService::resetForTests();
    std::string c = cache;
    // Set again after each reset, so that the peak files are still looked for in this test's
    // cache.
    WaveformService::cacheRoot = [c] { return c; };
    auto again = await(WaveformService::peaks(fx().mkv));
    EXPECT_EQ(starts(), 2);
    ASSERT_EQ(again.size(), peaks.size());
    for (std::size_t i = 0; i < again.size(); ++i) {
        // Rounding to a byte moves a value by half a step at most. The check after it shows that
        // the value did come from a byte, since 255 times it is a whole number.
        EXPECT_NEAR(again[i], peaks[i], 0.5 / 255 + 1e-12);
        EXPECT_NEAR(again[i] * 255, std::round(again[i] * 255), 1e-9);
    }
    auto pk = *WaveformService::peakFileFor(fx().mkv);
    // One version byte and 150 values.
    EXPECT_EQ(readFile(pk).size(), 151u);

    // A peak file of another version is recomputed and overwritten; a version-only one is empty.
    writeFile(pk, "\x02\x01\x02");
    WaveformService::resetForTests();
    WaveformService::cacheRoot = [c] { return c; };
    EXPECT_EQ(await(WaveformService::peaks(fx().mkv)).size(), 150u);
    EXPECT_EQ(starts(), 3);
    EXPECT_EQ(readFile(pk).size(), 151u);
    writeFile(pk, "\x01");
    WaveformService::resetForTests();
    WaveformService::cacheRoot = [c] { return c; };
    EXPECT_TRUE(await(WaveformService::peaks(fx().mkv)).empty());
    EXPECT_EQ(starts(), 3);
    // One over the size bound is not read at all.
    fs::resize_file(pk, (std::size_t(16) << 20) + 1);
    WaveformService::resetForTests();
    WaveformService::cacheRoot = [c] { return c; };
    EXPECT_EQ(await(WaveformService::peaks(fx().mkv)).size(), 150u);
    EXPECT_EQ(starts(), 4);
    EXPECT_EQ(readFile(pk).size(), 151u);
    // No temporary file is left beside the peak files.
    int files = 0;
    // A file with another extension adds 100, so a left-over cannot pass for the one peak file
    // expected.
    for (auto& e : fs::directory_iterator(cache + "/talvo/waveforms")) files += e.path().extension() == ".pk" ? 1 : 100;
    EXPECT_EQ(files, 1);
}

TEST_F(MediaTest, TouchedFileGetsNewPeakFile) {
    std::string copy = work + "/copy.mkv";
    fs::copy_file(fx().mkv, copy);
    ASSERT_FALSE(await(WaveformService::peaks(copy)).empty());
    auto first = *WaveformService::peakFileFor(copy);
    // UTIME_OMIT leaves the access time alone. Only the modification time changes, with the same
    // path, size and bytes, so the new peak file name has to come from that time.
    struct timespec times[2] = {{0, UTIME_OMIT}, {1234567890, 0}};
    ::utimensat(AT_FDCWD, copy.c_str(), times, 0);
    WaveformService::resetForTests();
    std::string c = cache;
    WaveformService::cacheRoot = [c] { return c; };
    ASSERT_FALSE(await(WaveformService::peaks(copy)).empty());
    auto second = *WaveformService::peakFileFor(copy);
    EXPECT_NE(first, second);
    EXPECT_TRUE(fs::exists(first));
    EXPECT_TRUE(fs::exists(second));
}

TEST_F(MediaTest, NoAudioOrOutsidePathsGiveEmptyEnvelopes) {
    EXPECT_TRUE(await(WaveformService::peaks(fx().videoOnly)).empty());
    EXPECT_TRUE(await(WaveformService::rms(fx().videoOnly)).empty());
    // The folder may be absent or empty, but a clip without sound must not leave a peak file in
    // it.
    EXPECT_FALSE(fs::exists(cache + "/talvo/waveforms") && !fs::is_empty(cache + "/talvo/waveforms"));
    // The first would open a second file through the concat protocol, the second would go to the
    // network, and the third looks like an option. Each has to give an empty envelope.
    for (std::string p : {"concat:/etc/hostname|" + fx().mkv, std::string("http://127.0.0.1:1/x"), std::string("-h")}) {
        EXPECT_TRUE(await(WaveformService::peaks(p)).empty()) << p;
        EXPECT_TRUE(await(WaveformService::rms(p)).empty()) << p;
    }
    // A local playlist naming an http segment is refused.
    std::string m3u = work + "/list.m3u8";
    // The playlist is itself a readable local file, so a check of the given path alone would let
    // it through.
    writeFile(m3u, "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nhttp://127.0.0.1:1/seg.ts\n#EXT-X-ENDLIST\n");
    EXPECT_TRUE(await(WaveformService::rms(m3u)).empty());
}

// ---- thumbnails

TEST_F(MediaTest, Thumbnails) {
    loggingPrefix();
    auto thumb = await(ThumbnailService::thumbnailFor(fx().mkv));
    ASSERT_TRUE(thumb);
    EXPECT_EQ(starts(), 1);
    gchar* out = nullptr;
    // csv=p=0 drops the section name and leaves "width,height". The 320x240 picture comes out at
    // 192x144, the same 4:3 shape.
    std::string probe = "ffprobe -v error -select_streams v -show_entries stream=width,height -of csv=p=0 " + *thumb;
    g_spawn_command_line_sync(probe.c_str(), &out, nullptr, nullptr, nullptr);
    EXPECT_EQ(std::string(out), "192,144\n");
    g_free(out);
    EXPECT_EQ(await(ThumbnailService::thumbnailFor(fx().mkv)), thumb);
    EXPECT_EQ(starts(), 1);
    // With the stored picture gone, the request has to make it again and not just repeat the
    // remembered path, which takes the count to 2.
    fs::remove(*thumb);
    EXPECT_EQ(await(ThumbnailService::thumbnailFor(fx().mkv)), thumb);
    EXPECT_EQ(starts(), 2);
    // The 0.5 s clip has no frame at 1 s: the try at 0 s makes it.
    EXPECT_TRUE(await(ThumbnailService::thumbnailFor(fx().shortClip)));
    // The failed try and the second one take the count from 2 to 4.
    EXPECT_EQ(starts(), 4);
    // A missing source is turned down before ffmpeg is started, so the count stays at 4.
    EXPECT_FALSE(await(ThumbnailService::thumbnailFor(work + "/missing.mkv")));
    EXPECT_EQ(starts(), 4);
    // Single pictures: a JPEG that no seek reads, and a PNG.
    for (const auto& still : {fx().photo, fx().logo}) {
        auto made = await(ThumbnailService::thumbnailFor(still));
        ASSERT_TRUE(made) << still;
        EXPECT_GT(fs::file_size(*made), 0u) << still;
    }
}

TEST_F(MediaTest, FailingThumbnailLeavesNothing) {
    loggingPrefix(true);
    EXPECT_FALSE(await(ThumbnailService::thumbnailFor(fx().mkv)));
    EXPECT_EQ(starts(), 3);  // at 1 s, at 0 s, and from the start without a seek
    // is_empty throws for a folder that does not exist, so this shows both that the folder was
    // made and that no partial picture stayed in it.
    EXPECT_TRUE(fs::is_empty(cache + "/talvo/thumbnails"));
    for (std::string p : {std::string("http://127.0.0.1:1/x"), std::string("-h")})
        EXPECT_FALSE(await(ThumbnailService::thumbnailFor(p)));
}

// ---- frames and scenes

TEST_F(MediaTest, FrameGrabsInBatchesAndDisposal) {
    // Each grab logs its start and its end, so the log shows how many ran at once.
    scriptedPrefix("\"$REAL\" \"$@\"; s=$?; echo end >> " + work + "/starts.log; exit $s");
    FrameProbeService probe;
    // The times are out of order, so a sorted answer cannot come from the input order. Ten of them
    // make batches of 4, 4 and 2, which gives the progress values 0.4, 0.8 and 1.0.
    std::vector<double> times{2.5, 0.1, 1, 0.2, 2, 0.3, 1.5, 0.4, 0.5, 9};
    std::vector<double> progress;
    ExtractOptions o;
    o.onProgress = [&](double f) { progress.push_back(f); };
    auto frames = await(probe.extractFrames(fx().mkv, times, o));
    ASSERT_EQ(frames.size(), 9u);  // 9 s lies past the end
    for (std::size_t i = 1; i < frames.size(); ++i) EXPECT_LT(frames[i - 1].time, frames[i].time);
    EXPECT_EQ(progress, (std::vector<double>{0.4, 0.8, 1.0}));
    std::istringstream log(readFile(work + "/starts.log"));
    int running = 0, most = 0, started = 0;
    for (std::string line; std::getline(log, line);) {
        // A start adds one and an end takes one away, so the highest value reached is the largest
        // number of grabs alive at the same time.
        running += line == "start" ? 1 : -1;
        started += line == "start";
        most = std::max(most, running);
    }
    EXPECT_EQ(started, 10);
    EXPECT_LE(most, 4);
    std::string folder = fs::path(frames[0].path).parent_path();
    EXPECT_TRUE(fs::path(folder).filename().string().starts_with("talvo_frames_"));

    // Another folder named in the list is left alone.
    std::string foreign = work + "/talvo_frames_user";
    fs::create_directories(foreign);
    writeFile(foreign + "/f0.jpg", "x");
    auto list = frames;
    list.push_back({foreign + "/f0.jpg", 0});
    auto disposed = probe.disposeFrames(list);
    // disposeFrames is a plain function that returns a completed task, so the folders are gone
    // without pumping the loop.
    EXPECT_TRUE(disposed.done());
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(fs::exists(foreign + "/f0.jpg"));

    // Cancellation between batches keeps what was grabbed.
    int asked = 0;
    ExtractOptions c;
    // extractFrames asks once on entry and once ahead of each batch. The first two answers are
    // false and the third stops it before the second batch, which leaves the four frames of the
    // first.
    c.isCancelled = [&] { return ++asked > 2; };
    auto some = await(probe.extractFrames(fx().mkv, times, c));
    EXPECT_EQ(some.size(), 4u);
    probe.disposeFrames(some);
    EXPECT_TRUE(await(probe.extractFrames(fx().mkv, {})).empty());
    EXPECT_TRUE(await(probe.extractFrames("-h", {1.0})).empty());
}

TEST_F(MediaTest, GrabArgumentsKeepSeekAheadOfInput) {
    // No -vf appears because the width is 0 by default, and 2 is the default quality. Both are
    // read once from the environment, so the expectation holds only while TALVO_FRAME_WIDTH and
    // TALVO_FRAME_QUALITY are unset.
    auto args = FrameProbeService::grabArgs("/m/a.mkv", 1, "/t/f0.jpg");
    EXPECT_EQ(args, (std::vector<std::string>{"-ss", "1.0", "-protocol_whitelist", "file", "-i", "file:/m/a.mkv",
                                              "-frames:v", "1", "-q:v", "2", "-y", "file:/t/f0.jpg"}));
    EXPECT_EQ(FrameProbeService::parseWholeNumber("abc"), std::nullopt);
    EXPECT_EQ(FrameProbeService::parseWholeNumber("640"), 640);
    EXPECT_EQ(FrameProbeService::parseWholeNumber("64x"), std::nullopt);
}

TEST_F(MediaTest, ScoresAndScenesWithAnAwkwardTempFolder) {
    // The scores file's path sits inside the filter graph: ":" and "'" must not end it.
    std::string odd = work + "/a:b'c";
    fs::create_directories(odd);
    setTempRootForTests(odd);
    FrameProbeService probe;
    auto scores = await(probe.scores(fx().mkv));
    ASSERT_TRUE(scores);
    // Each of the clip's frames has an entry, 3 s at 25 a second, with the first frame among them.
    EXPECT_EQ(scores->size(), 75u);
    EXPECT_TRUE(await(SceneDetectService().detect(fx().mkv)).has_value());
    EXPECT_FALSE(await(probe.scores("concat:" + fx().mkv + "|" + fx().mkv)).has_value());
    // Three passes used this root, the last of them without an answer, and each has to have
    // removed its own folder.
    EXPECT_TRUE(fs::is_empty(odd));
    setTempRootForTests(tmp);
}

TEST_F(MediaTest, CancelledScorePassIsKilledAndLeavesNoFolder) {
    std::string big = work + "/long.mkv";
    // A minute of video keeps the pass busy long enough to be cancelled midway, and -q:v 31 picks
    // the coarsest quality to keep the file small.
    sh("ffmpeg -v error -y -f lavfi -i testsrc2=size=640x360:rate=25:duration=60 -c:v mpeg4 -q:v 31 " + big);
    FrameProbeService probe;
    bool cancel = false;
    auto t = probe.scores(big, [&] { return cancel; });
    // The condition is never true, so this pumps for the full 50 ms and lets the pass get under
    // way before the flag is set.
    pyrane::testing::pumpUntil(vloop, [] { return false; }, 50ms);
    cancel = true;
    auto answer = await(t, 100ms);
    EXPECT_FALSE(answer.has_value());
    // The killed child is waited for and its folder removed before the answer is given, so nothing
    // may be left by now.
    for (auto& e : fs::directory_iterator(tempRoot()))
        EXPECT_FALSE(e.path().filename().string().starts_with("talvo_scores_")) << e.path();
}

TEST_F(MediaTest, ScoresFollowTheScoresFileWhateverTheExitStatus) {
    // What the process left behind decides: a written file is read even after a failure; no file
    // is no change after a normal end and a failure otherwise.
    struct Case {
        const char* body;
        // None stands for a failed pass and 0 for an empty list. The 13 is what half a second at
        // 25 frames a second comes to, 12.5 rounded up.
        std::optional<std::size_t> scores;
        std::optional<std::size_t> cuts;
    } cases[] = {
        {"\"$REAL\" \"$@\"; exit 1", 13, 0},
        {"exit 0", 0, 0},
        {"exit 1", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        scriptedPrefix(c.body);
        auto scores = await(FrameProbeService().scores(fx().shortClip));
        ASSERT_EQ(scores.has_value(), c.scores.has_value()) << c.body;
        if (scores) {
            EXPECT_EQ(scores->size(), *c.scores) << c.body;
        }
        // ffmpeg's scene scores run from 0 to 1, so none passes a threshold of 2.0 and the cuts
        // are an empty list wherever there is an answer.
        auto cuts = await(SceneDetectService().detect(fx().shortClip, 2.0));
        ASSERT_EQ(cuts.has_value(), c.cuts.has_value()) << c.body;
        if (cuts) {
            EXPECT_EQ(cuts->size(), *c.cuts) << c.body;
        }
    }
    for (auto& e : fs::directory_iterator(tempRoot()))
        EXPECT_FALSE(e.path().filename().string().starts_with("talvo_scores_")) << e.path();
}

TEST(FrameScores, ParsingSamplingAndCuts) {
    // Frame 1 has no score line, so the next time pushes it with 0. Frame 2's first score line
    // holds no number and is passed over, so the 0.25 after it counts. Frame 3 is still pending
    // when the text ends and also gets 0.
    auto s = parseFrameScores(
        "frame:0 pts:0 pts_time:0\nlavfi.scene_score=0.5\nframe:1 pts:1 pts_time:0.04\nframe:2 pts_time:1.5\n"
        "lavfi.scene_score=x\nlavfi.scene_score=0.25\nframe:3 pts_time:2\n");
    EXPECT_EQ(s, (std::vector<Score>{{0.5, 0}, {0, 0.04}, {0.25, 1.5}, {0, 2}}));
    // A pts_time: without a number opens no frame, so there is nothing to push at the end.
    EXPECT_TRUE(parseFrameScores("junk\n\x01\x02 pts_time:\n").empty());

    std::vector<Score> four{{0.2, 0}, {0.2, 0.5}, {0.2, 1.0}, {0.2, 1.5}};
    // 1.5 s is left out: since the pick at 1.0 s only 0.2 has gathered, and the gap is half a
    // second.
    EXPECT_EQ(sampleFrameTimes(four), (std::vector<double>{0, 1.0}));
    std::vector<Score> still;
    // Without any change the 10 s limit alone picks frames. 25 s is only 5 s after the pick at 20
    // and is left out.
    for (int i = 0; i <= 25; ++i) still.push_back({0, double(i)});
    EXPECT_EQ(sampleFrameTimes(still), (std::vector<double>{0, 10, 20}));
    std::vector<Score> thirty;
    // Every later frame scores above 0.3 and lies 2 s after the one before, so all thirty become
    // picks and six have to go. The first scores 0 and still stays, because of its infinite
    // weight.
    for (int i = 0; i < 30; ++i) thirty.push_back({i == 0 ? 0 : 0.3 + 0.01 * ((i * 7) % 30), double(i * 2)});
    auto kept = sampleFrameTimes(thirty);
    ASSERT_EQ(kept.size(), 24u);
    EXPECT_EQ(kept.front(), 0);
    EXPECT_TRUE(std::is_sorted(kept.begin(), kept.end()));
    EXPECT_TRUE(sampleFrameTimes({}).empty());

    // 0.4 is not above the threshold, the entry at 0.04 s is too early to count as a cut, and the
    // two at 2 s become one. 1.5 s comes last in the input and first in the answer.
    EXPECT_EQ(sceneTimesFrom({{0.4, 1}, {0.5, 0.04}, {0.9, 2}, {0.8, 2}, {0.41, 1.5}}, 0.4),
              (std::vector<double>{1.5, 2}));
}

// ---- timecode and chapters

TEST_F(MediaTest, TimecodeFromFilesAndProbeAnswers) {
    auto mov = await(TimecodeService::startSeconds(fx().mov));
    ASSERT_TRUE(mov);
    // 01:00:10 is 3610 s, and the 12 frames after it are divided by the exact rate.
    EXPECT_NEAR(*mov, 3610 + 12 / (30000.0 / 1001), 1e-9);
    auto ftc = await(TimecodeService::startSeconds(fx().formatTc));
    ASSERT_TRUE(ftc);
    EXPECT_NEAR(*ftc, 2 + 5 / 25.0, 1e-9);
    EXPECT_FALSE(await(TimecodeService::startSeconds(fx().mkv)));
    EXPECT_FALSE(await(TimecodeService::startSeconds("-h")));

    // The rate 0/0 cannot be used. The expected 1.4 is 1 s plus 10 frames at an assumed 25 a
    // second.
    auto j = nlohmann::json::parse(R"({"streams":[{"codec_type":"video","r_frame_rate":"0/0"}],
                                       "format":{"tags":{"timecode":"00:00:01:10"}}})");
    EXPECT_EQ(TimecodeService::timecodeFromProbe(j), 1.4);
    EXPECT_EQ(TimecodeService::_parseRate("30000/1001"), 30000.0 / 1001);
    EXPECT_EQ(TimecodeService::_parseRate("25"), 25);
    EXPECT_EQ(TimecodeService::_parseRate(""), 0);
    EXPECT_EQ(TimecodeService::_parseRate("x/2"), 0);
    EXPECT_FALSE(TimecodeService::parseProbe("[1]"));
    EXPECT_FALSE(TimecodeService::parseProbe("{"));
    // Brackets nested this deep must end as no answer and not exhaust the stack.
    EXPECT_FALSE(TimecodeService::parseProbe(std::string(100000, '[')));
    // Entries in streams that are not objects are passed over without an exception.
    EXPECT_FALSE(TimecodeService::timecodeFromProbe(nlohmann::json::parse(R"({"streams":[1,"x"]})")));
}

TEST(TimecodeRate, InfiniteAndNonPositiveRatesAreUnreadable) {
    // A rate of infinity would read every timecode's frames part as nothing.
    for (const char* text : {"inf", "-inf", "nan", "1e999", "1e999/1", "25/inf", "1e300/1e-10", "1e308/1e-308", "-25",
                             "0/1", "25/-1", "25/0"}) {
        // 1e300/1e-10 and 1e308/1e-308 have finite parts but a quotient that overflows, so testing
        // the two parts alone would not be enough.
        EXPECT_EQ(TimecodeService::_parseRate(text), 0) << text;
    }
    auto j = nlohmann::json::parse(R"({"streams":[{"codec_type":"video","r_frame_rate":"inf"}],
                                       "format":{"tags":{"timecode":"00:00:01:10"}}})");
    EXPECT_EQ(TimecodeService::timecodeFromProbe(j), 1.4);
}

TEST_F(MediaTest, ChapterEmbedding) {
    // The file's own extension is used again. A name without one gets mp4, a leading dot does not
    // begin an extension, and the dot in /v.d belongs to the folder.
    EXPECT_EQ(ChapterEmbedService::outputPathFor("/v/a.mov"), "/v/a.mov.chapters.mov");
    EXPECT_EQ(ChapterEmbedService::outputPathFor("/v/clip"), "/v/clip.chapters.mp4");
    EXPECT_EQ(ChapterEmbedService::outputPathFor("/v/.hidden"), "/v/.hidden.chapters.mp4");
    EXPECT_EQ(ChapterEmbedService::outputPathFor("/v.d/clip"), "/v.d/clip.chapters.mp4");

    std::string clip = work + "/clip";
    sh("ffmpeg -v error -y -f lavfi -i testsrc2=size=160x120:rate=25:duration=3 -f lavfi -i sine=duration=3 "
       "-c:v mpeg4 -c:a aac -f mp4 " + clip);
    ::chmod(clip.c_str(), 0640);
    std::string link = work + "/link";
    // Embedding is called through the link: the link has to stay a link while the file behind it
    // changes.
    fs::create_symlink(clip, link);
    // With -c copy, framemd5 hashes the stored packets without decoding them, so equal text before
    // and after means that picture and sound were not encoded again.
    std::string hashes = "ffmpeg -v error -i " + clip + " -map 0:v -map 0:a -c copy -f framemd5 - 2>/dev/null";
    auto capture = [](const std::string& cmd) {
        gchar* out = nullptr;
        // g_spawn_command_line_sync runs no shell, and the redirection in the hash command needs
        // one.
        g_spawn_command_line_sync(("sh -c \"" + cmd + "\"").c_str(), &out, nullptr, nullptr, nullptr);
        std::string s = out ? out : "";
        g_free(out);
        return s;
    };
    std::string before = capture(hashes);
    // The user's own file under the sibling name is never touched.
    writeFile(clip + ".chapters.mp4", "mine");

    loggingPrefix();
    // An empty chapter list is turned down before ffmpeg is started.
    EXPECT_FALSE(await(ChapterEmbedService::embed(link, {}, 3)));
    EXPECT_EQ(starts(), 0);
    std::vector<talvo::bloc::editor::Chapter> chapters{{0, "Intro"}, {1.5, "Main; part"}};
    EXPECT_TRUE(await(ChapterEmbedService::embed(link, chapters, 3)));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(readFile(clip + ".chapters.mp4"), "mine");
    // The mode was set to 0640 before the call, so a result with default permissions would fail
    // here.
    EXPECT_EQ(fs::status(clip).permissions() & fs::perms::all, fs::perms(0640));
    std::string listed = capture("ffprobe -v error -show_chapters -of csv " + clip);
    EXPECT_NE(listed.find("Intro"), std::string::npos) << listed;
    EXPECT_NE(listed.find("Main; part"), std::string::npos) << listed;
    // The picture and sound packets are the same bytes (the chapters add their own track).
    EXPECT_TRUE(capture(hashes) == before);
    int siblings = 0;
    // Only the user's own file may carry .chapters in its name; a working file left behind would
    // make it two.
    for (auto& e : fs::directory_iterator(work)) siblings += e.path().string().find(".chapters") != std::string::npos;
    EXPECT_EQ(siblings, 1);

    std::string original = readFile(clip);
    // This script exits with 1 and writes no output, so the clip has to be byte for byte what it
    // was.
    loggingPrefix(true);
    EXPECT_FALSE(await(ChapterEmbedService::embed(clip, chapters, 3)));
    EXPECT_EQ(readFile(clip), original);
    siblings = 0;
    for (auto& e : fs::directory_iterator(work)) siblings += e.path().string().find(".chapters") != std::string::npos;
    EXPECT_EQ(siblings, 1);
    EXPECT_FALSE(await(ChapterEmbedService::embed("http://127.0.0.1:1/x", chapters, 3)));
    for (auto& e : fs::directory_iterator(tempRoot()))
        EXPECT_FALSE(e.path().filename().string().starts_with("talvo_chapters_"));
}

TEST_F(MediaTest, ChapterEmbeddingKeepsTheFilesOwnContainer) {
    auto capture = [](const std::string& cmd) {
        gchar* out = nullptr;
        g_spawn_command_line_sync(cmd.c_str(), &out, nullptr, nullptr, nullptr);
        std::string s = out ? out : "";
        g_free(out);
        return s;
    };
    auto describe = [&](const std::string& path) {
        return capture("ffprobe -v error -show_entries format=format_name:format_tags=major_brand:stream_tags=timecode "
                       "-show_chapters -of compact " + path);
    };
    // A Matroska file and a camera MOV with a timecode track, neither named by its container.
    std::string mkv = work + "/take", mov = work + "/C0001", movNamed = work + "/cam.mov";
    sh("ffmpeg -v error -y -f lavfi -i testsrc2=size=160x120:rate=25:duration=2 -f lavfi -i sine=duration=2 "
       "-c:v mpeg4 -c:a aac -f matroska " + mkv);
    sh("ffmpeg -v error -y -f lavfi -i testsrc2=size=160x120:rate=25:duration=2 -f lavfi -i sine=duration=2 "
       "-c:v mpeg4 -c:a aac -timecode 01:00:10:12 -f mov " + mov);
    // The same bytes under a name with an extension: the container has to come out the same for
    // both.
    fs::copy_file(mov, movNamed);
    std::vector<talvo::bloc::editor::Chapter> chapters{{0, "Intro"}, {1, "Main"}};
    struct Row {
        // ffprobe reports one format_name for the whole MOV and MP4 family, so the major brand has
        // to tell them apart. A brand is four characters long, hence the two blanks after qt.
        std::string path, container;
    } rows[] = {{mkv, "format_name=matroska,webm"}, {mov, "major_brand=qt  "}, {movNamed, "major_brand=qt  "}};
    for (const auto& r : rows) {
        EXPECT_TRUE(await(ChapterEmbedService::embed(r.path, chapters, 2))) << r.path;
        std::string after = describe(r.path);
        EXPECT_NE(after.find(r.container), std::string::npos) << r.path << "\n" << after;
        EXPECT_NE(after.find("title=Main"), std::string::npos) << r.path << "\n" << after;
        // The Matroska file was made without a timecode, so only the two MOV rows are checked for
        // it.
        if (r.path != mkv) EXPECT_NE(after.find("timecode=01:00:10:12"), std::string::npos) << r.path << "\n" << after;
    }
    // A file ffprobe cannot read is left as it was and ffmpeg never runs.
    std::string text = work + "/notes";
    writeFile(text, "not media");
    loggingPrefix();
    EXPECT_FALSE(await(ChapterEmbedService::embed(text, chapters, 2)));
    EXPECT_EQ(readFile(text), "not media");
    // The logging prefix holds only ffmpeg, so this count says nothing about ffprobe, which comes
    // from PATH and is not logged.
    EXPECT_EQ(starts(), 0);
    for (auto& e : fs::directory_iterator(work)) EXPECT_EQ(e.path().string().find(".chapters"), std::string::npos);

    using Rewrite = ChapterEmbedService::Rewrite;
    struct ProbeRow {
        const char* probe;
        // None means that the file must be left alone; otherwise the muxer to write with and the
        // indexes of the streams to leave out.
        std::optional<std::pair<std::string, std::vector<int>>> rewrite;
    } probes[] = {
        {R"({"format":{"format_name":"matroska,webm"}})", {{"matroska", {}}}},
        {R"({"format":{"format_name":"mov,mp4,m4a,3gp,3g2,mj2","tags":{"major_brand":"isom"}},
             "streams":[{"index":0,"codec_tag_string":"avc1"},{"index":2,"codec_tag_string":"tmcd"}]})",
         {{"mp4", {2}}}},
        {R"({"format":{"format_name":"mov,mp4,m4a,3gp,3g2,mj2"}})", {{"mp4", {}}}},
        {R"({"format":{"format_name":"avi"}})", {{"avi", {}}}},
        {R"({"format":{"format_name":"-i x"}})", std::nullopt},
        {R"({"format":{"format_name":""}})", std::nullopt},
        {R"({"format":{}})", std::nullopt},
        {R"({"streams":[]})", std::nullopt},
    };
    // A list such as matroska,webm yields its first name, while the MOV family yields mp4 for the
    // brand isom and also without a brand. The tmcd stream with index 2 is dropped there, and a
    // format name that reads like an option gives none.
    for (const auto& p : probes) {
        std::optional<Rewrite> got = ChapterEmbedService::rewriteFromProbe(nlohmann::json::parse(p.probe));
        ASSERT_EQ(got.has_value(), p.rewrite.has_value()) << p.probe;
        if (!got) continue;
        EXPECT_EQ(got->muxer, p.rewrite->first) << p.probe;
        EXPECT_EQ(got->droppedStreams, p.rewrite->second) << p.probe;
    }
}

}  // namespace

namespace {
// Holds just the fields that the mapping template reads, so the test needs no timeline code.
struct FakeClip {
    double start = 0, duration = 0, sourceStart = 0;
    std::optional<std::string> path;
    std::optional<int> title;
};
TEST(SceneMapping, ThroughTheFirstHoldingClipOfThatFile) {
    std::vector<FakeClip> clips{{0, 5, 10, std::string("/a.mp4"), 1},   // a title clip never counts
                                {20, 5, 10, std::string("/b.mp4"), {}},
                                {30, 5, 10, std::string("/a.mp4"), {}},
                                {40, 5, 12, std::string("/a.mp4"), {}}};
    // The third clip holds source times strictly between 10 and 15, so 10 is left out and 11
    // becomes 30 + 1. 13 and 14 also lie in the last clip, but the earlier one wins; 16 lies only
    // in the last and becomes 40 + 4. The second 11 is removed as a duplicate.
    EXPECT_EQ(mapSceneTimesToTimeline({10, 11, 14, 13, 16, 11}, clips, "/a.mp4"),
              (std::vector<double>{31, 33, 34, 44}));
}
}  // namespace
