/*
 * Tests for reading and writing the key bindings record and for single bindings, through
 * ReadKeyBindings, WriteKeyBindings and Binding's UnmarshalJSON, MarshalJSON, IsUnbound and
 * ShownText. Most tests run a table of cases under SCOPED_TRACE, so a failure names the input that
 * caused it. unboundText and clientText are the exact texts a write must produce. readSlot puts
 * one raw value into the first slot so that reader rules can be tested one value at a time. The
 * client fixture is read with Extent_FIRST_VALUE, as an answer from the client is, while texts
 * built here are read with Extent_WHOLE.
 */
#include "keybindings/keybindings.h"

#include <iterator>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "keybindings/gameevents.h"
#include "testutil/fixtures.h"

namespace lumo::keybindings {
namespace {

using testutil::ReadFixture;

// The text of a record whose 28 slots are all unbound.
const std::string_view unboundText =
    R"({"GameEvents":{"evtCastSpell1":"","evtNormalCastSpell1":"","evtSelfCastSpell1":"",)"
    R"("evtSmartCastSpell1":"","evtSmartCastWithIndicatorSpell1":"","evtSmartPlusSelfCastSpell1":"",)"
    R"("evtSmartPlusSelfCastWithIndicatorSpell1":"","evtCastSpell2":"","evtNormalCastSpell2":"",)"
    R"("evtSelfCastSpell2":"","evtSmartCastSpell2":"","evtSmartCastWithIndicatorSpell2":"",)"
    R"("evtSmartPlusSelfCastSpell2":"","evtSmartPlusSelfCastWithIndicatorSpell2":"",)"
    R"("evtCastSpell3":"","evtNormalCastSpell3":"","evtSelfCastSpell3":"","evtSmartCastSpell3":"",)"
    R"("evtSmartCastWithIndicatorSpell3":"","evtSmartPlusSelfCastSpell3":"",)"
    R"("evtSmartPlusSelfCastWithIndicatorSpell3":"","evtCastSpell4":"","evtNormalCastSpell4":"",)"
    R"("evtSelfCastSpell4":"","evtSmartCastSpell4":"","evtSmartCastWithIndicatorSpell4":"",)"
    R"("evtSmartPlusSelfCastSpell4":"","evtSmartPlusSelfCastWithIndicatorSpell4":""}})";

// The text written for the client's settings in testdata/client/input-settings.json:
// its 28 slots in order, each value as the client wrote it, "<" and ">" escaped.
const std::string_view clientText =
    R"({"GameEvents":{"evtCastSpell1":"[q]",)"
    R"("evtNormalCastSpell1":"[\u003cUnbound\u003e]","evtSelfCastSpell1":"[Alt][q],",)"
    R"("evtSmartCastSpell1":"[\u003cUnbound\u003e]",)"
    R"("evtSmartCastWithIndicatorSpell1":"[Shift][q]",)"
    R"("evtSmartPlusSelfCastSpell1":"[\u003cUnbound\u003e]",)"
    R"("evtSmartPlusSelfCastWithIndicatorSpell1":"null","evtCastSpell2":"[w]",)"
    R"("evtNormalCastSpell2":"[\u003cUnbound\u003e]","evtSelfCastSpell2":"[Alt][w],",)"
    R"("evtSmartCastSpell2":"[\u003cUnbound\u003e]",)"
    R"("evtSmartCastWithIndicatorSpell2":"[Shift][w]",)"
    R"("evtSmartPlusSelfCastSpell2":"[\u003cUnbound\u003e]",)"
    R"("evtSmartPlusSelfCastWithIndicatorSpell2":"null","evtCastSpell3":"[e]",)"
    R"("evtNormalCastSpell3":"null","evtSelfCastSpell3":"[Alt][e],",)"
    R"("evtSmartCastSpell3":"[\u003cUnbound\u003e]",)"
    R"("evtSmartCastWithIndicatorSpell3":"[Shift][e]",)"
    R"("evtSmartPlusSelfCastSpell3":"[\u003cUnbound\u003e]",)"
    R"("evtSmartPlusSelfCastWithIndicatorSpell3":"null","evtCastSpell4":"[x]",)"
    R"("evtNormalCastSpell4":"null","evtSelfCastSpell4":"[Alt][r],",)"
    R"("evtSmartCastSpell4":"[Shift][r]","evtSmartCastWithIndicatorSpell4":"null",)"
    R"("evtSmartPlusSelfCastSpell4":"[\u003cUnbound\u003e]",)"
    R"("evtSmartPlusSelfCastWithIndicatorSpell4":"null"}})";

// Reads a record whose first slot holds `value` (raw JSON text).
std::expected<KeyBindings, Error> readSlot(std::string_view value) {
  // The value is spliced in as raw JSON, not quoted: "12" gives
  // {"GameEvents":{"evtCastSpell1":12}}. Extent_WHOLE means any text after the closing braces
  // fails the read.
  return ReadKeyBindings(
      std::string(R"({"GameEvents":{"evtCastSpell1":)") + std::string(value) + "}}",
      json::Extent_WHOLE);
}

TEST(KeyBindingsTest, AnEmptyRecordWritesEverySlotUnbound) {
  // A default record has every slot unbound, and each unbound slot is written as "". The
  // comparison is exact, so it also checks slot order and the absence of white space.
  EXPECT_EQ(WriteKeyBindings(KeyBindings{}), unboundText);
}

TEST(KeyBindingsTest, NullOrMissingPartsLeaveEverySlotUnbound) {
  // The last case holds a top-level member and a slot-like key, and neither is one of the 28
  // slots, so both are dropped without error.
  const std::string_view cases[] = {
      "null",
      "{}",
      R"({"GameEvents":null})",
      R"({"GameEvents":{}})",
      R"({"other":[1,2],"GameEvents":{"evtCastAvatarSpell1":"[Button 4]"}})",
  };
  for (std::string_view c : cases) {
    SCOPED_TRACE(c);
    auto r = ReadKeyBindings(c, json::Extent_WHOLE);
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_EQ(*r, KeyBindings{});
  }
}

TEST(KeyBindingsTest, KeepsTheRealClientSettingsByteForByte) {
  // The fixture is checked against MarshalJSON, which gives back the raw text as read. For that
  // reason "<" still appears unescaped here.
  auto r = ReadKeyBindings(ReadFixture("client/input-settings.json"), json::Extent_FIRST_VALUE);
  ASSERT_TRUE(r.has_value()) << r.error().message;
  const GameEvents& e = r->GameEvents;
  EXPECT_EQ(e.Cast1.MarshalJSON(), R"("[q]")");
  EXPECT_EQ(e.NormalCast1.MarshalJSON(), R"("[<Unbound>]")");
  EXPECT_EQ(e.SelfCast1.MarshalJSON(), R"("[Alt][q],")");
  EXPECT_EQ(e.SmartCastWithIndicator1.MarshalJSON(), R"("[Shift][q]")");
  // A slot holding the JSON string "null" is a binding like any other and is not a JSON null,
  // which would fail the read.
  EXPECT_EQ(e.SmartPlusSelfCastWithIndicator1.MarshalJSON(), R"("null")");
  EXPECT_EQ(e.Cast4.MarshalJSON(), R"("[x]")");
  EXPECT_EQ(e.SmartCastWithIndicator4.MarshalJSON(), R"("null")");

  // Only the 28 slots are written back, in their order.
  std::string text = WriteKeyBindings(*r);
  EXPECT_TRUE(text.starts_with(
      R"({"GameEvents":{"evtCastSpell1":"[q]","evtNormalCastSpell1":"[\u003cUnbound\u003e]","evtSelfCastSpell1":"[Alt][q],")"))
      << text;
  // Each slot key has the form evt<mode>Spell<n>, so "Avatar" can only appear in the output if
  // members that are not slots leaked through. A space would mean the output is not compact.
  EXPECT_EQ(text.find("Avatar"), std::string::npos);
  EXPECT_EQ(text.find(' '), std::string::npos);
  EXPECT_TRUE(text.ends_with(R"("evtSmartPlusSelfCastWithIndicatorSpell4":"null"}})")) << text;
}

TEST(KeyBindingsTest, WritingIsStableAfterTheFirstWrite) {
  auto first = ReadKeyBindings(ReadFixture("client/input-settings.json"), json::Extent_FIRST_VALUE);
  ASSERT_TRUE(first.has_value()) << first.error().message;
  std::string once = WriteKeyBindings(*first);
  EXPECT_EQ(once, clientText);
  auto second = ReadKeyBindings(once, json::Extent_WHOLE);
  ASSERT_TRUE(second.has_value()) << second.error().message;
  EXPECT_EQ(WriteKeyBindings(*second), clientText);
}

TEST(BindingTest, AStringSlotIsWrittenBackAsItWasRead) {
  struct Case {
    std::string_view value;    // the slot's JSON value as read
    std::string_view written;  // the slot's JSON value after one read and write
  };
  const Case cases[] = {
      {R"("")", R"("")"},
      {R"("[q]")", R"("[q]")"},
      {R"("[a][b]")", R"("[a][b]")"},
      {R"("[q],[w]")", R"("[q],[w]")"},
      {R"("[a],[b],[c]")", R"("[a],[b],[c]")"},
      {R"("[<Unbound>],[Shift][q]")", R"("[\u003cUnbound\u003e],[Shift][q]")"},
      {R"("[]")", R"("[]")"},
      {R"("[<]")", R"("[\u003c]")"},
      {R"("[\u003c]")", R"("[\u003c]")"},
      {R"("[&][>]")", R"("[\u0026][\u003e]")"},
      {R"("null")", R"("null")"},
      {R"("q")", R"("q")"},
      {R"("[q")", R"("[q")"},
      {R"("],")", R"("],")"},
      {R"("[\u0041]\n\"\/")", R"("[\u0041]\n\"\/")"},
      {"\"[\xE2\x80\xA8][\xC3\xA9]\"", R"("[\u2028][)"
                                       "\xC3\xA9"
                                       R"(]")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    auto r = readSlot(c.value);
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_EQ(r->GameEvents.Cast1.MarshalJSON(), c.value);
    std::string want = std::string(R"({"GameEvents":{"evtCastSpell1":)") + std::string(c.written);
    // The trailing "," checks that the whole first value was written. evtCastSpell1 is the first
    // slot, so a comma and the next slot always follow it.
    EXPECT_TRUE(WriteKeyBindings(*r).starts_with(want + ",")) << WriteKeyBindings(*r);
  }
}

TEST(BindingTest, AValueThatIsNotAStringFailsTheWholeRecord) {
  struct Case {
    std::string_view value;
    std::string_view want;
  };
  // The message quotes the value's raw text. The "false " case shows that white space after the
  // value is not part of that text.
  const Case cases[] = {
      {"null", "Binding not in expected format: null"},
      {"12", "Binding not in expected format: 12"},
      {"-1.5e3", "Binding not in expected format: -1.5e3"},
      {"true", "Binding not in expected format: true"},
      {"false ", "Binding not in expected format: false"},
      {"[]", "Binding not in expected format: []"},
      {R"([ "[q]" , 1 ])", R"(Binding not in expected format: [ "[q]" , 1 ])"},
      {R"({"a": {"b": "}"}})", R"(Binding not in expected format: {"a": {"b": "}"}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    auto r = readSlot(c.value);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, c.want);
  }
}

TEST(BindingTest, ATextLongerThanFourKiBFailsTheWholeRecord) {
  // A string of exactly maxBindingBytes bytes, quote characters included, and one byte more.
  std::string longest = "\"[" + std::string(maxBindingBytes - 4, 'q') + "]\"";
  ASSERT_EQ(longest.size(), maxBindingBytes);
  auto kept = readSlot(longest);
  ASSERT_TRUE(kept.has_value()) << kept.error().message;
  EXPECT_EQ(kept->GameEvents.Cast1.MarshalJSON(), longest);

  std::string tooLong = "\"[" + std::string(maxBindingBytes - 3, 'q') + "]\"";
  auto refused = readSlot(tooLong);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "Binding too long");

