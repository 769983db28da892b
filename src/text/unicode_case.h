// Upper- and lower-casing of UTF-8 text with the Unicode simple case
// mappings (one code point to one code point).
#ifndef TARNVEL_TEXT_UNICODE_CASE_H_
#define TARNVEL_TEXT_UNICODE_CASE_H_

#include <string>
#include <string_view>

namespace tarnvel::text {

// s with every code point upper-cased. U+00DF (sharp s) has no simple
// upper-case mapping and is kept. Bytes that are not valid UTF-8 are copied
// unchanged. Record jar field names and free text are compared in this form.
std::string ToUpper(std::string_view s);

// Like ToUpper, except that U+00DF becomes U+1E9E (capital sharp s). The
// words players type and the aliases they are matched against are compared
// in this form.
std::string ToUpperCapitalSharpS(std::string_view s);

// s with every code point lower-cased. Bytes that are not valid UTF-8 are
// copied unchanged.
std::string ToLower(std::string_view s);

}  // namespace tarnvel::text

#endif  // TARNVEL_TEXT_UNICODE_CASE_H_
