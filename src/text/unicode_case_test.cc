/*
 * Runs the three case mappings over small tables and compares the exact bytes that come back.
 * Bytes that do not decode must pass through untouched, and the tables include code points whose
 * mapping is not symmetric.
 */
#include "text/unicode_case.h"

#include <gtest/gtest.h>

#include <string>

#include "text/format.h"

namespace tarnvel::text {
namespace {

TEST(UnicodeCase, MapsCodePointsAndKeepsInvalidBytes) {
  // Upper- and lower-casing do not undo each other: U+1E9E lowers to U+00DF, which ToUpper keeps,
  // and U+212A lowers to a plain k. That last mapping also shrinks three bytes to one, so lengths
  // may change.
  struct Case {
    std::string in, upper, lower;
  } cases[] = {
      {"", "", ""},
      {"Name", "NAME", "name"},
      {"\u00e9t\u00c9", "\u00c9T\u00c9", "\u00e9t\u00e9"},
      {"\u00b5s", "\u039cS", "\u00b5s"},
      {"\u0131\u017F", "IS", "\u0131\u017F"},
      {"\u212A", "\u212A", "k"},
      {"a\xFF"
       "b\xC3",
       "A\xFF"
       "B\xC3",
       "a\xFF"
       "b\xC3"},
      // A surrogate half and an overlong form are not UTF-8 either.
      {"\xED\xA0\x80z\xC0\xAF", "\xED\xA0\x80Z\xC0\xAF",
       "\xED\xA0\x80z\xC0\xAF"},
      {"\u00DF", "\u00DF", "\u00DF"},
      {"\u1E9E", "\u1E9E", "\u00DF"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.upper, ToUpper(c.in)) << Quote(c.in);
    EXPECT_EQ(c.lower, ToLower(c.in)) << Quote(c.in);
  }
}

TEST(UnicodeCase, CapitalSharpSDiffersFromToUpperOnlyOnSharpS) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", ""},
      {"stra\u00DFe", "STRA\u1E9EE"},
      {"\u00e9p\u00e9e", "\u00c9P\u00c9E"},
      {"\u00b5", "\u039c"},
      {"a\xFF"
       "b\xC3",
       "A\xFF"
       "B\xC3"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.want, ToUpperCapitalSharpS(c.in)) << Quote(c.in);
  }
}

}  // namespace
}  // namespace tarnvel::text
