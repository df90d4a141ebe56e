/*
 * Checks the rules that the model's own values and containers keep, without going through commands
 * or a history. Factories for text, paths and kinds are given good and bad input, and a refusal is
 * judged by its error type and the numbers or reason it carries. Containers are filled to see how
 * they order, clamp, stamp and limit what they hold. Two random tests set a faster structure
 * beside a plain one: bisection against a scan, and the boxed list against a vector. Rules that
 * span objects, such as matte loops and nested sequences, are checked on a whole project.
 */
#include <random>

#include "fixture.hpp"
#include "te_timeline/messages.hpp"

using namespace fx;
using te_timeline::error::BadLocator;
using te_timeline::error::BadMatte;
using te_timeline::error::BadText;
using te_timeline::error::Overlap;
using te_timeline::error::SequenceCycle;
using te_timeline::error::TooLarge;

TEST(Text, LimitsAndControlCharacters) {
    struct Case {
        std::string text;
        bool ok;
        // Zero means that a refusal is expected to be BadText instead.
        std::uint64_t too_large;
        // The refused code point, or the raw byte when the text is not valid UTF-8.
        std::uint32_t bad_at;
    } cases[] = {
        {std::string(4096, 'a'), true, 0, 0},
        {std::string(4096, 'a') + "\r", false, 4097, 0},  // size is tested before characters
        {"tab\tand\nline", true, 0, 0},
        {"a\rb", false, 0, 0x0D},
        {"a\x7f", false, 0, 0x7F},
        {"a\xc2\x85", false, 0, 0x85},
        {"za\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87", true, 0, 0},
        {"\xff", false, 0, 0xFF},
    };
    for (const auto& c : cases) {
        auto t = text::Text::make(c.text);
        ASSERT_EQ(t.has_value(), c.ok) << c.text.size();
        // An accepted text holds no error, and reading error() from it would be undefined.
        if (c.ok) continue;
        if (c.too_large) {
            ASSERT_TRUE(err<TooLarge>(t.error()));
            EXPECT_EQ(err<TooLarge>(t.error())->value, c.too_large);
            EXPECT_EQ(err<TooLarge>(t.error())->ceiling, 4096u);
        } else {
            ASSERT_TRUE(err<BadText>(t.error()));
            EXPECT_EQ(err<BadText>(t.error())->at, c.bad_at);
        }
    }
    EXPECT_EQ(text::Text::make("a\rb").error().display(), "tekst zawiera znak sterujący (U+000D)");
}

TEST(RelativePath, AcceptsAndRefuses) {
    struct Case {
        std::string path;
        std::string_view why;  // empty: accepted
    } cases[] = {
        {"media/clip.mov", ""},
        {"a/./b", ""},
        {"\xc5\xbc\xc3\xb3\xc5\x82w/\xc4\x87ma", ""},
        {"", messages::loc_empty_path},
        {"/abs", messages::loc_absolute},
        {"\\\\server\\x", messages::loc_absolute},
        {"C:\\x", messages::loc_drive},
        {"x:", messages::loc_drive},
        {"a//b", messages::loc_empty_component},
        {"a/", messages::loc_empty_component},
        {"../x", messages::loc_dotdot},
        {"a/../b", messages::loc_dotdot},
        {"a\\..\\b", messages::loc_dotdot},
        {std::string("a\0b", 3), messages::loc_zero_byte},
    };
    for (const auto& c : cases) {
        auto p = source::RelativePath::make(c.path);
        if (c.why.empty()) {
            EXPECT_TRUE(p.has_value()) << c.path;
        } else {
            ASSERT_FALSE(p.has_value()) << c.path;
            ASSERT_TRUE(err<BadLocator>(p.error())) << c.path;
            EXPECT_EQ(err<BadLocator>(p.error())->why, c.why) << c.path;
        }
    }
    auto big = source::RelativePath::make(std::string(4097, 'a'));
    ASSERT_TRUE(err<TooLarge>(big.error()));
    EXPECT_EQ(err<TooLarge>(big.error())->value, 4097u);
}