  // UnmarshalJSON rejects the overlong text on its own, without going through the record reader,
  // and leaves the binding unbound.
  Binding b;
  auto r = b.UnmarshalJSON(tooLong);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "Binding too long");
  EXPECT_TRUE(b.IsUnbound());
}

TEST(BindingTest, AValueInTheErrorIsEscapedAndCut) {
  // A raw text with a line break outside any string, and a long array.
  auto broken = readSlot("[1,\n2]");
  ASSERT_FALSE(broken.has_value());
  // A line break outside any string is valid JSON. In the message it appears escaped as the two
  // characters \n.
  EXPECT_EQ(broken.error().message, "Binding not in expected format: [1,\\n2]");

  // The array "[" + 300 ones + "]" is 302 bytes long. The message keeps its first 256 bytes and
  // then adds "...".
  std::string array = std::string("[").append(300, '1').append("]");
  auto longValue = readSlot(array);
  ASSERT_FALSE(longValue.has_value());
  EXPECT_EQ(longValue.error().message,
            "Binding not in expected format: " + array.substr(0, 256) + "...");
}

TEST(BindingTest, UnmarshalTakesOnlyOneWellFormedString) {
  // The rejected cases are: nothing at all, a lone quote, unquoted text, an unterminated string,
  // leading white space, text after the closing quote, an unknown escape, and single quotes. Each
  // failure must leave the binding unbound.
  const std::string_view bad[] = {"", "\"", "q", "\"q", " \"q\"", "\"a\"b\"", "\"\\x\"", "'q'"};
  for (std::string_view raw : bad) {
    SCOPED_TRACE(raw);
    Binding b;
    auto r = b.UnmarshalJSON(raw);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, "Binding not in expected format: " + std::string(raw));
    EXPECT_TRUE(b.IsUnbound());
  }
  Binding b;
  ASSERT_TRUE(b.UnmarshalJSON("\"[q]\"").has_value());
  EXPECT_FALSE(b.IsUnbound());
  // Reading the empty string makes a bound binding unbound again, and it is written back as "".
  ASSERT_TRUE(b.UnmarshalJSON("\"\"").has_value());
  EXPECT_TRUE(b.IsUnbound());
  EXPECT_EQ(b.MarshalJSON(), "\"\"");
}

