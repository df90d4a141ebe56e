// Chain presets: the tile's menu, names, the list edits, and the store's read-again-and-change that
// keeps presets saved elsewhere and sets aside a file it cannot read.
#include <gtest/gtest.h>

#include "../../state/state_fixture.hpp"
#include "effect_fixture.hpp"
#include "service/project/small_stores.hpp"
#include "ui/widget/editor/inspector/chain_presets_model.hpp"

namespace talvo::testing {
namespace {

using namespace ui::editor;
using project::EffectChainPresetStore;
using project::StoreFile;

// The preset holds as many copies of the same blur effect as asked for, one by default. The count
// lets a test tell two presets of one name apart, as when a saved "A" with two effects replaces an
// "A" with one.
be::EffectChainPreset named(std::string name, std::size_t effects = 1) {
    be::EffectChainPreset p{.name = std::move(name)};
    for (std::size_t i = 0; i < effects; ++i) p.effects.push_back(be::ClipEffectInstance::fromDef(testDef("talvo.spatial.blur")));
    return p;
}

// Names come out in list order, so comparing the result checks the order of the presets as well as
// which ones are there.
std::vector<std::string> names(const ChainPresetList& list) {
    std::vector<std::string> out;
    for (const auto& p : list) out.push_back(p.name);
    return out;
}

// Each test runs with the test effects installed on top of the base fixture. Teardown goes the
// other way round: the effect list is emptied first, then the base fixture is taken down, so one
// test's effects do not reach the next.
class ChainPresets : public StateTest {
protected:
    void SetUp() override {
        StateTest::SetUp();
        installTestEffects();
    }
    void TearDown() override {
        be::installEngineEffects({});
        StateTest::TearDown();
    }
    fs::path file() const { return dataDir() / project::kEffectChainsFile; }
    fs::path aside() const { return dataDir() / project::kEffectChainsAside; }
    // The callback is handed the list the store holds at that moment and returns the whole list to
    // keep. Waiting here means the write has finished before the test looks at the file.
    ChainPresetList change(std::function<ChainPresetList(ChainPresetList)> f) { return await(EffectChainPresetStore::change(f)); }
};

TEST_F(ChainPresets, MenuOffersSaveThenApplyAndDeleteItems) {
    auto empty = presetMenu({}, false);
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0].value, "save");
    EXPECT_FALSE(empty[0].enabled);
    auto menu = presetMenu({named("Warm"), named("<b>&_")}, false);
    std::vector<std::string> values, texts;
    for (const auto& m : menu) values.push_back(m.value), texts.push_back(m.text);
    // An empty value marks a separator. Two presets give seven entries: save, separator, two
    // applies, separator, two deletes. The number after the colon is the preset's position in the
    // list, so texts[3] and texts[6] both belong to the second preset.
    EXPECT_EQ(values, (std::vector<std::string>{"save", "", "apply:0", "apply:1", "", "del:0", "del:1"}));
    EXPECT_EQ(texts[3], "<b>&_");
    EXPECT_EQ(texts[6], "fx_chain_delete: <b>&_");
    EXPECT_FALSE(menu[0].enabled);
    EXPECT_TRUE(menu[2].enabled && menu[5].enabled);
    EXPECT_TRUE(presetMenu({}, true)[0].enabled);
    // A value must match in full: a missing number, or anything after the digits as in "del:1x",
    // gives no choice at all rather than a guess at index 1.
    const struct {
        std::string value;
        std::optional<PresetItemKind> kind;
        std::size_t index;
    } choices[] = {{"save", PresetItemKind::save, 0}, {"apply:3", PresetItemKind::apply, 3}, {"del:0", PresetItemKind::remove, 0},
                   {"apply:", std::nullopt, 0},      {"del:1x", std::nullopt, 0},           {"other", std::nullopt, 0}};
    for (const auto& c : choices) {
        auto got = presetChoice(c.value);
        ASSERT_EQ(got.has_value(), c.kind.has_value()) << c.value;
        if (got) EXPECT_TRUE(got->kind == *c.kind && got->index == c.index) << c.value;
    }
}