TEST(AssetKind, LowerCaseAndOffsets) {
    // One leading dot is dropped and letters are lowered before the kind is stored.
    EXPECT_EQ(source::AssetKind::make(".PNG")->str(), "png");
    auto dot = source::AssetKind::make("tar.gz");
    ASSERT_TRUE(err<BadText>(dot.error()));
    // Here the number is the offset of the bad character, the dot after "tar", whereas for Text it
    // is the character's code.
    EXPECT_EQ(err<BadText>(dot.error())->at, 3u);
    // Once the leading dot is dropped nothing remains, and that has a reason of its own.
    EXPECT_EQ(err<BadText>(source::AssetKind::make(".").error())->why, messages::why_asset_no_ext);
    EXPECT_TRUE(err<TooLarge>(source::AssetKind::make(std::string(17, 'a')).error()));
}

TEST(Pool, SourcesAssetsAndContent) {
    source::MediaPool pool;
    auto a = av_source(id<SourceId>(5), 10);
    auto b = av_source(id<SourceId>(3), 10);  // same content, lower id
    ASSERT_TRUE(pool.admit(a));
    ASSERT_TRUE(pool.admit(b));
    // With equal content the lowest id wins, not the first admitted: 5 went in before 3.
    EXPECT_EQ(pool.by_content(a.content)->id, id<SourceId>(3));
    // The id 5 is already taken, so admitting the same source again is refused.
    EXPECT_FALSE(pool.admit(a));
    std::vector<source::SourceLocator> parts(1025, source::RootedLocator{source::RootName::project(),
                                                                         *source::RelativePath::make("x")});
    auto many = source::Source::make(id<SourceId>(9), parts, {}, {});
    EXPECT_EQ(err<TooLarge>(many.error())->value, 1025u);
    // Dropping one locator leaves 1024, which is accepted, so the limit is inclusive.
    parts.pop_back();
    EXPECT_TRUE(source::Source::make(id<SourceId>(9), parts, {}, {}));
    EXPECT_FALSE(generator::named("Talvo.generator.title"));
}

TEST(Track, InsertClipRules) {
    auto src = id<SourceId>(1);
    struct Case {
        std::int64_t start, dur;
        bool ok;
    } cases[] = {
        {10, 5, true},   // touches the end of [0,10)
        {9, 5, false},   // one tick of overlap
        {20, 0, true},   // empty at the start of [20,30)
        {25, 0, false},  // empty strictly inside
        {30, 1, true},
    };
    for (const auto& c : cases) {
        auto tr = track(id<TrackId>(1));
        ASSERT_TRUE(tr.insert_clip(clip(id<ClipId>(1), src, 0, 10), 1));
        ASSERT_TRUE(tr.insert_clip(clip(id<ClipId>(2), src, 20, 10), 1));
        auto res = tr.insert_clip(clip(id<ClipId>(3), src, c.start, c.dur), 2);
        EXPECT_EQ(res.has_value(), c.ok) << c.start;
        if (!c.ok) {
            ASSERT_TRUE(err<Overlap>(res.error()));
            EXPECT_EQ(err<Overlap>(res.error())->incoming, error::ObjectRef(id<ClipId>(3)));
            // A refused insert must not stamp the track: the version stays at 1 from the setup,
            // not the 2 passed with the refused clip.
            EXPECT_EQ(tr.version, 1u);
        }
    }
    auto tr = track(id<TrackId>(1));
    ASSERT_TRUE(tr.insert_clip(clip(id<ClipId>(1), src, 0, 10), 1));
    // The range [5, 6) also overlaps the first clip, so this shows that a repeated id is reported
    // ahead of an overlap.
    EXPECT_TRUE(err<error::AlreadyExists>(tr.insert_clip(clip(id<ClipId>(1), src, 5, 1), 1).error()));
}

