/*
 * Pins what the timeline errors look like from outside: their position in the variant, the Polish
 * text shown to users and the debug form. Most kinds are covered by one table; kinds 16, 18 and 22
 * have tests of their own further down. Other tests check how errors of lower layers are wrapped
 * or converted, and how object references sort. The expected strings are compared byte for byte,
 * so changing a message or the order of the alternatives means changing them here as well.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "te_timeline/command.hpp"
#include "te_timeline/error.hpp"

using namespace te_timeline::error;
using Rate = te_time::rational::Rational;
using te_time::time::RationalTime;
using te_types::id::ClipId;
using te_types::id::TrackId;

namespace {

// The two clip ids differ only in their last character, so their order and any mix-up between them
// depend on that character alone.
const std::string clip_a = "clp_01HZX3N5Q7R8S9T0V1W2X3Y4Z5";
const std::string clip_b = "clp_01HZX3N5Q7R8S9T0V1W2X3Y4Z6";
const std::string track = "trk_01HZX3N5Q7R8S9T0V1W2X3Y4Z7";

// The parse result is dereferenced unchecked, so the text has to be a valid clip id.
ObjectRef clip(const std::string& text) { return *ClipId::parse(text); }
ObjectRef trk() { return *TrackId::parse(track); }

TEST(TimelineError, DisplayTextsByteForByte) {
  struct Case {
    TimelineError error;
    // The expected place in the variant. Inserting an alternative in the middle shifts the later
    // ones and fails here.
    std::size_t index;
    std::string text;
  };
  // Times are printed as ticks@rate: a whole rate appears as 250@25, a fractional one as
  // 9@30000/1001.
  const RationalTime wanted{250, Rate::constant(25, 1)};
  const RationalTime available{9, Rate::constant(30000, 1001)};
  // Some literals are split because a hex escape takes in every hex digit that follows. Without
  // the break, the "c" and "e" after \x9B would become part of the escape. In the overlap case the
  // second clip is the one being placed and is named first in the text. Code points are padded to
  // at least four digits, so 0x0D gives U+000D while 0x1F3AC gives U+1F3AC.
  const Case cases[] = {
      {NoSuchObject{clip(clip_a)}, 0, "w projekcie nie ma obiektu " + clip_a},
      {NoSuchObject{ObjectRef::project()}, 0, "w projekcie nie ma obiektu projekt"},
      {AlreadyExists{trk()}, 1, "obiekt " + track + " ju\xC5\xBC jest w projekcie"},
      {TooLarge{"klipy na \xC5\x9B" "cie\xC5\xBC" "ce", 100001, 100000}, 2,
       "klipy na \xC5\x9B" "cie\xC5\xBC" "ce: 100001 powy\xC5\xBC" "ej sufitu 100000"},
      {BadText{"znak steruj\xC4\x85" "cy", 0x0D}, 3, "tekst zawiera znak steruj\xC4\x85" "cy (U+000D)"},
      {BadText{"znak steruj\xC4\x85" "cy", 0x7F}, 3, "tekst zawiera znak steruj\xC4\x85" "cy (U+007F)"},
      {BadText{"x", 0x1F3AC}, 3, "tekst zawiera x (U+1F3AC)"},
      {Overlap{clip(clip_a), clip(clip_b)}, 4,
       "klip " + clip_b + " nachodzi\xC5\x82" "by na " + clip_a + "; \xC5\x9B" "cie\xC5\xBCka trzyma klipy roz\xC5\x82\xC4\x85" "cznie"},
      {WrongTrackKind{"d\xC5\xBAwi\xC4\x99k", "obrazem"}, 5, "\xC5\x9B" "cie\xC5\xBCka niesie d\xC5\xBAwi\xC4\x99k, a klip jest obrazem"},
      {SequenceCycle{*te_types::id::SequenceId::parse("seq_01HZX3N5Q7R8S9T0V1W2X3Y4Z5")}, 6,
       "sekwencja seq_01HZX3N5Q7R8S9T0V1W2X3Y4Z5 zawiera sam\xC4\x85 siebie"},
      {BadMatte{trk(), "brak"}, 7, "maska \xC5\x9B" "cie\xC5\xBCki " + track + ": brak"},
      {BadLocator{"pusty"}, 8, "locator \xC5\xBAr\xC3\xB3" "d\xC5\x82" "a: pusty"},
      {NestedBatch{}, 9, "wsad w wsadzie"},
      {Gesture{"g"}, 10, "gest: g"},
      {PayloadAbsent{}, 11, "rekord dziennika bez \xC5\x82" "adunku \xE2\x80\x94 sam nag\xC5\x82\xC3\xB3wek nie odtwarza polecenia"},
      {UnorderedKeyframes{}, 12, "keyframe'y nie s\xC4\x85 w rosn\xC4\x85" "cym porz\xC4\x85" "dku czasu"},
      {BadSpeed{}, 13, "mno\xC5\xBCnik pr\xC4\x99" "dko\xC5\x9B" "ci nie mo\xC5\xBC" "e by\xC4\x87 zerem \xE2\x80\x94 zatrzymanie to zamro\xC5\xBC" "enie"},
      {NoMaterialForSpeed{clip(clip_a), wanted, available}, 14,
       "klip " + clip_a + " nie ma materia\xC5\x82u na t\xC4\x99 pr\xC4\x99" "dko\xC5\x9B\xC4\x87: si\xC4\x99ga\xC5\x82" "by do 250@25, a \xC5\xBAr\xC3\xB3" "d\xC5\x82o ma 9@30000/1001"},
      {NoTransition{clip(clip_a)}, 15,
       "klip " + clip_a + " zaczyna si\xC4\x99 ci\xC4\x99" "ciem \xE2\x80\x94 nie ma przej\xC5\x9B" "cia, kt\xC3\xB3remu mo\xC5\xBCna ustawi\xC4\x87 parametr"},
      {Unsupported{"maski"}, 17, "ten silnik jeszcze tego nie umie: maski"},
      {te_time::time::TimeError::Overflow, 19, "wynik nie mie\xC5\x9B" "ci si\xC4\x99 w i64"},
      {te_time::range::RangeError::negative_duration(), 20, "czas trwania nie mo\xC5\xBC" "e by\xC4\x87 ujemny"},
      {te_time::range::RangeError::from_time(te_time::time::TimeError::NonPositiveRate), 20,
       "cz\xC4\x99stotliwo\xC5\x9B\xC4\x87 musi by\xC4\x87 dodatnia"},
      {te_time::rational::RationalError::ZeroDenominator, 21, "mianownik r\xC3\xB3wny zeru"},
  };
  // The error is streamed into each check, so a failure shows which row it came from.
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.index(), c.index) << c.error;
    EXPECT_EQ(c.error.display(), c.text) << c.error;
  }
}

TEST(TimelineError, WrappedErrorsKeepTheirText) {
  te_image::profile::ProfileError profile{te_image::profile::UnitsFrozen{te_image::profile::ProfileUnit::SampleRate}};
  TimelineError p = profile;
  EXPECT_EQ(p.index(), 18u);
  // The wrapper adds no text of its own, so both displays must be equal.
  EXPECT_EQ(p.display(), profile.display());
  // rfind with position 0 can only match at the start, so this checks the prefix and leaves the
  // rest of the sentence open.
  EXPECT_EQ(p.display().rfind("cz\xC4\x99stotliwo\xC5\x9B\xC4\x87 pr\xC3\xB3" "bkowania zamarza po pierwszym", 0), 0u);

  te_image::error::ImageError image{te_image::error::ZeroDimension{}};
  TimelineError i = image;
  EXPECT_EQ(i.index(), 22u);
  EXPECT_EQ(i.display(), "obraz o zerowej szeroko\xC5\x9B" "ci albo wysoko\xC5\x9B" "ci");
}

TEST(TimelineError, FromCurveErrors) {
  // A default CurveError stands for keys out of order and turns into UnorderedKeyframes; it is not
  // kept as a wrapped error.
  TimelineError unordered = te_types::anim::CurveError{};
  EXPECT_TRUE(unordered.is<UnorderedKeyframes>());
  // The count and the limit must survive the conversion, in that order, since the message prints
  // both.
  TimelineError many = te_types::anim::CurveError{te_types::anim::CurveError::Kind::TooMany, 100001, 100000};
  ASSERT_TRUE(many.is<TooLarge>());
  EXPECT_EQ(many.display(), "keyframe'y: 100001 powy\xC5\xBC" "ej sufitu 100000");
}

TEST(TimelineError, DebugForms) {
  EXPECT_EQ(TimelineError(NestedBatch{}).debug(), "NestedBatch");
  EXPECT_EQ(TimelineError(TooLarge{"tekst", 4097, 4096}).debug(), "TooLarge { what: \"tekst\", value: 4097, ceiling: 4096 }");
  EXPECT_EQ(TimelineError(NoSuchObject{clip(clip_a)}).debug(), "NoSuchObject(Clip(" + clip_a + "))");
  // The project is a single object, so its debug form has no id in brackets, unlike the clip
  // above.
  EXPECT_EQ(TimelineError(NoSuchObject{ObjectRef::project()}).debug(), "NoSuchObject(Project)");
  EXPECT_EQ(TimelineError(te_time::time::TimeError::Inexact).debug(), "Time(Inexact)");
  // Each layer of wrapping shows as one more pair of brackets, here a time error inside a range
  // error.
  EXPECT_EQ(TimelineError(te_time::range::RangeError::from_time(te_time::time::TimeError::Overflow)).debug(),
            "Range(Time(Overflow))");
}

TEST(TimelineError, TrackLockedNamesTheCommand) {
  // The message includes the name of the refused command, so the error must carry its kind besides
  // the track.
  TimelineError locked = TrackLocked{trk(), te_timeline::command::CommandKind::SetClipOpacity};
  EXPECT_EQ(locked.index(), 16u);
  EXPECT_EQ(locked.display(), "\xC5\x9B" "cie\xC5\xBCka " + track +
                                  " jest zablokowana: polecenie SetClipOpacity odm\xC3\xB3wione \xE2\x80\x94 zdejmij blokad\xC4\x99, \xC5\xBC" "eby j\xC4\x85 edytowa\xC4\x87");
}

TEST(ObjectRef, DisplayAndOrder) {
  EXPECT_EQ(ObjectRef::project().display(), "projekt");
  EXPECT_EQ(clip(clip_a).display(), clip_a);
  // Clip A is listed twice and the entries are out of order, which tests sorting and equality
  // together.
  std::vector<ObjectRef> refs{clip(clip_b), trk(), clip(clip_a), ObjectRef::project(), clip(clip_a)};
  std::sort(refs.begin(), refs.end());
  // unique drops only neighbours that are equal, so it depends on the sort before it. Five entries
  // become four.
  refs.erase(std::unique(refs.begin(), refs.end()), refs.end());
  ASSERT_EQ(refs.size(), 4u);
  // The kind decides first: the project, then tracks, then clips. Only within a kind does the id
  // count, which puts clip A before clip B.
  EXPECT_EQ(refs[0], ObjectRef::project());
  EXPECT_EQ(refs[1], trk());
  EXPECT_EQ(refs[2], clip(clip_a));
  EXPECT_EQ(refs[3], clip(clip_b));
}

}  // namespace
