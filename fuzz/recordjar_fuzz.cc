// The record jar reader and every field decoder, on any bytes: a zone or
// configuration file as a builder may have left it.
#include <sstream>
#include <string>

#include "fuzz_target.h"
#include "recordjar/decode/decode.h"
#include "recordjar/recordjar.h"

namespace {

using namespace tarnvel;

void decodeEveryWay(std::string_view value) {
  decode::Keyword(value);
  decode::KeywordList(value);
  decode::PairList(value);
  decode::StringList(value);
  decode::KeyedStringList(value);
  decode::Duration(value);
  decode::DateTime(value);
  decode::Boolean(value);
  decode::Integer(value);
  decode::String(value);
  decode::indexSeparator(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  static const bool quiet = fuzz::QuietLog();
  (void)quiet;
  std::istringstream in{std::string(fuzz::Bytes(data, size))};
  const recordjar::Jar jar = recordjar::Read(in, "DESCRIPTION");
  for (const recordjar::Record& record : jar)
    for (const auto& [name, value] : record) decodeEveryWay(value);

  // What was read is written and read again, as a saved player is.
  std::ostringstream out;
  recordjar::Write(jar, out, "DESCRIPTION", {});
  std::istringstream again(out.str());
  recordjar::Read(again, "DESCRIPTION");
  return 0;
}
