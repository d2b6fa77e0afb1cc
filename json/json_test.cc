/*
 * Tests the JSON readers against the rules json.h sets out: every kind of generic value, where a
 * first value ends under each Extent, which texts are malformed and how their errors name a place,
 * integer and string-list conversion, key matching, raw strings, and strict against lenient record
 * reads. Inner, Outer and Nested are declared as a record module would declare them, through Field
 * tables and ReadObject, and are driven through ReadDocument and ConvertValue. Matches and
 * keysToMatch let one test compare an object read's key matching with detail::matchKey, name by
 * name. Most tests run a table of cases under SCOPED_TRACE, so a failure names its input.
 */
#include "json/json.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/record.h"
#include "json/text.h"
#include "testutil/fixtures.h"
#include "testutil/jsonwriter.h"

namespace lumo::json {
namespace {

using testutil::ReadFixture;
using testutil::WriteValue;

TEST(ReadValueTest, ReadsEveryKind) {
  // Extent_WHOLE allows the surrounding spaces, and -1.5e2 checks that the exponent scales the
  // double to -150.
  auto v =
      ReadValue(R"( {"n":null,"t":true,"f":false,"x":-1.5e2,"s":"a\u00e9\n","a":[1,[]],"o":{}} )",
                Extent_WHOLE);
  ASSERT_TRUE(v.has_value()) << v.error().message;
  ASSERT_EQ(v->kind, Value::Kind_OBJECT);
  // Seven members in document order, which the indexed checks below rely on.
  ASSERT_EQ(v->object.size(), 7u);
  EXPECT_EQ(v->object[0].value.kind, Value::Kind_NULL);
  EXPECT_TRUE(v->object[1].value.boolean);
  // The false member is also checked by kind, because a default Value has boolean false as well.
  EXPECT_EQ(v->object[2].value.kind, Value::Kind_BOOL);
  EXPECT_FALSE(v->object[2].value.boolean);
  EXPECT_EQ(v->object[3].value.number, -150.0);
  // Escapes are decoded into UTF-8 bytes, and \n becomes a real newline.
  EXPECT_EQ(v->object[4].value.text, "a\xC3\xA9\n");
  ASSERT_EQ(v->object[5].value.array.size(), 2u);
  EXPECT_EQ(v->object[5].value.array[1].kind, Value::Kind_ARRAY);
  EXPECT_EQ(v->object[6].value.kind, Value::Kind_OBJECT);
}

TEST(ReadValueTest, KeepsMembersInDocumentOrderWithRepeats) {
  // The key b appears twice; both members are kept, and the later one is third.
  auto v = ReadValue(R"({"b":1,"a":2,"b":3})", Extent_WHOLE);
  ASSERT_TRUE(v.has_value()) << v.error().message;
  ASSERT_EQ(v->object.size(), 3u);
  EXPECT_EQ(v->object[0].name, "b");
  EXPECT_EQ(v->object[1].name, "a");
  // The second b keeps its own value 3 and is not merged into the first.
  EXPECT_EQ(v->object[2].value.number, 3.0);
}

TEST(ReadValueTest, NumbersBeyondSixtyFourBitsAreDoubles) {
  // 18446744073709551616 is 2^64 and the second number is one below INT64_MIN; neither fits an
  // int64_t, but a generic value holds both as doubles.
  auto v = ReadValue("[18446744073709551616, -9223372036854775809]", Extent_WHOLE);
  ASSERT_TRUE(v.has_value()) << v.error().message;
  EXPECT_EQ(v->array[0].number, 18446744073709551616.0);
  // -9223372036854775809 rounds to the nearest double, -2^63, because doubles near that size are
  // spaced 2048 apart.
  EXPECT_EQ(v->array[1].number, -9223372036854775808.0);
}

TEST(ReadValueTest, NumbersBeyondDoublesDoNotFit) {
  // 1e400 is beyond the largest double, about 1.8e308, so the read fails, and the message names
  // the element's path [1].
  auto r = ReadValue("[1, 1e400]", Extent_WHOLE);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "json: cannot read number 1e400 into number at [1]");
}

TEST(ExtentTest, FirstValueIgnoresWhateverFollows) {
  struct Case {
    std::string_view text;
    int64_t want;
  };
  // Each case is a valid first value followed by anything, even invalid UTF-8 or an unclosed
  // string; 01 reads as 0 because the number ends at its leading zero and the rest is ignored.
  const Case cases[] = {
      {"12", 12}, {" 12 ", 12},     {"12 13", 12}, {"12abc", 12},
      {"01", 0},  {"7\xff\xfe", 7}, {"null {", 0}, {"5\"unclosed", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = ReadInt64(c.text, Extent_FIRST_VALUE);
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_EQ(*r, c.want);
  }
  // The second array after the newline, and the stray byte after it, are not taken; only the first
  // array is read.
  auto s = ReadStrings("[\"a\"]\n[\"b\"] \xff", Extent_FIRST_VALUE);
  ASSERT_TRUE(s.has_value()) << s.error().message;
  EXPECT_EQ(*s, std::vector<std::string>{"a"});
}

TEST(ExtentTest, TheFirstValueEndsWhereItsBracketsAndStringsSayDespiteEscapes) {
  struct Case {
    std::string_view text;
    std::string_view wantWritten;
  };
  // Escaped quotes and backslashes, and brackets inside strings, must neither end nor extend the
  // value; each case is checked by writing the value back and comparing the result.
  const Case cases[] = {
      {R"({"a":"x\\\"}]"} {"b":1})", R"({"a":"x\\\"}]"})"},
      {R"("\\\\" "next")", R"("\\\\")"},
      {R"(["]", "[", {"}": "{"}] ])", R"(["]","[",{"}":"{"}])"},
      {R"({"a":[{"b":[]}]}]]]}})", R"({"a":[{"b":[]}]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto v = ReadValue(c.text, Extent_FIRST_VALUE);
    ASSERT_TRUE(v.has_value()) << v.error().message;
    // WriteValue writes compact JSON, which is why the spaces in the third case are gone from
    // wantWritten.
    auto w = WriteValue(*v);
    ASSERT_TRUE(w.has_value()) << w.error().message;
    EXPECT_EQ(*w, c.wantWritten);
  }
}

TEST(ExtentTest, WholeAcceptsOnlyWhiteSpaceAroundTheValue) {
  // Spaces, tabs, carriage returns and newlines all count as white space, on either side.
  auto ok = ReadValue(" \t\r\n{\"a\":[1]} \n", Extent_WHOLE);
  EXPECT_TRUE(ok.has_value()) << ok.error().message;

  struct Case {
    std::string_view text;
    std::string_view want;
  };
  // Each message gives the zero-based byte offset of the first character after the value; in nulll
  // the literal null ends at byte 4, where the extra l stands.
  const Case cases[] = {
      {"{} {}", "json: malformed JSON: invalid character '{' at byte 3 after the value"},
      {"12abc", "json: malformed JSON: invalid character 'a' at byte 2 after the value"},
      {"[1]]", "json: malformed JSON: invalid character ']' at byte 3 after the value"},
      {"nulll", "json: malformed JSON: invalid character 'l' at byte 4 after the value"},
      {"null\x01", "json: malformed JSON: invalid character U+0001 at byte 4 after the value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = ReadValue(c.text, Extent_WHOLE);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, c.want);
  }
}

TEST(MalformedTest, EveryMalformedDocumentFails) {
  // The cases cover empty text, missing or misplaced separators, trailing commas, bad literals and
  // numbers, bad escapes, a lone surrogate, unclosed strings or strings with control bytes,
  // invalid UTF-8, and forms JSON lacks such as +1, NaN and single quotes.
  const std::string_view cases[] = {
      "",
      "   ",
      "x",
      "}",
      "[1 2]",
      "{\"a\" 1}",
      "{\"a\":1 \"b\":2}",
      "{\"a\":1,}",
      "[1,]",
      "[,1]",
      "{,}",
      "{\"a\":}",
      "{\"a\"}",
      "{1:2}",
      "[}",
      "{]",
      "[[]",
      "{\"a\":[1,2}",
      "nul",
      "[nulll]",
      "[truex]",
      "tru",
      "[1.]",
      "[.5]",
      "[01]",
      "[-]",
      "-",
      "[1e]",
      "[\"\\x\"]",
      "\"\\ud800\"",
      "[\"ab",
      "\"ab",
      "[\"a\x01\"]",
      "[\"\xff\"]",
      "[1,,2]",
      "[\"a\" \"b\"]",
      "[{} {}]",
      "{\"a\":{\"b\":[1,{\"c\":tru}]}}",
      "{\"a\\q\":1}",
      "[+1]",
      "[Infinity]",
      "[NaN]",
      "['a']",
  };
  for (std::string_view c : cases) {
    SCOPED_TRACE(c);
    // Extent_FIRST_VALUE makes each failure come from the first value itself, because text after
    // that value would be ignored.
    auto r = ReadValue(c, Extent_FIRST_VALUE);
    ASSERT_FALSE(r.has_value());
    // Only the prefix is checked, because the detail after it differs from case to case.
    EXPECT_TRUE(r.error().message.starts_with("json: malformed JSON")) << r.error().message;
  }
}

TEST(MalformedTest, NamesWhereAndWhat) {
  struct Case {
    std::string_view text;
    std::string_view want;
  };
  // An error inside nesting names its path, as in a[1].b, with keys joined by dots and indexes in
  // brackets; the empty text, a bad first character and invalid UTF-8 are reported without a path.
  const Case cases[] = {
      {"", "json: malformed JSON: no value (the text is empty or only white space)"},
      {"x", "json: malformed JSON: invalid character 'x' at byte 0 looking for a value"},
      {R"({"a":[1,{"b":tru}]})", "json: malformed JSON at a[1].b: an invalid literal"},
      {R"({"a":[1 2]})",
       "json: malformed JSON at a: a missing or superfluous comma, colon, bracket or brace"},
      {"[\"\xff\"]", "json: malformed JSON: text that is not valid UTF-8"},
      {R"({"a":-})", "json: malformed JSON at a: an invalid number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = ReadValue(c.text, Extent_FIRST_VALUE);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, c.want);
  }
}

TEST(MalformedTest, NestingIsBounded) {
  // 999 levels are under the limit, and 1001 levels exceed the 1000 named in the message.
  std::string ok = std::string(999, '[') + std::string(999, ']');
  EXPECT_TRUE(ReadValue(ok, Extent_WHOLE).has_value());

  std::string deep = std::string(1001, '[') + std::string(1001, ']');
  auto r = ReadValue(deep, Extent_WHOLE);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().message.ends_with("nesting deeper than 1000 levels")) << r.error().message;

  // 200000 open brackets, and then 50000 nested objects, go far past the limit and never close;
  // only failure is expected, with no particular message.
  std::string huge(200000, '[');
  EXPECT_FALSE(ReadValue(huge, Extent_FIRST_VALUE).has_value());
  std::string objects;
  for (int i = 0; i < 50000; ++i) {
    objects += "{\"a\":";
  }
  EXPECT_FALSE(ReadValue(objects, Extent_FIRST_VALUE).has_value());
}

TEST(ReadInt64Test, TakesWholeNumbersWithinSixtyFourBits) {
  struct Case {
    std::string_view text;
    int64_t want;
  };
  // -0 gives 0, null gives 0, and both ends of the int64_t range are taken exactly.
  const Case cases[] = {
      {"0", 0},
      {"266", 266},
      {"-0", 0},
      {"null", 0},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = ReadInt64(c.text, Extent_FIRST_VALUE);
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_EQ(*r, c.want);
  }
}

TEST(ReadInt64Test, RefusesEverythingElse) {
  struct Case {
    std::string_view text;
    std::string_view want;
  };
  // 12.0 and 1e3 are whole in value but not in form, so read from text they fail, while a held
  // value is judged by value alone; the message repeats the number as written.
  const Case cases[] = {
      {"12.5", "json: cannot read number 12.5 into integer"},
      {"12.0", "json: cannot read number 12.0 into integer"},
      {"1e3", "json: cannot read number 1e3 into integer"},
      {"9223372036854775808", "json: cannot read number 9223372036854775808 into integer"},
      {"-9223372036854775809", "json: cannot read number -9223372036854775809 into integer"},
      {"\"12\"", "json: cannot read string into integer"},
      {"true", "json: cannot read boolean into integer"},
      {"[]", "json: cannot read array into integer"},
      {R"({"errorCode":"RPC_ERROR"})", "json: cannot read object into integer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = ReadInt64(c.text, Extent_FIRST_VALUE);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, c.want);
  }
}

TEST(ReadStringsTest, ReadsTheRealVersionList) {
  // The fixture is read with Extent_FIRST_VALUE, as a server answer would be, and only its first
  // and last entries are checked.
  auto r = ReadStrings(ReadFixture("static-data/versions.json"), Extent_FIRST_VALUE);
  ASSERT_TRUE(r.has_value()) << r.error().message;
  ASSERT_FALSE(r->empty());
  EXPECT_EQ(r->front(), "15.2.1");
  EXPECT_EQ(r->back(), "lolpatch_3.7");
}

TEST(ReadStringsTest, NullIsEmptyAndOtherElementsFail) {
  auto none = ReadStrings("null", Extent_FIRST_VALUE);
  ASSERT_TRUE(none.has_value()) << none.error().message;
  EXPECT_TRUE(none->empty());

  // A null element becomes an empty string in its own slot, so a, null, b gives three entries and
  // the indexes stay aligned.
  auto withNull = ReadStrings(R"(["a",null,"b"])", Extent_FIRST_VALUE);
  ASSERT_TRUE(withNull.has_value()) << withNull.error().message;
  EXPECT_EQ(*withNull, (std::vector<std::string>{"a", "", "b"}));

  struct Case {
    std::string_view text;
    std::string_view want;
  };
  // An element of another type fails with its index, and a top value that is not an array fails
  // with no path.
  const Case cases[] = {
      {R"(["a",1])", "json: cannot read number 1 into string at [1]"},
      {R"(["a",["b"]])", "json: cannot read array into string at [1]"},
      {R"({"a":"b"})", "json: cannot read object into array"},
      {R"("13.7.1")", "json: cannot read string into array"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = ReadStrings(c.text, Extent_FIRST_VALUE);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, c.want);
  }
}

TEST(ReadingRulesTest, MalformedJsonWinsOverAnEarlierMismatch) {
  // The 1 at index 0 is a mismatch and is met first, but the malformed tru at index 2 decides the
  // error, because the whole document is read before any mismatch is reported.
  auto r = ReadStrings(R"([1, "a", tru])", Extent_FIRST_VALUE);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "json: malformed JSON at [2]: an invalid literal");
}

TEST(ReadingRulesTest, TheFirstMismatchIsReported) {
  // Both 1 and true mismatch; the error reports the earlier one, at index 1.
  auto r = ReadStrings(R"(["a", 1, true])", Extent_FIRST_VALUE);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "json: cannot read number 1 into string at [1]");
}

TEST(MatchKeyTest, ExactMatchComesBeforeAFoldedOne) {
  const std::string_view keys[] = {"Regalia", "regalia", "perks"};
  // The exact match wins, so regalia gives 1 even though Regalia at 0 also matches when case is
  // ignored.
  EXPECT_EQ(detail::matchKey("regalia", keys), 1);
  EXPECT_EQ(detail::matchKey("Regalia", keys), 0);
  // With no exact match, the first key that matches after folding is taken, so REGALIA gives 0
  // rather than 1.
  EXPECT_EQ(detail::matchKey("REGALIA", keys), 0);
  EXPECT_EQ(detail::matchKey("PERKS", keys), 2);
  // A prefix is no match, and -1 means none.
  EXPECT_EQ(detail::matchKey("perk", keys), -1);
  // A key that is not ASCII is folded whole: KELVIN SIGN folds to k.
  const std::string_view other[] = {"name", "key"};
  EXPECT_EQ(detail::matchKey("\xE2\x84\xAA"
                             "EY",
                             other),
            1);
  // Folding turns the first character into k, but ex still differs from ey, so the answer is -1.
  EXPECT_EQ(detail::matchKey("\xE2\x84\xAA"
                             "ex",
                             other),
            -1);
}

// The members of an object matched to a set of keys, each name by itself: which key
// each member's name matched, in document order, -1 for none.
struct Matches {
  // Indexed by each member's value, which the test sets to the member's position, so Keys[i] is
  // the key matched by the i-th member.
  std::vector<int> Keys;
};
// Read for Matches has the fixed reader signature, so the key set reaches it through this
// variable, which the test sets before each read.
thread_local std::span<const std::string_view> keysToMatch;

// Each member's value is its place in the object.
void Read(Decoder& d, Input& in, Matches& r) {
  // This ReadObject form calls back with each member's value and the index of the key its name
  // matched.
  ReadObject(d, in, keysToMatch, [&d, &r](Input& value, size_t key) {
    int64_t at = -1;
    // A member's value is its position; at stays -1 if the value does not read as an integer.
    Read(d, value, at);
    if (at >= 0) {
      // Grows Keys to cover position at and fills new slots with -1, the answer for a name that
      // matched no key.
      r.Keys.resize(std::max(r.Keys.size(), static_cast<size_t>(at) + 1), -1);
      r.Keys[static_cast<size_t>(at)] = static_cast<int>(key);
    }
  });
}

TEST(MatchKeyTest, AnObjectsMembersMatchTheirKeysAsEachNameAlone) {
  // Names alike in length and in their first, middle and last letters share a chain of
  // the lookup table; sixty-five keys and more are searched one by one.
  std::vector<std::string> many;
  for (int i = 0; i < 70; ++i) {
    many.push_back("key" + std::to_string(i));
  }
  std::vector<std::string_view> manyKeys(many.begin(), many.end());
  // sixtyFour holds the first 64 keys, the largest set below the one-by-one search described
  // above, and manyKeys holds all 70.
  std::vector<std::string_view> sixtyFour(manyKeys.begin(), manyKeys.begin() + 64);
  const std::string_view folded[] = {"Regalia", "regalia", "perks"};
  // All of these but e have length five and a, c and e as their first, middle and last letters, so
  // they collide in one chain; e stands alone.
  const std::string_view chained[] = {"abcXe", "ABCDE", "abcde", "aXcYe", "e"};
  const std::string_view kelvin[] = {"name",
                                     "\xE2\x84\xAA"
                                     "ey",
                                     "key"};
  // The names mix exact, folded and absent matches, the empty name, Key69 that only a folded match
  // finds, key64 that lies outside the first 64 keys and key70 that lies outside all 70.
  const std::vector<std::string_view> names = {"regalia",
                                               "Regalia",
                                               "REGALIA",
                                               "rEgAlIa",
                                               "PERKS",
                                               "perk",
                                               "abcde",
                                               "ABCDE",
                                               "Abcde",
                                               "abcxe",
                                               "AXCYE",
                                               "aXcYe",
                                               "abc",
                                               "e",
                                               "E",
                                               "",
                                               "key",
                                               "KEY",
                                               "\xE2\x84\xAA"
                                               "ey",
                                               "\xE2\x84\xAA"
                                               "EY",
                                               "KEY7",
                                               "key63",
                                               "key64",
                                               "Key69",
                                               "key70",
                                               "n\xC3\xA9",
                                               "name"};
  // KELVIN SIGN folds to k: a name of three bytes, "\xE2\x84\xAA", matches "k".
  const std::string_view ascii[] = {"name", "key"};
  // The kelvin set holds both the folded form and key itself, so exact-before-folded is checked
  // with a name that is not ASCII, while ascii holds only key.
  const std::span<const std::string_view> sets[] = {folded, chained,   kelvin,
                                                    ascii,  sixtyFour, manyKeys};
  for (std::span<const std::string_view> keys : sets) {
    SCOPED_TRACE(keys.front());
    // Builds one object whose members are the names in order, each with its position as its value,
    // and records the matchKey answer expected for each name.
    std::string text = "{";
    std::vector<int> want;
    for (std::string_view name : names) {
      text += (text.size() > 1 ? ",\"" : "\"") + std::string(name) +
              "\":" + std::to_string(want.size());
      want.push_back(detail::matchKey(name, keys));
    }
    text += "}";
    // This must be set before ReadDocument, because Read for Matches takes its keys from here.
    keysToMatch = keys;
    auto r = ReadDocument<Matches>(text, Extent_WHOLE, "");
    ASSERT_TRUE(r.has_value()) << r.error().message;
    // Pads Keys to one slot per name, because trailing members that matched nothing may never have
    // grown it.
    r->Keys.resize(want.size(), -1);
    EXPECT_EQ(r->Keys, want);
  }
}

TEST(RawStringTest, AcceptsOnlyTheInsideOfOneWellFormedString) {
  struct Case {
    std::string_view raw;
    bool want;
  };
  // IsRawString checks a string's inside, without its quotes: empty text, brackets and escapes, a
  // surrogate pair among them, pass; an unescaped quote, a control byte, an unknown or cut-off
  // escape, a lone or unpaired surrogate, and invalid UTF-8 fail.
  const Case cases[] = {
      {"", true},
      {"[q]", true},
      {"[<Unbound>],[Shift][q]", true},
      {R"(\u003c\"\\\/\b\f\n\r\t)", true},
      {R"(\ud83d\ude00)", true},
      {"\xC3\xA9", true},
      {R"(a"b)", false},
      {"a\x01", false},
      {R"(\x)", false},
      {R"(a\)", false},
      {R"(\u12)", false},
      {R"(\ud800)", false},
      {R"(\udc00)", false},
      {R"(\ud800\u0041)", false},
      {"\xff", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(IsRawString(c.raw), c.want);
  }
}

TEST(RawStringTest, AppendEscapesHtmlCharactersAndSeparators) {
  std::string out = "x";
  AppendRawString(out, "[<]&[>]\xE2\x80\xA8\xE2\x80\xA9\\u003c\xC3\xA9");
  EXPECT_EQ(out, R"(x"[\u003c]\u0026[\u003e]\u2028\u2029\u003c)"
                 "\xC3\xA9\"");
}

// A record as a record module declares it, with a field of its own rules.
struct Inner {
  int64_t N = 0;
  bool operator==(const Inner&) const = default;
};

struct Outer {
  std::string S;
  int64_t I = 0;
  double D = 0;
  std::vector<std::string> L;
  // A nested record, read by its own Read overload through ReadMember.
  Inner In;
  // Holds the member's raw JSON text, quotes and escapes included, as readRaw takes it.
  std::string Raw;
  bool operator==(const Outer&) const = default;
};

void Read(Decoder& d, Input& in, Inner& r) {
  // Each entry pairs a key with the reader for its field, and members whose keys are not listed
  // are skipped.
  static constexpr Field<Inner> fields[] = {{"n", ReadMember<&Inner::N>}};
  ReadObject(d, in, r, fields);
}

// Takes a string's raw text, and refuses the text "bad" as a failure of its own.
void readRaw(Decoder& d, Input& in, Outer& r) {
  // An empty optional leaves Raw untouched; for a held value the read then fails with a
  // no-raw-text error, as the ConvertValue tests expect.
  std::optional<std::string_view> raw = ReadRawText(d, in);
  // The raw text keeps its quotes, so the string bad is compared with its quote marks.
  if (raw && *raw == R"("bad")") {
    // Fail records the record's own error, which a lenient read does not ignore.
    Fail(d, Error{"raw: bad"});
  } else if (raw) {
    r.Raw = *raw;
  }
}

void Read(Decoder& d, Input& in, Outer& r) {
  static constexpr Field<Outer> fields[] = {
      {"s", ReadMember<&Outer::S>}, {"i", ReadMember<&Outer::I>},   {"d", ReadMember<&Outer::D>},
      {"l", ReadMember<&Outer::L>}, {"in", ReadMember<&Outer::In>}, {"raw", readRaw},
  };
  ReadObject(d, in, r, fields);
}

TEST(LenientReadTest, AValueOfAnotherTypeLeavesOnlyItsField) {
  const std::string_view text =
      R"({"s":1,"i":"x","d":2.5,"l":["a",1,null,"b"],"in":{"n":1.5},"I":7,"raw":"\u0041"})";
  auto strict = ReadDocument<Outer>(text, Extent_WHOLE, "Outer");
  ASSERT_FALSE(strict.has_value());
  // The strict read reports only the first mismatch, with its path under the root name Outer.
  EXPECT_EQ(strict.error().message, "json: cannot read number 1 into string at Outer.s");

  auto r = ReadDocument<Outer>(text, Extent_WHOLE, "Outer", Strictness_LENIENT);
  ASSERT_TRUE(r.has_value()) << r.error().message;
  Outer want;
  want.I = 7;  // the reading goes on after a mismatch
  want.D = 2.5;
  // l[1] mismatched and l[2] was null, and each is left as an empty string in its slot.
  want.L = {"a", "", "", "b"};
  want.Raw = R"("\u0041")";
  EXPECT_EQ(*r, want);
}

TEST(LenientReadTest, MalformedJsonAndARecordsOwnFailureStillFail) {
  struct Case {
    std::string_view text;
    std::string_view want;
  };
  // Leniency covers only type mismatches: malformed JSON, the record's own Fail and text after a
  // whole value still fail, the last with the { at byte 10.
  const Case cases[] = {
      {R"({"s":1,"in":{"n":tru}})", "json: malformed JSON at Outer.in.n: an invalid literal"},
      {R"({"s":1,"raw":"bad","i":2})", "raw: bad"},
      {R"({"i":"x"} {)", "json: malformed JSON: invalid character '{' at byte 10 after the value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = ReadDocument<Outer>(c.text, Extent_WHOLE, "Outer", Strictness_LENIENT);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, c.want);
  }
}

TEST(ConvertValueTest, ReadsAHeldValueByTheReadingRules) {
  // The held value has S, which matches s by folding, i written as 1e3, -0 for in.n, and an extra
  // member with nested data that no field takes.
  auto held = ReadValue(
      R"({"S":"x","i":1e3,"d":1,"l":["a",null],"in":{"n":-0},"extra":[1,{"a":"\ud83d\ude00"}]})",
      Extent_WHOLE);
  ASSERT_TRUE(held.has_value()) << held.error().message;
  auto r = ConvertValue<Outer>(*held, "Outer", Strictness_STRICT);
  ASSERT_TRUE(r.has_value()) << r.error().message;
  Outer want;
  want.S = "x";
  want.I = 1000;  // a whole value, whatever its form
  want.D = 1;
  want.L = {"a", ""};
  EXPECT_EQ(*r, want);

  // Converting into Value itself gives back an equal copy.
  auto same = ConvertValue<Value>(*held, "", Strictness_STRICT);
  ASSERT_TRUE(same.has_value()) << same.error().message;
  EXPECT_EQ(*same, *held);
}

TEST(ConvertValueTest, AValueOfAnotherTypeFailsOrIsIgnored) {
  struct Case {
    std::string_view text;
    std::string_view want;
    std::vector<std::string> lenientL;  // what a lenient read leaves in L
  };
  // Each strict conversion fails with its path; the lenient one leaves the fields at their
  // defaults, except that L keeps a and an empty slot for the mismatched 2.
  const Case cases[] = {
      {R"({"i":0.5})", "json: cannot read number 0.5 into integer at Outer.i", {}},
      {R"({"i":9223372036854775808})",
       "json: cannot read number 9.223372036854776e+18 into integer at Outer.i",
       {}},
      {R"({"s":true})", "json: cannot read boolean into string at Outer.s", {}},
      {R"({"l":{}})", "json: cannot read object into array at Outer.l", {}},
      {R"({"l":["a",2]})", "json: cannot read number 2 into string at Outer.l[1]", {"a", ""}},
      {R"({"in":{"n":"1"}})", "json: cannot read string into integer at Outer.in.n", {}},
      {R"([1])", "json: cannot read array into object at Outer", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto held = ReadValue(c.text, Extent_WHOLE);
    ASSERT_TRUE(held.has_value()) << held.error().message;
    auto strict = ConvertValue<Outer>(*held, "Outer", Strictness_STRICT);
    ASSERT_FALSE(strict.has_value());
    EXPECT_EQ(strict.error().message, c.want);
    auto lenient = ConvertValue<Outer>(*held, "Outer", Strictness_LENIENT);
    ASSERT_TRUE(lenient.has_value()) << lenient.error().message;
    Outer want;
    want.L = c.lenientL;
    EXPECT_EQ(*lenient, want);
  }
}

TEST(ConvertValueTest, FailsForWhatNoJsonTextHolds) {
  auto held = ReadValue(R"({"s":"x","extra":[1]})", Extent_WHOLE);
  ASSERT_TRUE(held.has_value()) << held.error().message;
  // JSON text cannot hold an infinity, so one is placed in the held value; even a lenient
  // conversion fails, although the member holding it matches no field.
  held->object[1].value.array[0].number = std::numeric_limits<double>::infinity();
  auto r = ConvertValue<Outer>(*held, "Outer", Strictness_LENIENT);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "json: cannot read a value that holds NaN or an infinity");

  // A held value has no raw text for readRaw to take, so conversion fails even when lenient.
  auto raw = ReadValue(R"({"raw":"a"})", Extent_WHOLE);
  ASSERT_TRUE(raw.has_value()) << raw.error().message;
  auto r2 = ConvertValue<Outer>(*raw, "Outer", Strictness_LENIENT);
  ASSERT_FALSE(r2.has_value());
  EXPECT_EQ(r2.error().message, "json: a value held in memory has no raw text");
}

TEST(ValueTest, RoundTripsTheRealChampionList) {
  // Reads a large real fixture, writes it back and reads the result again; the equality needs
  // every number and string to survive the round trip.
  auto v = ReadValue(ReadFixture("static-data/champion-en_US-15.2.1.json"), Extent_WHOLE);
  ASSERT_TRUE(v.has_value()) << v.error().message;
  auto w = WriteValue(*v);
  ASSERT_TRUE(w.has_value()) << w.error().message;
  auto again = ReadValue(*w, Extent_WHOLE);
  ASSERT_TRUE(again.has_value()) << again.error().message;
  EXPECT_EQ(*again, *v);
}

TEST(ExtentTest, TheFirstValueIsReadWhateverTheParserMakesOfTheRest) {
  struct Case {
    std::string_view text;
    std::string_view wantWritten;
  };
  // After the first value come an unclosed string, invalid UTF-8, open brackets, closing brackets
  // and a comma, and none of them is read.
  const Case cases[] = {
      {"{\"a\":1} \"never closed", R"({"a":1})"},
      {"{\"a\":1} \xff\xfe", R"({"a":1})"},
      {"[1] [[[", "[1]"},
      {"\"x\"]]]", R"("x")"},
      {"7 ,", "7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto v = ReadValue(c.text, Extent_FIRST_VALUE);
    ASSERT_TRUE(v.has_value()) << v.error().message;
    auto w = WriteValue(*v);
    ASSERT_TRUE(w.has_value()) << w.error().message;
    EXPECT_EQ(*w, c.wantWritten);
  }
  // A first value that never closes is malformed, however the text ends.
  for (std::string_view text : {"[[]", "{\"a\":[1]", "[{}"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(ReadValue(text, Extent_FIRST_VALUE).has_value());
  }
}

// Whatever follows a document's first value leaves its reading as that value alone gives
// it: every rule holds whichever way the value is read.
TEST(ReadingRulesTest, AValueReadsAlikeWhateverFollowsIt) {
  // Gives the record, or nullopt on failure, so two outcomes compare without their errors.
  auto outcome = [](std::string_view text, Strictness strictness) {
    auto r = ReadDocument<Outer>(text, Extent_FIRST_VALUE, "Outer", strictness);
    return r.has_value() ? std::optional<Outer>(*r) : std::nullopt;
  };
  // Gives the error message, or an empty text on success.
  auto message = [](std::string_view text, Strictness strictness) {
    auto r = ReadDocument<Outer>(text, Extent_FIRST_VALUE, "Outer", strictness);
    return r.has_value() ? std::string() : r.error().message;
  };
  // The texts cover integers in each written form and out of range, numbers beyond int64 and
  // beyond double, folded and repeated keys, raw strings including bad, lone surrogates in skipped
  // and kept members, nulls, mismatches, and top values that are not objects.
  const std::string_view texts[] = {
      R"({"s":"a","i":1,"d":1,"l":["x"],"in":{"n":2},"raw":"r"})",
      R"({"i":1.0})",
      R"({"i":1e3})",
      R"({"i":-0})",
      R"({"i":9223372036854775807})",
      R"({"i":9223372036854775808})",
      R"({"i":-9223372036854775809})",
      R"({"in":{"n":0.5}})",
      R"({"d":18446744073709551616})",
      R"({"d":1e400})",
      R"({"S":"folded","s":"exact","I":3})",
      R"({"s":"\u00e9\n","raw":"plain"})",
      R"({"raw":"\u0041"})",
      R"({"raw":1})",
      R"({"raw":null})",
      R"({"raw":"bad"})",
      R"({"x":"\ud800","s":"kept"})",
      R"({"s":"\ud800"})",
      R"({"l":null,"in":null,"s":null})",
      R"({"l":[1,"a",null],"s":[]})",
      R"({"s":"a","s":"b","i":1,"i":2})",
      R"({"x":{"y":[1,{"z":true}]},"i":5})",
      R"([])",
      R"(null)",
      R"("text")",
  };
  for (std::string_view text : texts) {
    SCOPED_TRACE(text);
    // The tail makes the document as a whole malformed.
    std::string followed = std::string(text) + " ] trailing";
    for (Strictness strictness : {Strictness_STRICT, Strictness_LENIENT}) {
      EXPECT_EQ(outcome(text, strictness), outcome(followed, strictness));
      EXPECT_EQ(message(text, strictness), message(followed, strictness));
    }
  }
  // The number -0 reads as the double -0 either way, in a real field and a generic value.
  for (std::string_view text : {R"({"d":-0,"s":"a-0b"})", R"({"d":-0} ] trailing)"}) {
    SCOPED_TRACE(text);
    auto o = ReadDocument<Outer>(text, Extent_FIRST_VALUE, "Outer");
    ASSERT_TRUE(o.has_value()) << o.error().message;
    // signbit tells -0 from 0, which == cannot do.
    EXPECT_TRUE(std::signbit(o->D));
    auto v = ReadValue(text, Extent_FIRST_VALUE);
    ASSERT_TRUE(v.has_value()) << v.error().message;
    EXPECT_TRUE(std::signbit(v->object[0].value.number));
  }
}

// Reads "a" and, in the middle of that, a document of its own of the same shape.
struct Nested {
  std::string A;
  std::string B;
  Value Inside;
  bool operator==(const Nested&) const = default;
};

void readNested(Decoder& d, Input& in, Nested& r) {
  // A complete read of another document, started while the outer read is at member a; it must
  // leave the outer reader's state as it found it.
  auto inside = ReadValue(R"({"a":"1111","b":"2222"})", Extent_WHOLE);
  if (inside) {
    r.Inside = *inside;
  }
  // The outer member a is read only after the inner read, so it has to continue from where the
  // outer read stopped.
  Read(d, in, r.A);
}

void Read(Decoder& d, Input& in, Nested& r) {
  static constexpr Field<Nested> fields[] = {{"a", readNested}, {"b", ReadMember<&Nested::B>}};
  ReadObject(d, in, r, fields);
}

TEST(ReadingRulesTest, AReadInsideAnotherLeavesItWhole) {
  // The outer values xxxx and yyyy differ from the inner 1111 and 2222, so any mixing of the two
  // reads would show.
  auto r = ReadDocument<Nested>(R"({"a":"xxxx","b":"yyyy"})", Extent_WHOLE, "");
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_EQ(r->A, "xxxx");
  EXPECT_EQ(r->B, "yyyy");
  ASSERT_EQ(r->Inside.object.size(), 2u);
  EXPECT_EQ(r->Inside.object[1].value.text, "2222");
}

}  // namespace
}  // namespace lumo::json
