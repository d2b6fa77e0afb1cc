/*
 * Checks WriteValue against ReadValue: escapes and number forms on a mixed document, followed by a
 * round trip to an equal value; refusal of a NaN nested in an array; and replacement of a byte
 * that is not UTF-8.
 */
#include "testutil/jsonwriter.h"

#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace lumo::testutil {
namespace {

using json::Extent_WHOLE;
using json::ReadValue;
using json::Value;

TEST(WriteValueTest, WritesCompactTextWithEscapes) {
  auto v = ReadValue(
      R"({"s":"<a>&\"\\\n\u0001\u2028\u2029","n":[575,0.651,-0.5,1e21,100000000000000000000],"e":{},"b":[true,false,null]})",
      Extent_WHOLE);
  ASSERT_TRUE(v.has_value()) << v.error().message;
  auto w = WriteValue(*v);
  ASSERT_TRUE(w.has_value()) << w.error().message;
  EXPECT_EQ(
      *w,
      R"({"s":"\u003ca\u003e\u0026\"\\\n\u0001\u2028\u2029","n":[575,0.651,-0.5,1e+21,1e+20],"e":{},"b":[true,false,null]})");
  auto again = ReadValue(*w, Extent_WHOLE);
  ASSERT_TRUE(again.has_value()) << again.error().message;
  EXPECT_EQ(*again, *v);
}

TEST(WriteValueTest, RefusesNumbersJsonCannotHold) {
  Value v;
  v.kind = Value::Kind_ARRAY;
  v.array.resize(1);
  v.array[0].kind = Value::Kind_NUMBER;
  v.array[0].number = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(WriteValue(v).has_value());
}

TEST(WriteValueTest, ReplacesBytesThatAreNotUtf8) {
  Value v;
  v.kind = Value::Kind_STRING;
  // \xff cannot begin a UTF-8 sequence, so only it becomes U+FFFD, and the valid pair C3 A9 stays
  // as raw bytes.
  v.text = "a\xff\xC3\xA9";
  auto w = WriteValue(v);
  ASSERT_TRUE(w.has_value()) << w.error().message;
  EXPECT_EQ(*w, "\"a\\ufffd\xC3\xA9\"");
}

}  // namespace
}  // namespace lumo::testutil