TEST(Track, BisectionMatchesTheLiteralScan) {
    std::mt19937_64 rng(42);
    for (int round = 0; round < 200; ++round) {
        model::ClipList clips;
        std::int64_t at = 0;
        int n = static_cast<int>(rng() % 12);
        for (int i = 0; i < n; ++i) {
            // Gaps and lengths both run from 0 to 3, so touching clips and empty clips turn up
            // often.
            at += static_cast<std::int64_t>(rng() % 4);
            std::int64_t dur = static_cast<std::int64_t>(rng() % 4);
            auto rate = (rng() % 2) ? 25 : 50;
            model::Clip c = clip(id<ClipId>(static_cast<std::uint64_t>(i)), id<SourceId>(1), 0, 0);
            // The ticks are scaled with the rate, so both rates name the same instant: position 3
            // is tick 3 at 25 or tick 6 at 50. The search therefore has to compare times, not
            // ticks.
            c.timeline = TimeRange{t(at * (rate / 25), rate), t(dur * (rate / 25), rate)};
            auto tr = track(id<TrackId>(1));
            tr.clips = clips;
            // Going through insert_clip keeps the list one that a track would accept, which
            // bisection relies on; a refused clip is left out.
            if (tr.insert_clip(c, 1)) clips = tr.clips;
            at += dur;
        }
        for (int q = 0; q < 20; ++q) {
            // Queries start between -2 and 37 and last 0 to 4 ticks, so some are empty and some
            // begin before the first clip.
            TimeRange range = r(static_cast<std::int64_t>(rng() % 40) - 2, static_cast<std::int64_t>(rng() % 5));
            auto fast = model::first_intersecting(clips, range);
            // This names the clip by id where first_intersecting gives its position; both must
            // settle on the same clip.
            auto named = model::collides(clips, range, std::nullopt);
            ASSERT_TRUE(fast && named);
            // The reference: every clip in order, the first one the range meets.
            std::optional<std::size_t> slow;
            for (std::size_t i = 0; i < clips.size() && !slow; ++i) {
                // The outer result says whether the times could be compared, the inner bool
                // whether they meet.
                auto hit = clips[i].timeline.intersects(range);
                ASSERT_TRUE(hit);
                if (*hit) slow = i;
            }
            ASSERT_EQ(fast->has_value(), slow.has_value());
            ASSERT_EQ(named->has_value(), slow.has_value());
            if (slow) {
                EXPECT_EQ(**fast, *slow);
                EXPECT_EQ(**named, clips[*slow].id);
            }
        }
    }
}

// The list of boxed clips against a vector given the same random edits: same values in the same order after
// every step, deep copies, and values that stay where they are while others come and go around them.
TEST(Track, ClipListActsAsAVector) {
    std::mt19937_64 rng(7);
    te_timeline::detail::BoxedList<std::string> list;
    std::vector<std::string> want;
    // The four-iterator form of equal also fails when the lengths differ.
    auto same = [&] { return std::equal(list.begin(), list.end(), want.begin(), want.end()); };
    for (int step = 0; step < 3000; ++step) {
        const auto n = list.size();
        // May equal n, which is a valid place to insert; the cases that need an existing element
        // test for it first.
        const auto at = n ? rng() % (n + 1) : 0;
        const std::string value = "clip with a name past the short-string size " + std::to_string(step);
        switch (rng() % 8) {
            case 0:
            case 1:
                list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), value);
                want.insert(want.begin() + static_cast<std::ptrdiff_t>(at), value);
                break;
            case 2:
                list.push_back(value);
                want.push_back(value);
                break;
            case 3:
                if (at < n) {
                    // Picks an element other than the erased one, the last if the front goes and
                    // the front otherwise, so it needs at least two.
                    const std::string* kept = n > 1 ? &list[at == 0 ? n - 1 : 0] : nullptr;
                    const std::string copy = kept ? *kept : "";
                    list.erase(list.begin() + static_cast<std::ptrdiff_t>(at));
                    want.erase(want.begin() + static_cast<std::ptrdiff_t>(at));
                    // The pointer was taken before the erase and must still reach the same value,
                    // because each value stays in its own box while the list closes up.
                    if (kept) ASSERT_EQ(*kept, copy);
                }
                break;
            case 4: {
                const auto to = n ? rng() % n : 0;
                if (at < n) {
                    // The element ends up at index to, counted after the move.
                    list.move_to(at, to);
                    auto first = want.begin();
                    const auto a = static_cast<std::ptrdiff_t>(at), b = static_cast<std::ptrdiff_t>(to);
                    // Moving index 3 to 1 turns A B C D into A D B C.
                    if (b < a) std::rotate(first + b, first + a, first + a + 1);
                    // Moving index 1 to 3 turns A B C D into A C D B.
                    if (b > a) std::rotate(first + a, first + a + 1, first + b + 1);
                }
                break;
            }
            case 5: {
                // Up to two elements go; an empty range is a valid erase and must change nothing.
                const auto last = at + rng() % 3;
                if (last <= n) {
                    list.erase(list.begin() + static_cast<std::ptrdiff_t>(at), list.begin() + static_cast<std::ptrdiff_t>(last));
                    want.erase(want.begin() + static_cast<std::ptrdiff_t>(at), want.begin() + static_cast<std::ptrdiff_t>(last));
                }
                break;
            }
            case 6: {
                auto copy = list;
                ASSERT_TRUE(copy == list);
                if (!copy.empty()) {
                    // If the copy shared its boxes, this would change the original too and the two
                    // would still be equal.
                    copy[0] += "!";
                    ASSERT_FALSE(copy == list);
                }
                // The changed copy replaces the list, so the vector needs the same change to stay
                // in step.
                list = std::move(copy);
                if (!want.empty()) want[0] += "!";
                break;
            }
            default:
                // The index is at most n, so this resize can only shrink the list.
                list.resize(at);
                want.resize(at);
        }
        ASSERT_TRUE(same()) << "step " << step;
    }
    std::stable_sort(list.begin(), list.end());
    std::stable_sort(want.begin(), want.end());
    EXPECT_TRUE(same());
}