TEST(KeyBindingsTest, SlotKeysMatchIgnoringLetterCase) {
  // Both the record's member name and the slot keys are matched regardless of letter case.
  auto r = ReadKeyBindings(R"({"gameevents":{"EVTCASTSPELL1":"[a]","evtselfcastspell4":"[b]"}})",
                           json::Extent_WHOLE);
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_EQ(r->GameEvents.Cast1.MarshalJSON(), R"("[a]")");
  EXPECT_EQ(r->GameEvents.SelfCast4.MarshalJSON(), R"("[b]")");
}

TEST(KeyBindingsTest, ALaterMemberForTheSameSlotWins) {
  // Both keys match the same slot ignoring case, and the value read last replaces the earlier one.
  auto r = ReadKeyBindings(R"({"GameEvents":{"evtCastSpell1":"[a]","EVTCASTSPELL1":"[b]"}})",
                           json::Extent_WHOLE);
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_EQ(r->GameEvents.Cast1.MarshalJSON(), R"("[b]")");
}

TEST(KeyBindingsTest, TextInMembersThatAreNotSlotsIsNeverExamined) {
  std::string settings = ReadFixture("client/input-settings.json");
  // An invalid UTF-8 byte and a lone surrogate are inserted into a member of GameEvents that is
  // not a slot, and a lone surrogate is added to a top-level key. The read still succeeds, which
  // shows that such members are skipped without checking their text.
  settings.insert(settings.find('{', settings.find("\"GameEvents\"")) + 1,
                  "\"evtUnknown\":\"[\xff][\\ud800]\",");
  settings.insert(1, "\"Lumo\\udc00\":{\"\xfe\":\"\\ud800\"},");
  auto r = ReadKeyBindings(settings, json::Extent_FIRST_VALUE);
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_FALSE(r->GameEvents.Cast1.IsUnbound());
}

