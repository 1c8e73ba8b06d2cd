#include "common/testing/json_conformance.h"

#include <vector>

namespace murmex::test_support {
namespace {

using namespace std::string_literals;  // "...\0..."s keeps NUL bytes

std::vector<JsonConformanceCase> make_cases() {
  auto valid = [](std::string_view what, std::string text) { return JsonConformanceCase{what, std::move(text), true}; };
  auto invalid = [](std::string_view what, std::string text) { return JsonConformanceCase{what, std::move(text), false}; };
  return {
      // Scalars and the edges of the number grammar.
      valid("zero", "0"),
      valid("negative zero", "-0"),
      valid("integer", "-123"),
      valid("fraction and exponents", "[1.5, 1e10, 1E+10, 2e-10, -0.0e0]"),
      valid("largest unsigned", "18446744073709551615"),
      valid("past 64 bits reads as a float", "18446744073709551616"),
      valid("most negative integer", "-9223372036854775808"),
      valid("largest double", "1.7976931348623157e308"),
      valid("literals", "[true, false, null]"),
      // Strings: every escape, escaped NUL, surrogate pairs, raw UTF-8 of every length.
      valid("empty string", "\"\""),
      valid("short escapes", R"("\"\\\/\b\f\n\r\t")"),
      valid("escaped NUL and accented letter", R"("\u0000\u00e9\u00E9")"),
      valid("surrogate pair", R"("\ud83d\ude00")"),
      valid("raw UTF-8 of two, three and four bytes", "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""),
      valid("DEL is no control character", "\"\x7F\""),
      // Nesting and white space.
      valid("empty containers", "[{}, []]"),
      valid("nested", R"({"a":{"b":[1,{"c":null}]},"d":""})"),
      valid("white space everywhere", " \t\r\n{ \"a\" : [ 1 , 2 ] }\n"),

      // NUL bytes, wherever they stand.
      invalid("NUL then more digits", "123\0"s "00"),
      invalid("NUL after the value", "{}\0"s),
      invalid("NUL then white space", "[1]\0 "s),
      invalid("NUL first", "\0{}"s),
      invalid("NUL between tokens", "[1,\0 2]"s),
      invalid("raw NUL in a string", "\"a\0b\""s),
      // Nothing, or more than one value.
      invalid("empty text", ""),
      invalid("white space only", " \n"),
      invalid("trailing garbage", "{} x"),
      invalid("two values", "[1] [2]"),
      invalid("two numbers", "1 2"),
      // Numbers outside the grammar.
      invalid("leading zero", "01"),
      invalid("negative leading zero", "-01"),
      invalid("plus sign", "+1"),
      invalid("no integer part", ".5"),
      invalid("no fraction digits", "1."),
      invalid("no exponent digits", "1e+"),
      invalid("lone minus", "-"),
      invalid("hexadecimal", "0x10"),
      invalid("not a number", "NaN"),
      invalid("infinity", "-Infinity"),
      invalid("out of double range", "1e400"),
      // Structure.
      invalid("trailing comma in an array", "[1,]"),
      invalid("trailing comma in an object", R"({"a":1,})"),
      invalid("missing comma", "[1 2]"),
      invalid("missing colon", R"({"a" 1})"),
      invalid("missing value", R"({"a":})"),
      invalid("number as key", "{1:2}"),
      invalid("unclosed array", "[1"),
      invalid("unclosed object", R"({"a":1)"),
      invalid("line comment", "// note\n1"),
      invalid("block comment", "[1 /* note */]"),
      invalid("single-quoted string", "'a'"),
      invalid("single-quoted key", "{'a':1}"),
      invalid("misspelt literal", "tru"),
      invalid("capitalised literal", "True"),
      // Strings: control characters, escapes, surrogates, UTF-8.
      invalid("raw tab in a string", "\"a\tb\""),
      invalid("raw line feed in a string", "\"a\nb\""),
      invalid("raw U+001F in a string", "\"\x1F\""),
      invalid("unclosed string", "\"abc"),
      invalid("unknown escape", R"("\x41")"),
      invalid("escaped single quote", R"("\'")"),
      invalid("short unicode escape", R"("\u12")"),
      invalid("capital U escape", R"("\U0041")"),
      invalid("lone high surrogate", R"("\ud800")"),
      invalid("lone low surrogate", R"("\udc00")"),
      invalid("high surrogate before a letter", R"("\ud800\u0041")"),
      invalid("byte FF", "\"\xFF\""),
      invalid("cut two-byte sequence", "\"\xC3\""),
      invalid("lone continuation byte", "\"\x80\""),
      invalid("overlong slash in two bytes", "\"\xC0\xAF\""),
      invalid("overlong slash in three bytes", "\"\xE0\x80\xAF\""),
      invalid("overlong slash in four bytes", "\"\xF0\x80\x80\xAF\""),
      invalid("encoded surrogate", "\"\xED\xA0\x80\""),
      invalid("past U+10FFFF", "\"\xF4\x90\x80\x80\""),
      invalid("lead byte F5", "\"\xF5\x80\x80\x80\""),
      invalid("invalid UTF-8 outside strings", "[1]\xFF"),
      // A byte-order mark before an otherwise valid text.
      {"byte-order mark", "\xEF\xBB\xBF{\"a\":1}", false, true},
  };
}

}  // namespace

std::span<const JsonConformanceCase> json_conformance_cases() {
  static const std::vector<JsonConformanceCase> cases = make_cases();
  return cases;
}

}  // namespace murmex::test_support
