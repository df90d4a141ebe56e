/*
 * Exercises preference storage, atomic file replacement, the dependency registry, theme settings
 * and localization against real files in a temporary folder and a virtual clock. Tests built on
 * Fixture start coroutine tasks, then either step the event loop by hand or pass the task to run,
 * which drives the loop until the task is done and hands back its result. Several checks open the
 * same file again, so that they see what reached the disk and not what a live store remembers. The
 * theme mode and the write fault hook are process-wide, so the tests that set them also reset
 * them.
 */
#include <gtest/gtest.h>
#include <glib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pyrane/launch/dependencies.hpp"
#include "pyrane/platform/localization.hpp"
#include "pyrane/platform/preferences.hpp"
#include "pyrane/platform/registry.hpp"
#include "pyrane/service/settings.hpp"
#include "pyrane/service/storage.hpp"

using namespace pyrane;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

struct TempDir {
    fs::path path;
    TempDir() {
        // g_mkdtemp overwrites the X's in place, so the template has to be a writable array; path
        // copies the name before the array goes away.
        char tmpl[] = "/tmp/pyrane-test-XXXXXX";
        path = g_mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path); }
};

// A file that cannot be opened reads as an empty string, so comparing with non-empty text also
// proves that the file exists.
std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Member order matters: scoped holds on to vloop, so vloop is declared first and destroyed after
// it.
struct Fixture : ::testing::Test {
    core::VirtualEventLoop vloop;
    core::ScopedLoop scoped{vloop};
    TempDir dir;
    template <class T>
    T run(core::Task<T> t) {
        EXPECT_TRUE(vloop.runUntil([&] { return t.done(); }));
        return t.result();
    }
    // Takes tasks without a value. result() is still called, because that is where an exception
    // thrown inside the task comes out.
    void run(core::Task<void> t) {
        EXPECT_TRUE(vloop.runUntil([&] { return t.done(); }));
        t.result();
    }
};

}  // namespace

// Types the registry builds. A namespace of the file's own rather than an anonymous one: the
// registry's coroutine frames made for them are then no file-local types in a header's template.
namespace store_test {

struct A {
    int id;
};
struct B {
    int id;
};
struct C {};
// Never given to a registry, so a request for it has to fail.
struct Unregistered {};

}  // namespace store_test

using store_test::A;
using store_test::B;
using store_test::C;
using store_test::Unregistered;

