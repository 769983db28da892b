// The configuration reader on any bytes, over the built-in configuration.
#include <sstream>
#include <string>

#include "config/config.h"
#include "fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace tarnvel;
  static const bool quiet = fuzz::QuietLog();
  (void)quiet;
  static const config::Config builtIn = config::Default();
  std::istringstream in{std::string(fuzz::Bytes(data, size))};
  const config::Config c = builtIn.Read(in);
  (void)c;
  return 0;
}