TEST(Sequence, TracksMarkersAndDuration) {
    model::Sequence s;
    for (std::uint64_t i = 1; i <= 3; ++i) ASSERT_TRUE(s.insert_track(9, track(id<TrackId>(i)), 1));
    // An index past the end is clamped, and the place where the track landed is returned.
    EXPECT_EQ(*s.insert_track(50, track(id<TrackId>(4)), 2), 3u);
    // A move returns the index the track came from, here 0, while the target 99 is clamped to the
    // end.
    EXPECT_EQ(*s.move_track(id<TrackId>(1), 99, 3), 0u);
    EXPECT_EQ(s.tracks.back().id, id<TrackId>(1));
    // The track is already at index 3; the move still succeeds and stamps the sequence with
    // version 4.
    EXPECT_EQ(*s.move_track(id<TrackId>(1), 3, 4), 3u);
    EXPECT_EQ(s.version, 4u);

    model::Marker m1{id<te_types::id::MarkerId>(1), t(5), {}, model::MarkerColour::Red, 0};
    model::Marker m2{id<te_types::id::MarkerId>(2), t(10, 50), {}, model::MarkerColour::Red, 0};  // same instant
    model::Marker m0{id<te_types::id::MarkerId>(3), t(1), {}, model::MarkerColour::Red, 0};
    ASSERT_TRUE(s.add_marker(m1, 5));
    ASSERT_TRUE(s.add_marker(m2, 5));
    ASSERT_TRUE(s.add_marker(m0, 5));
    EXPECT_EQ(s.markers[0].id, m0.id);
    // Markers are ordered by time, and those at the same instant keep the order they were added
    // in: 10 ticks at 50 equal 5 at 25.
    EXPECT_EQ(s.markers[1].id, m1.id);
    EXPECT_EQ(s.markers[2].id, m2.id);

    model::Sequence d;
    auto tr = track(id<TrackId>(1));
    auto c = clip(id<ClipId>(1), id<SourceId>(1), 0, 0);
    c.timeline = TimeRange{t(0, 30), t(1, 30)};
    ASSERT_TRUE(tr.insert_clip(c, 1));
    d.tracks.push_back(tr);
    // The end lies at 1/30 of a second, about 0.83 ticks at 25, and the duration is refused rather
    // than rounded.
    EXPECT_FALSE(d.duration(Rational::constant(25, 1)));
    EXPECT_EQ(d.duration(Rational::constant(30, 1))->ticks, 1);
    EXPECT_FALSE(d.duration(Rational::constant(0, 1)));
}