namespace {

TEST_F(Fixture, PreferencesKeepTypesAcrossReopenAndWriteAtomically) {
    // The support folder does not exist yet, so the writes below succeed only if the store makes
    // it.
    auto file = dir.path / "support" / "preferences.json";
    {
        // This handle is released at the end of the block, before the file is opened again for the
        // typed reads.
        auto store = *platform::PreferencesStore::open(file);
        EXPECT_TRUE(store->setBool("export.hardware", false));
        EXPECT_TRUE(store->setInt("project.seed", 123456789012LL));
        EXPECT_TRUE(store->setDouble("layout.binWidth", 320.0));
        EXPECT_TRUE(store->setString("ThemeMode", "dark"));
        EXPECT_TRUE(store->setStringList("media.favorites", {"/a b", "/żółw"}));
        // Removing a key that was never set counts as success.
        EXPECT_TRUE(store->remove("nothing"));
    }
    EXPECT_FALSE(fs::exists(file.string() + ".tmp"));
    auto store = *platform::PreferencesStore::open(file);
    EXPECT_EQ(store->getBool("export.hardware"), false);
    EXPECT_EQ(store->getInt("project.seed"), 123456789012LL);
    EXPECT_EQ(store->getDouble("layout.binWidth"), 320.0);
    EXPECT_EQ(store->getInt("layout.binWidth"), std::nullopt);  // a real is not an integer
    // The other direction is allowed: a stored integer can be read as a double.
    EXPECT_EQ(store->getDouble("project.seed"), 123456789012.0);
    EXPECT_EQ(store->getString("ThemeMode"), "dark");
    // Asking for the wrong type gives no value; it neither converts nor throws.
    EXPECT_EQ(store->getBool("ThemeMode"), std::nullopt);
    EXPECT_EQ(store->getStringList("media.favorites"), (std::vector<std::string>{"/a b", "/żółw"}));
    EXPECT_TRUE(store->remove("ThemeMode"));
    // A second store opened while the first is still alive shows that the removal was already
    // written to the file.
    EXPECT_FALSE(platform::PreferencesStore::open(file).value()->contains("ThemeMode"));
}

// Bad content must not stop the program from starting: open still succeeds, the store is empty and
// usable, and the old bytes move to a ".corrupt" file. Every round uses the same file name, so
// each later round also shows that an earlier ".corrupt" file is replaced.
TEST_F(Fixture, CorruptPreferencesStartEmptyAndAreKeptAside) {
    struct Case {
        const char* name;
        std::string content;
    };
    // The 100 nested arrays are balanced and so well-formed JSON, unlike the cut-off first case.
    // The last case is one byte over the limit.
    std::vector<Case> cases{{"not json", "{\"ThemeMode\": \"da"},
                            {"not an object", "[1, 2]"},
                            {"too deep", std::string(100, '[') + std::string(100, ']')},
                            {"too large", std::string(platform::kPreferencesMaxBytes + 1, ' ')}};
    for (auto& c : cases) {
        auto file = dir.path / "preferences.json";
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before open reads it.
        std::ofstream(file) << c.content;
        auto store = platform::PreferencesStore::open(file);
        ASSERT_TRUE(store) << c.name;
        EXPECT_FALSE((*store)->contains("ThemeMode")) << c.name;
        EXPECT_EQ(slurp(file.string() + ".corrupt"), c.content) << c.name;
        // The bad file was moved, not copied, and opening alone writes no new one; the setString
        // below does.
        EXPECT_FALSE(fs::exists(file)) << c.name;
        EXPECT_TRUE((*store)->setString("ThemeMode", "light")) << c.name;
        EXPECT_EQ(platform::PreferencesStore::open(file).value()->getString("ThemeMode"), "light") << c.name;
        fs::remove(file);
    }
}

TEST_F(Fixture, AtomicWriteLeavesTargetWhenFolderIsMissing) {
    // writeFileAtomic does not create parent folders, so a missing one is an error. Writing twice
    // to the good path covers both making a file and replacing one.
    auto target = dir.path / "missing" / "x.json";
    EXPECT_FALSE(platform::writeFileAtomic(target, "x"));
    auto ok = dir.path / "x.json";
    ASSERT_TRUE(platform::writeFileAtomic(ok, "first"));
    ASSERT_TRUE(platform::writeFileAtomic(ok, "second"));
    EXPECT_EQ(slurp(ok), "second");
    EXPECT_FALSE(fs::exists(ok.string() + ".tmp"));
}

// Renaming a temporary file onto the link itself would replace the link with a plain file. The
// write therefore has to follow the chain to its end and replace the file there, leaving each
// link's text as it was.
TEST_F(Fixture, AtomicWriteThroughALinkReplacesTheFileItNamesAndKeepsTheLink) {
    fs::create_directories(dir.path / "real" / "deep");
    const auto target = dir.path / "real" / "deep" / "proj.apv";
    std::ofstream(target) << "old";
    struct Case {
        const char* name;
        fs::path link;
        fs::path pointsTo;  // what the first link of the chain holds
    };
    // Relative link text is resolved from the folder that holds the link. chain.apv leads to
    // hop.apv, which leads to real/deep/proj.apv, so that case takes two hops.
    fs::create_symlink("real/deep/proj.apv", dir.path / "hop.apv");
    const std::vector<Case> cases{
        {"absolute", dir.path / "abs.apv", target},
        {"relative", dir.path / "rel.apv", "real/deep/proj.apv"},
        {"chain of links", dir.path / "chain.apv", "hop.apv"},
    };
    int round = 0;
    for (const auto& c : cases) {
        fs::create_symlink(c.pointsTo, c.link);
        // A new text each round, "edit 1" to "edit 3", so the check cannot pass on bytes left by
        // the round before.
        const std::string text = "edit " + std::to_string(++round);
        ASSERT_TRUE(platform::writeFileAtomic(c.link, text)) << c.name;
        EXPECT_TRUE(fs::is_symlink(c.link)) << c.name;
        EXPECT_EQ(fs::read_symlink(c.link), c.pointsTo) << c.name;
        EXPECT_EQ(slurp(target), text) << c.name;
        // symlink_status does not follow links, so even a leftover link that points nowhere would
        // be noticed here.
        EXPECT_FALSE(fs::exists(fs::symlink_status(c.link.string() + ".tmp"))) << c.name;
        EXPECT_FALSE(fs::exists(target.string() + ".tmp")) << c.name;
    }
    // A link to nothing yet makes the file it names.
    fs::create_symlink("real/new.json", dir.path / "dangling.json");
    ASSERT_TRUE(platform::writeFileAtomic(dir.path / "dangling.json", "made"));
    // The real folder is already there from the start of the test; only the file had to be made.
    EXPECT_EQ(slurp(dir.path / "real" / "new.json"), "made");
    EXPECT_TRUE(fs::is_symlink(dir.path / "dangling.json"));
    // A loop of links fails and leaves both links.
    fs::create_symlink("loop-b", dir.path / "loop-a");
    fs::create_symlink("loop-a", dir.path / "loop-b");
    EXPECT_FALSE(platform::writeFileAtomic(dir.path / "loop-a", "x"));
    EXPECT_TRUE(fs::is_symlink(dir.path / "loop-a"));
}

TEST_F(Fixture, AFailedAtomicWriteSaysWhyAndLeavesTheOldFileWhole) {
    const auto file = dir.path / "x.json";
    std::ofstream(file) << "old bytes";
    for (int code : {ENOSPC, EDQUOT, EIO}) {
        // The hook makes the write fail with the errno value it returns, so a full disk, an
        // exceeded quota and an I/O error can be tried without causing them.
        platform::atomicWriteFault = [code](const fs::path&) { return code; };
        auto written = platform::writeFileAtomic(file, "new bytes");
        // Cleared before the assertions, because a failing ASSERT leaves the test at once and
        // would otherwise leave the fault set for later tests.
        platform::atomicWriteFault = nullptr;
        ASSERT_FALSE(written) << code;
        EXPECT_EQ(written.error().code, code);
        EXPECT_NE(written.error().what.find(std::strerror(code)), std::string::npos) << written.error().what;
        EXPECT_EQ(slurp(file), "old bytes") << code;
        EXPECT_FALSE(fs::exists(file.string() + ".tmp")) << code;
    }
}

TEST_F(Fixture, RegistryLifetimesAndBuildOrder) {
    platform::DependencyRegistry reg;
    std::vector<std::string> built;
    int lazyBuilds = 0;
    // The builder starts at registration, so "pre" is logged at once, but the returned task is
    // done only when the builder's 10 ms of virtual time have passed.
    auto pre = reg.registerPreResolved<A>([&]() -> core::Task<std::shared_ptr<A>> {
        built.push_back("pre");
        co_await core::delay(10ms);
        co_return std::make_shared<A>(A{1});
    });
    EXPECT_FALSE(pre.done());  // registration waits for the pre-resolved builder
    vloop.advance(10ms);
    ASSERT_TRUE(pre.done());
    // B's builder asks the same registry for A. A's id is 1, so B's becomes 2, which is checked
    // further down.
    reg.registerEagerAsync<B>([&]() -> core::Task<std::shared_ptr<B>> {
        built.push_back("eager");
        auto a = co_await reg.get<A>();
        co_return std::make_shared<B>(B{a->id + 1});
    });
    reg.registerLazyAsync<C>([&]() -> core::Task<std::shared_ptr<C>> {
        ++lazyBuilds;
        built.push_back("lazy");
        co_await core::delay(5ms);
        co_return std::make_shared<C>();
    });
    EXPECT_EQ(built, (std::vector<std::string>{"pre"}));  // the eager builder starts after it is stored
    vloop.runUntilIdle();
    EXPECT_EQ(built, (std::vector<std::string>{"pre", "eager"}));
    EXPECT_TRUE(reg.isReady<B>());
    EXPECT_FALSE(reg.isReady<C>());
    // Both requests arrive before the build is finished and must share it: the pointers are equal
    // and the builder has run once.
    auto c1 = reg.get<C>();
    auto c2 = reg.get<C>();  // while the first request is still building
    vloop.advance(5ms);
    EXPECT_EQ(run(c1).get(), run(c2).get());
    EXPECT_EQ(lazyBuilds, 1);
    EXPECT_EQ(run(reg.get<B>())->id, 2);
    // The failure comes out of the task's result(), not out of the get call itself.
    auto missing = reg.get<Unregistered>();
    vloop.runUntilIdle();
    EXPECT_THROW(missing.result(), platform::RegistryError);
}

TEST_F(Fixture, FailingBuilderFailsOnlyItsOwnRequests) {
    platform::DependencyRegistry reg;
    reg.registerLazyAsync<A>([]() -> core::Task<std::shared_ptr<A>> {
        // Giving way to the loop first makes the builder fail after it has been suspended, not
        // during the call that started it.
        co_await core::yieldToLoop();
        throw std::runtime_error("no A");
    });
    reg.registerLazy<B>([] { return std::make_shared<B>(B{5}); });
    auto a = reg.get<A>();
    vloop.runUntilIdle();
    EXPECT_THROW(a.result(), std::runtime_error);
    EXPECT_EQ(run(reg.get<B>())->id, 5);
}

TEST_F(Fixture, SettingsServiceReadsAndWritesThemeMode) {
    struct Case {
        std::optional<std::string> stored;
        ui::ThemeMode mode;
        std::string storedAfter;
    };
    // A missing value and an unknown one both load as system, and that is written back to the
    // file. Matching is case-sensitive, so "Dark" is unknown and becomes "system".
    std::vector<Case> cases{{std::nullopt, ui::ThemeMode::system, "system"},
                            {"dark", ui::ThemeMode::dark, "dark"},
                            {"light", ui::ThemeMode::light, "light"},
                            {"Dark", ui::ThemeMode::system, "system"},
                            {"system", ui::ThemeMode::system, "system"}};
    int i = 0;
    for (auto& c : cases) {
        auto file = dir.path / ("prefs" + std::to_string(i++) + ".json");
        if (c.stored) platform::PreferencesStore::open(file).value()->setString("ThemeMode", *c.stored);
        platform::DependencyRegistry reg;
        run(launch::init(reg, file));
        auto settings = run(reg.get<service::SettingsService>());
        // Starting from light shows that loadSettings really assigns the mode in the cases that
        // expect system or dark.
        ui::Theme::themeMode = ui::ThemeMode::light;
        run(settings->loadSettings());
        EXPECT_EQ(ui::Theme::themeMode, c.mode);
        EXPECT_EQ(platform::PreferencesStore::open(file).value()->getString("ThemeMode"), c.storedAfter);
    }
    // A dark choice survives a restart.
    auto file = dir.path / "restart.json";
    {
        // The block ends the first registry's life, so the second one below has only the file to
        // learn the choice from.
        platform::DependencyRegistry reg;
        run(launch::init(reg, file));
        // The inner run fetches the service and the outer one waits for its task. The returned
        // shared pointer lives until the end of the statement, so the service outlasts the task.
        run(run(reg.get<service::SettingsService>())->setThemeMode(ui::ThemeMode::dark));
    }
    platform::DependencyRegistry reg;
    run(launch::init(reg, file));
    // Moved away from dark, so the check passes only if the mode came from the file.
    ui::Theme::themeMode = ui::ThemeMode::system;
    run(run(reg.get<service::SettingsService>())->loadSettings());
    EXPECT_EQ(ui::Theme::themeMode, ui::ThemeMode::dark);
    ui::Theme::themeMode = ui::ThemeMode::system;
}

TEST(Theme, BothThemesUsePrimaryAndDesktopDecidesSystem) {
    EXPECT_EQ(ui::Theme::lightTheme.primary, 0xFF1E88E5u);
    EXPECT_EQ(ui::Theme::darkTheme.primary, 0xFF1E88E5u);
    EXPECT_TRUE(ui::Theme::lightTheme.slider.showValueIndicatorAlways);
    EXPECT_TRUE(ui::Theme::darkTheme.slider.showValueIndicatorAlways);
    // Addresses are compared because resolveTheme returns a reference to one of the two shared
    // themes. An explicit mode ignores the desktop's preference, and system with no known
    // preference gives light.
    EXPECT_EQ(&ui::resolveTheme(ui::ThemeMode::system, true), &ui::Theme::darkTheme);
    EXPECT_EQ(&ui::resolveTheme(ui::ThemeMode::system, false), &ui::Theme::lightTheme);
    EXPECT_EQ(&ui::resolveTheme(ui::ThemeMode::system, std::nullopt), &ui::Theme::lightTheme);
    EXPECT_EQ(&ui::resolveTheme(ui::ThemeMode::light, true), &ui::Theme::lightTheme);
    // The style sheet drops the alpha byte: 0xFF1E88E5 becomes #1E88E5.
    EXPECT_NE(ui::themeCss(ui::Theme::darkTheme).find("#1E88E5"), std::string::npos);
}

// Serves small catalogues that differ on purpose: the Polish one lacks "hello", which shows what a
// lookup does with a missing key. Any other locale yields no catalogue.
class FakeCatalogue : public platform::AssetLoader {
public:
    std::vector<std::string> asked;
    core::Task<std::optional<platform::Catalogue>> load(std::string, platform::Locale locale) override {
        auto name = locale.toString('_');
        asked.push_back(name);
        if (name == "en_US") co_return platform::Catalogue{{"status_project", "Project: {}"}, {"hello", "Hello"}};
        if (name == "pl_PL") co_return platform::Catalogue{{"status_project", "Projekt: {}"}};
        if (name == "de_DE") co_return platform::Catalogue{{"silence_result", "{} Pausen ({} s)"}};
        co_return std::nullopt;
    }
};

TEST_F(Fixture, LocaleChoiceAndLookup) {
    const std::vector<platform::Locale> supported{{"en", "US"}, {"pl", "PL"}, {"de", "DE"}};
    const platform::Locale en{"en", "US"};
    struct Case {
        std::string text;
        std::string chosen;
    };
    // The language decides when the country has no match, so de_AT picks de_DE and en_GB picks
    // en_US. An encoding or an @ modifier is ignored, a hyphen works like an underscore, and
    // unsupported names such as fr_FR or C fall back to en_US.
    for (auto& c : std::vector<Case>{{"de_AT.UTF-8", "de_DE"}, {"fr_FR", "en_US"}, {"C", "en_US"}, {"POSIX", "en_US"},
                                     {"C.UTF-8", "en_US"}, {"pl", "pl_PL"}, {"pl-PL", "pl_PL"}, {"", "en_US"},
                                     {"en_GB", "en_US"}, {"de_DE@euro", "de_DE"}})
        EXPECT_EQ(platform::chooseLocale(platform::Locale::parse(c.text), supported, en).toString('_'), c.chosen) << c.text;

    auto file = dir.path / "l10n.json";
    auto store = *platform::PreferencesStore::open(file);
    auto loader = std::make_shared<FakeCatalogue>();
    platform::Localization::Settings settings{supported, en, "assets/translations", loader};
    platform::Localization l10n(settings, store);
    run(l10n.init(platform::Locale{"pl", "PL"}));
    EXPECT_EQ(l10n.tr("status_project", {"Demo"}), "Projekt: Demo");
    EXPECT_EQ(l10n.tr("hello"), "hello");  // missing in Polish: the key, not the English text
    run(l10n.setLocale(platform::Locale{"de", "DE"}));
    // Arguments fill the placeholders from left to right: 3 goes into the first pair of braces,
    // 12.5 into the second.
    EXPECT_EQ(l10n.tr("silence_result", {"3", "12.5"}), "3 Pausen (12.5 s)");
    // setLocale also saves the choice, which the second Localization on the same store then picks
    // up.
    EXPECT_EQ(store->getString("locale"), "de_DE");
    platform::Localization again(settings, store);
    run(again.init(platform::Locale{"pl", "PL"}));  // the saved choice wins over the system's
    EXPECT_EQ(again.locale().toString('_'), "de_DE");
    // With too few arguments the remaining placeholders stay in the text.
    EXPECT_EQ(platform::fillPlaceholders("{} of {}", {"1"}), "1 of {}");
}

}  // namespace
