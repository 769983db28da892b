// Record jar files: records of "Field: value" lines separated by "%%" lines,
// each optionally followed by a block of free text.
#ifndef TARNVEL_RECORDJAR_RECORDJAR_H_
#define TARNVEL_RECORDJAR_RECORDJAR_H_

#include <functional>
#include <istream>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace tarnvel::recordjar {

// One record: field name -> the field's raw bytes. Names read from a file are
// upper case. A plain map (transparent comparator, so lookups take a
// string_view) keeps records cheap to build, copy and compare.
using Record = std::map<std::string, std::string, std::less<>>;

// A whole file: its records in file order.
using Jar = std::vector<Record>;

// Removed from folded output when writing.
inline constexpr std::string_view CR = "\r";
// Line end when writing.
inline constexpr std::string_view LF = "\n";
// Replacement for removed bytes.
inline constexpr std::string_view Empty = "";
// Padding, and the space after a field's colon.
inline constexpr std::string_view Space = " ";

// The key under which a record keeps its free text between reading and
// mergeFreeText. It holds a space, so no field line of a file can name it.
inline constexpr std::string_view kFreeTextKey = "FREE TEXT";

// Reads the whole of in and returns its records. freetext (upper-cased before
// use) names the field that receives each record's free-text section. Never
// fails: a read error ends the input as if the file ended there, and every
// line is a field, continuation, comment, separator or free-text line.
// Records holding no field are not returned.
Jar Read(std::istream& in, std::string_view freetext);

// Writes every record of jar to out, fields right-aligned on their colons and
// values folded to 78 columns. freetext names the field written as the
// free-text section after an empty line; ordering lists field names (case
// does not matter) in the order they are written, names not listed follow in
// byte order. Field names are written lower case with their first letter
// title-cased. Every non-empty record ends with a "%%" line. Write errors are
// not reported.
void Write(const Jar& jar, std::ostream& out, std::string_view freetext,
           const std::vector<std::string>& ordering);

// If r holds free text under kFreeTextKey, appends it to the field named
// freetext (after a line feed when that field already has a value) and
// removes the kFreeTextKey entry. freetext is used as given (Read passes it
// upper-cased).
void mergeFreeText(Record& r, std::string_view freetext);

}  // namespace tarnvel::recordjar

#endif  // TARNVEL_RECORDJAR_RECORDJAR_H_