TEST_F(ChainPresets, NamesAreTrimmedAndASameNameMovesToTheEnd) {
    EXPECT_EQ(presetName("  Warm look \n"), "Warm look");
    EXPECT_EQ(presetName(" \t\n "), std::nullopt);
    EXPECT_EQ(presetName(""), std::nullopt);
    // Trimming touches the ends alone; a line break inside the name stays.
    EXPECT_EQ(presetName("a\nb"), "a\nb");
    const std::string longName(10000, 'x');
    EXPECT_EQ(presetName(" " + longName + " "), longName);
    // The old "A" with one effect is dropped and the new one with two is appended, so the list
    // becomes B, C, A and the last entry has two effects.
    auto list = withPreset({named("A"), named("B"), named("C")}, named("A", 2));
    EXPECT_EQ(names(list), (std::vector<std::string>{"B", "C", "A"}));
    EXPECT_EQ(list.back().effects.size(), 2u);
    EXPECT_EQ(names(withoutPreset(list, "C")), (std::vector<std::string>{"B", "A"}));
    EXPECT_EQ(names(withoutPreset(list, "c")), names(list)) << "exact names";
}

TEST_F(ChainPresets, APresetCopiesTheClipsRegisteredEffects) {
    auto clip = testClip("c", 0, 4);
    clip.effects = {be::ClipEffectInstance::fromDef(testDef("talvo.colour.grade")),
                    be::ClipEffectInstance::fromDef(testDef("talvo.spatial.blur"))};
    // This stands for an id held by an effect already on a clip. The preset must leave it out, or
    // a later use of the preset would carry the id along.
    clip.effects[0].id = "fx_engine_1";
    auto gone = clip.effects[1];
    gone.defId = "talvo.spatial.gone";
    // The clip now has three effects, the last with a defId that is not registered. The preset
    // takes the two registered ones and skips it.
    clip.effects.push_back(gone);
    auto preset = presetOf("Look", clip);
    ASSERT_EQ(preset.effects.size(), 2u);
    EXPECT_EQ(preset.effects[0].defId, "talvo.colour.grade");
    EXPECT_EQ(preset.effects[0].id, std::nullopt) << "no engine id travels";
}

TEST_F(ChainPresets, EachChangeAppliesToWhatIsStoredNow) {
    // Two tiles: each read the store when shown, and each saves its own preset.
    EXPECT_EQ(await(EffectChainPresetStore::read()).file, StoreFile::missing);
    change([](ChainPresetList l) { return withPreset(std::move(l), named("From tile one")); });
    // The callback adds to the list it is given, which already contains the first tile's preset.
    // Saving a list read earlier would lose that preset.
    change([](ChainPresetList l) { return withPreset(std::move(l), named("From tile two")); });
    auto stored = await(EffectChainPresetStore::read());
    EXPECT_EQ(stored.file, StoreFile::read);
    EXPECT_EQ(names(stored.presets), (std::vector<std::string>{"From tile one", "From tile two"}));
    // Two changes asked for at once both land.
    auto a = EffectChainPresetStore::change([](ChainPresetList l) { return withPreset(std::move(l), named("A")); });
    // This is asked for before the first change is awaited, yet works on its result: one, two
    // becomes one, two, A, and removing "From tile one" leaves two, A.
    auto b = EffectChainPresetStore::change([](ChainPresetList l) { return withoutPreset(std::move(l), "From tile one"); });
    await(a);
    EXPECT_EQ(names(await(b)), (std::vector<std::string>{"From tile two", "A"}));
    // Deleting the last removes the file.
    change([](ChainPresetList) { return ChainPresetList{}; });
    EXPECT_FALSE(fs::exists(file()));
    EXPECT_EQ(await(EffectChainPresetStore::read()).file, StoreFile::missing);
}