TEST(KeyBindingsTest, WrongKindsAndMalformedTextFail) {
  struct Case {
    std::string_view text;
    std::string_view want;
  };
  // Slot errors are reported in document order, but a syntax error anywhere in the text takes
  // precedence over them. Invalid UTF-8 fails the whole read. An escaped lone surrogate is valid
  // JSON syntax and is rejected only by the binding.
  const Case cases[] = {
      {"[]", "json: cannot read array into object at KeyBindings"},
      {R"("GameEvents")", "json: cannot read string into object at KeyBindings"},
      {R"({"GameEvents":[]})", "json: cannot read array into object at KeyBindings.GameEvents"},
      {R"({"GameEvents":"x"})", "json: cannot read string into object at KeyBindings.GameEvents"},
      // The first failing slot is reported.
      {R"({"GameEvents":{"evtCastSpell2":1,"evtCastSpell1":null}})",
       "Binding not in expected format: 1"},
      // Malformed text wins over a bad slot before it.
      {R"({"GameEvents":{"evtCastSpell1":null,"x":[1,]}})",
       "json: malformed JSON at KeyBindings.GameEvents.x[1]: a missing or superfluous comma, "
       "colon, "
       "bracket or brace"},
      {R"({"GameEvents":{"evtCastSpell1":"[q]")",
       "json: malformed JSON at KeyBindings.GameEvents: a missing or superfluous comma, colon, "
       "bracket or brace"},
      // A binding keeps its raw text, so it must be UTF-8 and hold no lone surrogate.
      {"{\"GameEvents\":{\"evtCastSpell1\":\"[\xff]\"}}",
       "json: malformed JSON: text that is not valid UTF-8"},
      {R"({"GameEvents":{"evtCastSpell1":"[\ud800]"}})",
       R"(Binding not in expected format: "[\ud800]")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = ReadKeyBindings(c.text, json::Extent_WHOLE);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, c.want);
  }
}

TEST(KeyBindingsTest, AStoredFileHoldsExactlyOneValue) {
  std::string text = std::string(unboundText);
  // White space after the value is allowed with Extent_WHOLE. A second value is allowed only with
  // Extent_FIRST_VALUE.
  EXPECT_TRUE(ReadKeyBindings(text + "\n", json::Extent_WHOLE).has_value());
  EXPECT_TRUE(ReadKeyBindings(text + "{}", json::Extent_FIRST_VALUE).has_value());
  auto r = ReadKeyBindings(text + "{}", json::Extent_WHOLE);
  ASSERT_FALSE(r.has_value());
  // The offset equals text.size(), because the offending "{" comes directly after the record's
  // last byte.
  EXPECT_EQ(r.error().message, "json: malformed JSON: invalid character '{' at byte " +
                                   std::to_string(text.size()) + " after the value");
}

TEST(SlotsTest, EachKeyNamesItsCastModeAndSpell) {
  // The client's own words for the seven modes, in CastMode order.
  const std::string_view modeWords[] = {"Cast",
                                        "NormalCast",
                                        "SelfCast",
                                        "SmartCast",
                                        "SmartCastWithIndicator",
                                        "SmartPlusSelfCast",
                                        "SmartPlusSelfCastWithIndicator"};
  // modeWords is indexed by CastMode. For example, a slot whose mode is fourth in that order and
  // whose spell is 2 must have the key "evtSmartCastSpell2".
  ASSERT_EQ(std::size(modeWords), castModes);
  for (const Slot& slot : slots) {
    SCOPED_TRACE(slot.key);
    EXPECT_EQ(slot.key,
              "evt" + std::string(modeWords[slot.mode]) + "Spell" + std::to_string(slot.spell));
  }
}

TEST(BindingTest, ShownTextIsTheKeyAsAPlayerReadsIt) {
  struct Case {
    std::string raw;                  // the slot's JSON string, quotes included
    std::optional<std::string> want;  // std::nullopt: no key
  };
  // ShownText gives no key for "", for "null" and for [<Unbound>], whether or not "<" and ">" are
  // escaped. "Null" differs in case and is shown as it is. Escapes are decoded, then control
  // characters are shown as escapes again. Text longer than 256 bytes is cut and ends in "...".
  const Case cases[] = {
      {R"("")", std::nullopt},
      {R"("null")", std::nullopt},
      {R"("[<Unbound>]")", std::nullopt},
      {R"("[\u003cUnbound\u003e]")", std::nullopt},
      {R"("[q]")", "[q]"},
      {R"("[Alt][q],")", "[Alt][q],"},
      {R"("[Shift][\u003cUnbound\u003e]")", "[Shift][<Unbound>]"},
      {R"("[<Unbound>],[Shift][q]")", "[<Unbound>],[Shift][q]"},
      {R"("Null")", "Null"},
      {R"("[\u00e9]")", "[é]"},
      {R"("[\"]\\")", R"(["]\)"},
      {R"("[\u001b[31m]\n")", "[\\x1b[31m]\\n"},
      {R"("[\u0085]")", "[\\u0085]"},
      {std::string("\"").append(300, 'k').append("\""), std::string(256, 'k') + "..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    Binding b;
    ASSERT_TRUE(b.UnmarshalJSON(c.raw).has_value());
    EXPECT_EQ(b.ShownText(), c.want);
  }
}

}  // namespace
}  // namespace lumo::keybindings