TEST(Sequence, MatteRules) {
    auto v = [](std::uint64_t n) { return id<TrackId>(n); };
    model::Sequence s;
    s.tracks = {track(v(1)), track(v(2)), track(v(3), model::TrackKind::Audio)};
    model::Sequence other;
    other.tracks = {track(v(9))};
    struct Case {
        TrackId on, source;
        std::string_view why;
    } cases[] = {
        {v(3), v(1), messages::matte_not_video},
        {v(1), v(1), messages::matte_self},
        {v(1), v(9), messages::matte_missing},
        {v(1), v(3), messages::matte_source_not_video},
        {v(1), v(2), ""},
    };
    for (const auto& c : cases) {
        auto res = s.check_matte(c.on, model::Matte{c.source, model::MatteKind::Alpha, false});
        if (c.why.empty()) {
            EXPECT_TRUE(res);
        } else {
            ASSERT_TRUE(err<BadMatte>(res.error()));
            EXPECT_EQ(err<BadMatte>(res.error())->why, c.why);
        }
    }
    model::Project p = model::Project::make({}, 1);
    // Each link on its own satisfies check_matte; only following them from track to track shows
    // that 1 and 2 lead back to each other.
    s.tracks[0].matte = model::Matte{v(2), model::MatteKind::Luma, false};
    s.tracks[1].matte = model::Matte{v(1), model::MatteKind::Luma, false};
    // Adding a sequence does not look for loops, so check_mattes has to be called for that.
    ASSERT_TRUE(p.add_sequence(s));
    auto loop = p.check_mattes();
    ASSERT_TRUE(err<BadMatte>(loop.error()));
    EXPECT_EQ(err<BadMatte>(loop.error())->track, error::ObjectRef(v(1)));
    EXPECT_EQ(err<BadMatte>(loop.error())->why, messages::matte_loop);
}

TEST(Project, SequenceCycleNamesTheFirstReentered) {
    model::Project p = model::Project::make({}, 1);
    auto a = id<SequenceId>(1), b = id<SequenceId>(2);
    // Builds a sequence whose one clip plays another sequence. The number n serves as track and
    // clip id, so it must differ between calls.
    auto nest = [](SequenceId sid, SequenceId inner, std::uint64_t n) {
        model::Sequence s;
        s.id = sid;
        auto tr = track(id<TrackId>(n));
        auto c = clip(id<ClipId>(n), {}, 0, 10);
        c.source = inner;
        EXPECT_TRUE(tr.insert_clip(c, 0));
        s.tracks.push_back(tr);
        return s;
    };
    ASSERT_TRUE(p.add_sequence(nest(a, b, 1)));
    // Sequence b does not exist yet; a reference to a missing sequence is not a cycle.
    ASSERT_TRUE(p.check_no_sequence_cycles());
    ASSERT_TRUE(p.add_sequence(nest(b, a, 2)));
    auto res = p.check_no_sequence_cycles();
    ASSERT_TRUE(err<SequenceCycle>(res.error()));
    // The walk goes from a to b and back to a, so a is the first one entered again.
    EXPECT_EQ(err<SequenceCycle>(res.error())->ref, error::ObjectRef(a));
}