TEST_F(ChainPresets, AnUnreadableFileIsSetAsideBeforeTheFirstWrite) {
    // A well-formed file text; cutting it in half below gives JSON that ends too early.
    const std::string good = project::detail::wrapList("presets", json::Json::array({named("Kept").toJson()}));
    const struct {
        const char* what;
        std::string text;
    } files[] = {{"corrupt", "{not json"},
                 {"truncated", good.substr(0, good.size() / 2)},
                 {"newer", R"({"version": 2, "presets": []})"},
                 {"one bad preset", R"({"version": 1, "presets": [{"name": "ok", "fx": []}, {"name": 5}]})"},
                 {"not a list", R"({"version": 1, "presets": {}})"}};
    for (const auto& f : files) {
        SCOPED_TRACE(f.what);
        // Clears the copy left by the previous case, so the text compared below was set aside in
        // this one.
        fs::remove(aside());
        writeFile(file(), f.text);
        auto read = await(EffectChainPresetStore::read());
        EXPECT_EQ(read.file, StoreFile::unreadable);
        // One bad preset spoils the whole file: the good "ok" entry is not returned either.
        EXPECT_TRUE(read.presets.empty());
        EXPECT_TRUE(await(EffectChainPresetStore::load()).empty());
        // For an unreadable file the callback starts from an empty list, so "New" is the only name
        // afterwards.
        auto now = change([](ChainPresetList l) { return withPreset(std::move(l), named("New")); });
        EXPECT_EQ(names(now), std::vector<std::string>{"New"});
        EXPECT_EQ(readFile(aside()), f.text) << "the old file is kept aside, untouched";
        EXPECT_EQ(names(await(EffectChainPresetStore::read()).presets), std::vector<std::string>{"New"});
        fs::remove(file());
    }
}

TEST_F(ChainPresets, APresetNamingAnUnknownEffectAppliesWithoutIt) {
    // One effect is registered and the other is not. Unlike a malformed preset, an unknown effect
    // leaves the file readable; it is skipped only when instances are made.
    json::Json fx = json::Json::array({named("x").effects[0].toJson(), json::Json{{"def", "talvo.future.glow"}}});
    writeFile(file(), R"({"version": 1, "presets": [{"name": "Mixed", "fx": )" + fx.dump() + "}]}");
    auto read = await(EffectChainPresetStore::read());
    ASSERT_EQ(read.file, StoreFile::read);
    ASSERT_EQ(read.presets.size(), 1u);
    auto instances = read.presets[0].instantiate();
    ASSERT_EQ(instances.size(), 1u);
    EXPECT_EQ(instances[0].defId, "talvo.spatial.blur");
    // Writing the list back keeps the unknown effect for a later engine.
    change([](ChainPresetList l) { return withPreset(std::move(l), named("Other")); });
    // The raw text is searched because instances would not show the unknown effect.
    EXPECT_NE(readFile(file()).find("talvo.future.glow"), std::string::npos);

    // Three applied to two: five, the preset's last, one undo step.
    pyrane::core::VirtualEventLoop timelineLoop;
    be::TimelineCubit timeline{nullptr, timelineLoop};
    placeClips(timeline, {testClip("c", 0, 4)});
    timeline.addEffect("c", testDef("talvo.colour.grade"));
    timeline.addEffect("c", testDef("talvo.colour.grade"));
    // Drops the undo steps of the two effects just added, so the depth of 1 checked at the end
    // counts the chain alone.
    timeline.forgetSnapshots();
    timeline.applyEffectChain("c", named("Three", 3).instantiate());
    const auto& effects = timeline.clip("c")->effects;
    // Two grades at 0 and 1, then three blurs at 2 to 4: the chain is appended and replaces
    // nothing.
    ASSERT_EQ(effects.size(), 5u);
    EXPECT_EQ(effects[1].defId, "talvo.colour.grade");
    EXPECT_EQ(effects[2].defId, "talvo.spatial.blur");
    EXPECT_EQ(effects[4].defId, "talvo.spatial.blur");
    EXPECT_EQ(timeline.undoDepth(), 1u);
}

}  // namespace
}  // namespace talvo::testing
