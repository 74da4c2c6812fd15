#include "core/haxe_serialization.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace tessary::core::haxe {
namespace {

Value S(std::string s) { return Value::String(std::move(s)); }
Value I(std::int64_t i) { return Value::Int(i); }
Value A(Items items) { return Value::Array(std::move(items)); }

// What a value is, for failure messages.
std::string Show(const Value& v) { return Writer().Write(v).Text(); }

struct Case {
  std::string text;
  Value want;
};

// Every kind the reader takes, as Haxe's Serializer writes it (and as older ones did).
std::vector<Case> Cases() {
  const double kJan2014 = 1388570400000.0;  // 2014-01-01T10:00:00Z
  return {
      {"n", Value()},
      {"t", Value::Bool(true)},
      {"f", Value::Bool(false)},
      {"z", I(0)},
      {"i42", I(42)},
      {"i-7", I(-7)},
      {"i-9223372036854775808", I(std::numeric_limits<std::int64_t>::min())},
      {"d1.5", Value::Float(1.5)},
      {"d-0.25", Value::Float(-0.25)},
      {"d1e+21", Value::Float(1e21)},
      {"d2.5E-3", Value::Float(0.0025)},
      {"k", Value::Float(std::numeric_limits<double>::quiet_NaN())},
      {"m", Value::Float(-std::numeric_limits<double>::infinity())},
      {"p", Value::Float(std::numeric_limits<double>::infinity())},
      {"y0:", S("")},
      {"y5:hello", S("hello")},
      // URL-decoded; "+" is a blank, "%2B" a plus.
      {"y11:a%20b%2Bc+d", S("a b+c d")},
      {"y25:%C3%A9t%C3%A9%F0%9F%8E%89", S("\xc3\xa9t\xc3\xa9\xf0\x9f\x8e\x89")},
      // Not UTF-8: the bad byte becomes U+FFFD.
      {"y5:a%FFb", S("a\xef\xbf\xbd"
                     "b")},
      // The string table: every string read, keys and map keys among them, in order.
      {"ay1:ay1:bR0R1h", A({S("a"), S("b"), S("a"), S("b")})},
      {"oy1:kR0g", Value::Object({{"k", S("k")}})},
      // Null runs in arrays.
      {"ai1nu3i2h", A({I(1), Value(), Value(), Value(), Value(), I(2)})},
      {"au0h", A({})},
      {"ah", A({})},
      {"ly1:xnh", Value::List({S("x"), Value()})},
      {"og", Value::Object({})},
      {"oy4:namey4:limey4:tagsly5:crossR1hg",
       Value::Object({{"name", S("lime")}, {"tags", Value::List({S("cross"), S("lime")})}})},
      // A repeated key is kept twice; Field gives the last, as Haxe's reader keeps it.
      {"oy1:ai1R0i2g", Value::Object({{"a", I(1)}, {"a", I(2)}})},
      {"by1:ai1y1:bnh", Value::StringMap({{"a", I(1)}, {"b", Value()}})},
      {"q:1y3:one:-2nh", Value::IntMap({{1, S("one")}, {-2, Value()}})},
      {"qh", Value::IntMap({})},
      // Dates: the text of older writers (read as UTC), or milliseconds since the epoch.
      {"v2014-01-01 10:00:00", Value::Date(kJan2014)},
      {"v1388570400000", Value::Date(kJan2014)},
      {"v1.3885704e12", Value::Date(kJan2014)},
      {"v-1.5", Value::Date(-1.5)},
      {"av1970-01-01 00:00:01i1h", A({Value::Date(1000), I(1)})},
      // Bytes: base64 with "%" and ":" for "+" and "/", no padding.
      {"s4:AQID", Value::Bytes("\x01\x02\x03")},
      {"s3:AQI", Value::Bytes("\x01\x02")},
      {"s3:%:8", Value::Bytes("\xfb\xff")},
      {"s0:", Value::Bytes("")},
      // Back-references to containers and dates, counted in the order they start.
      {"aai1hr1h", A({A({I(1)}), A({I(1)})})},
      {"aoy1:xlhgr2r1h", A({Value::Object({{"x", Value::List({})}}), Value::List({}),
                            Value::Object({{"x", Value::List({})}})})},
      {"av1000r1s2:AAr2h",
       A({Value::Date(1000), Value::Date(1000), Value::Bytes(std::string(1, '\0')),
          Value::Bytes(std::string(1, '\0'))})},
      {"aq:5thr1h",
       A({Value::IntMap({{5, Value::Bool(true)}}), Value::IntMap({{5, Value::Bool(true)}})})},
  };
}

TEST(HaxeSerialization, DecodesEveryKind) {
  for (const Case& c : Cases()) {
    auto got = Decode(c.text);
    ASSERT_TRUE(got.has_value()) << c.text << ": " << got.error().Message();
    EXPECT_EQ(*got, c.want) << c.text << " read as " << Show(*got);
    // What is written reads back to the same value.
    const std::string written = Writer().Write(*got).Text();
    auto again = Decode(written);
    ASSERT_TRUE(again.has_value()) << written << ": " << again.error().Message();
    EXPECT_EQ(*again, c.want) << c.text << " written as " << written;
  }
  auto repeated = Decode("oy1:ai1R0i2g");
  ASSERT_TRUE(repeated.has_value());
  ASSERT_NE(repeated->Field("a"), nullptr);
  EXPECT_EQ(*repeated->Field("a"), I(2));
  EXPECT_EQ(repeated->Field("b"), nullptr);
  EXPECT_EQ(S("a").Field("a"), nullptr);
}

// "x" throws: the value read is that exception, wherever it stands; the rest is never read.
TEST(HaxeSerialization, ExceptionsEndTheRead) {
  const std::vector<Case> cases = {
      {"xy4:oops", Value::Exception(S("oops"))},
      {"xoy7:messagey1:eg", Value::Exception(Value::Object({{"message", S("e")}}))},
      {"ai1xy1:e", Value::Exception(S("e"))},
      {"ai1xy1:eh", Value::Exception(S("e"))},
      {"oy1:kxR0 unread", Value::Exception(S("k"))},
      {"xxn", Value::Exception(Value())},
  };
  for (const Case& c : cases) {
    auto got = Decode(c.text);
    ASSERT_TRUE(got.has_value()) << c.text << ": " << got.error().Message();
    EXPECT_EQ(*got, c.want) << c.text << " read as " << Show(*got);
    ASSERT_NE(got->AsException(), nullptr);
  }
  EXPECT_EQ(Writer().Write(Value::Exception(S("oops"))).Text(), "xy4:oops");
}

TEST(HaxeSerialization, BadInputIsADecodeError) {
  struct Group {
    const char* why;
    std::vector<std::string> texts;
  };
  const std::vector<Group> groups = {
      {"no value, or more than one", {"", "n ", "nn", "x"}},
      {"class instances and enums are not read", {"c", "w", "j"}},
      {"a null run outside an array", {"u2", "lu2h"}},
      {"integers", {"i", "i-", "i+1", "i99999999999999999999"}},
      {"floats", {"d", "d+1", "d1e999", "d1.2.3", "dx"}},
      {"string lengths", {"y", "y5", "y-1:", "y5:abc", "y99999999999999999999:"}},
      {"escapes cut short or not hexadecimal", {"y3:ab%", "y3:a%2", "y3:%zz"}},
      {"string references out of range", {"R0", "ay1:aR1h"}},
      // Strings are not in the table of containers.
      {"references out of range or to a container still open",
       {"r0", "ar0h", "aar1hh", "ay1:ar1h"}},
      {"unterminated containers", {"a", "ai1", "o", "oy1:a", "l", "b", "q", "q:1"}},
      {"keys that are not strings", {"oi1i2g", "ong", "oaht g", "bi1nh"}},
      {"int map keys", {"qi1nh", "q:xnh"}},
      {"dates", {"v", "v2014-01-0", "v2014-13-01 10:00:00", "v2014-01-01T10:00:00", "vx"}},
      {"bytes of a length 4n+1, or outside the alphabet", {"s1:A", "s2:A!", "s2:A"}},
  };
  for (const Group& group : groups) {
    for (const std::string& text : group.texts) {
      auto got = Decode(text);
      ASSERT_FALSE(got.has_value()) << group.why << ": " << text << " read as " << Show(*got);
      const auto* err = got.error().As<DecodeError>();
      ASSERT_NE(err, nullptr) << text << ": " << got.error().Message();
      EXPECT_NE(err->Detail.find("Haxe serialization: "), std::string::npos) << err->Detail;
    }
  }
}

TEST(HaxeSerialization, Limits) {
  // 1024 containers in one another are read; one more is not.
  const std::string deepest = std::string(1024, 'a') + std::string(1024, 'h');
  EXPECT_TRUE(Decode(deepest).has_value());
  const std::string deeper = std::string(1024, 'a') + "n" + std::string(1024, 'h');
  auto too_deep = Decode(deeper);
  ASSERT_FALSE(too_deep.has_value());
  EXPECT_NE(too_deep.error().Message().find("nested too deeply"), std::string::npos);
  // So for a reference that would copy a deep value deeper down.
  const std::string chain = std::string(600, 'a') + std::string(600, 'h');
  EXPECT_TRUE(Decode("a" + chain + "r1h").has_value());
  EXPECT_FALSE(
      Decode("a" + chain + std::string(500, 'a') + "r1" + std::string(501, 'h')).has_value());

  // Null runs and references may not make much more than the input holds: a run of a billion
  // nulls, or references that double the value at every step, fail at once.
  auto run = Decode("au1000000000h");
  ASSERT_FALSE(run.has_value());
  EXPECT_NE(run.error().Message().find("too many values"), std::string::npos);
  EXPECT_TRUE(Decode("au1000h").has_value());
  std::string doubling = "aazh";
  for (int i = 1; i <= 60; ++i)
    doubling += "ar" + std::to_string(i) + "r" + std::to_string(i) + "h";
  doubling += "h";
  auto doubled = Decode(doubling);
  ASSERT_FALSE(doubled.has_value());
  EXPECT_NE(doubled.error().Message().find("too many values"), std::string::npos);
}

TEST(HaxeSerialization, WritesAsHaxeDoes) {
  struct Written {
    Value value;
    std::string text;
  };
  const std::vector<Written> cases = {
      {Value(), "n"},
      {I(0), "z"},
      {I(-12), "i-12"},
      {Value::Float(0.5), "d0.5"},
      {Value::Float(std::nan("")), "k"},
      {Value::Float(-HUGE_VAL), "m"},
      {Value::Float(HUGE_VAL), "p"},
      // Only letters, digits and -_.!~*'() stay as they are.
      {S("a b+\xc3\xa9/:%"), "y23:a%20b%2B%C3%A9%2F%3A%25"},
      {S("-_.!~*'()"), "y9:-_.!~*'()"},
      // One null is "n", more are a run.
      {A({Value(), I(1), Value(), Value(), Value()}), "ani1u3h"},
      {Value::List({Value(), Value()}), "lnnh"},
      {Value::Object({{"name", S("x")}, {"tags", Value::List({S("name")})}}),
       "oy4:namey1:xy4:tagslR0hg"},
      {Value::StringMap({{"k", Value::Bool(true)}}), "by1:kth"},
      {Value::IntMap({{-3, Value::Bool(false)}}), "q:-3fh"},
      {Value::Date(1388570400000.0), "v1388570400000"},
      {Value::Bytes("\x01\x02\x03\xfb\xff"), "s7:AQID%:8"},
  };
  for (const Written& c : cases) {
    EXPECT_EQ(Writer().Write(c.value).Text(), c.text);
  }

  // A remoting call: the path, then the arguments, sharing one string table.
  EXPECT_EQ(RemotingCall({"api", "infos"}, {S("format")}), "ay3:apiy5:infoshay6:formath");
  EXPECT_EQ(RemotingCall({"api", "infos"}, {S("api")}), "ay3:apiy5:infoshaR0h");
  EXPECT_EQ(RemotingCall({"api", "search"}, {S("a b"), I(3)}), "ay3:apiy6:searchhay5:a%20bi3h");
}

TEST(HaxeSerialization, RemotingAnswers) {
  auto value = ReadRemotingAnswer("hxry2:ok");
  ASSERT_TRUE(value.has_value()) << value.error().Message();
  EXPECT_EQ(*value, S("ok"));
  auto trailing = ReadRemotingAnswer("hxroy1:aR0g\r\n");
  ASSERT_TRUE(trailing.has_value()) << trailing.error().Message();
  EXPECT_EQ(*trailing, Value::Object({{"a", S("a")}}));
  // Blanks after the value are not taken from a string that ends in them.
  auto blank_string = ReadRemotingAnswer("hxry2:a\n\n");
  ASSERT_TRUE(blank_string.has_value()) << blank_string.error().Message();
  EXPECT_EQ(*blank_string, S("a\n"));
  auto thrown = ReadRemotingAnswer("hxrxy34:No%20such%20Project%20%3A%20nosuch");
  ASSERT_TRUE(thrown.has_value()) << thrown.error().Message();
  EXPECT_EQ(*thrown, Value::Exception(S("No such Project : nosuch")));

  for (const char* bad : {"", "hx", "y2:ok", "HXRn", "<html>", "hxr", "hxrn n", "hxr y2:ok"}) {
    auto got = ReadRemotingAnswer(bad);
    ASSERT_FALSE(got.has_value()) << bad;
    EXPECT_NE(got.error().As<DecodeError>(), nullptr) << got.error().Message();
  }
}

}  // namespace
}  // namespace tessary::core::haxe