TEST(Params, OrderLimitAndShift) {
    param::ParamMap m;
    auto pa = *param::ParamId::make("a"), pb = *param::ParamId::make("b");
    ASSERT_TRUE(m.set(pb, param::AnimatedValue::fixed(param::Value::scalar(1))));
    ASSERT_TRUE(m.set(pa, param::AnimatedValue::fixed(param::Value::scalar(2))));
    ASSERT_TRUE(m.set(pb, param::AnimatedValue::fixed(param::Value::scalar(3))));
    // Entries keep the order of their first set, not the alphabet's, and setting b again replaced
    // its value in place.
    EXPECT_EQ(m.entries()[0].id, pb);
    EXPECT_EQ(m.entries()[1].id, pa);
    // Adds p2 to p1023, which with a and b makes 1024 entries.
    for (int i = 2; i < 1024; ++i) ASSERT_TRUE(m.set(*param::ParamId::make("p" + std::to_string(i)), m.entries()[0].value));
    // A full map still takes a new value for an id it already holds.
    EXPECT_TRUE(m.set(pa, m.entries()[0].value));
    auto full = m.set(*param::ParamId::make("zz"), m.entries()[0].value);
    // The value is the count the map would have reached.
    EXPECT_EQ(err<TooLarge>(full.error())->value, 1025u);

    for (auto bad : {"Upper", "a b", "a-b", ""}) EXPECT_FALSE(param::ParamId::make(bad)) << bad;
    // Effect kinds allow the hyphen and colon; a hyphen is refused in parameter ids above.
    EXPECT_TRUE(effect::EffectKindId::make("talvo.x:y-z"));

    using te_types::anim::Curve;
    using te_types::anim::Interp;
    using te_types::anim::Keyframe;
    auto curve = *Curve<double>::make({Keyframe<double>{RationalTime{1, Rational::constant(3, 1)}, 0.0, Interp::linear()},
                                       Keyframe<double>{RationalTime{2, Rational::constant(3, 1)}, 1.0, Interp::linear()}});
    auto shifted = param::shifted(te_types::anim::Animated<double>(curve), t(1));
    ASSERT_TRUE(shifted);
    // 1/3 + 1/25 is 25/75 + 3/75 = 28/75, so the key moves to a rate that holds both times
    // exactly.
    EXPECT_TRUE((shifted->curve()->keys()[0].at == RationalTime{28, Rational::constant(75, 1)}));
    // The sum would pass the largest 64-bit tick, and must come back as an error instead of
    // wrapping.
    auto huge = param::shifted(te_types::anim::Animated<double>(curve),
                               RationalTime{INT64_MAX, Rational::constant(3, 1)});
    EXPECT_TRUE(err<error::Time>(huge.error()));
}

TEST(Effects, StackRulesAndSameness) {
    auto make = [](std::uint64_t n, double v) {
        effect::EffectInstance e{id<te_types::id::EffectId>(n), *effect::EffectKindId::make("talvo.blur"), 1, true,
                                 std::nullopt, {}, std::nullopt, 0};
        EXPECT_TRUE(e.params.set(*param::ParamId::make("x"), param::AnimatedValue::fixed(param::Value::scalar(v))));
        return e;
    };
    effect::EffectStack a, b;
    ASSERT_TRUE(a.insert(9, make(1, 1)));
    ASSERT_TRUE(a.insert(9, make(2, 1)));
    EXPECT_EQ(a.effects()[1].id, id<te_types::id::EffectId>(2));
    EXPECT_TRUE(err<error::AlreadyExists>(a.insert(0, make(1, 1)).error()));
    ASSERT_TRUE(b.insert(0, make(1, 1)));
    // Inserting at the front each time gives the order 2, 1, where a holds 1, 2.
    ASSERT_TRUE(b.insert(0, make(2, 1)));
    EXPECT_FALSE(*a.describes_the_same(b, t(0)));  // other order
    effect::EffectStack c = a;
    c.effects_mut()[0].mask = effect::EffectMask{effect::AlphaSource{}};
    EXPECT_TRUE(*a.describes_the_same(c, t(0)));  // masks are not compared
    effect::EffectStack n;
    ASSERT_TRUE(n.insert(0, make(1, std::nan(""))));
    // NaN is unequal to itself, so a stack holding one does not even match itself.
    EXPECT_FALSE(*n.describes_the_same(n, t(0)));
    // Ids start at 3 to stay clear of the effect already in the stack, and the loop stops at 256,
    // the most it takes.
    for (std::uint64_t i = 3; n.size() < 256; ++i) ASSERT_TRUE(n.insert(0, make(i, 0)));
    EXPECT_EQ(err<TooLarge>(n.insert(0, make(999, 0)).error())->value, 257u);
}
