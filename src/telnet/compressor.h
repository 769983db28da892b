// The compressed stream of MCCP2 (telnet option 86): once a client has
// agreed, everything the server sends it is one zlib stream.
#ifndef TARNVEL_TELNET_COMPRESSOR_H_
#define TARNVEL_TELNET_COMPRESSOR_H_

#include <expected>
#include <memory>
#include <string>
#include <string_view>

struct z_stream_s;

namespace tarnvel::telnet {

// Why the stream failed: the zlib call and zlib's text ("deflate: stream
// error").
struct CompressError {
  std::string text;
  const std::string& ToString() const { return text; }
};

// zlib's parameters for one stream. What deflate keeps per stream is about
// (1 << (windowBits + 2)) + (1 << (memLevel + 9)) bytes, besides a state of
// some 6 KB.
struct StreamShape {
  int level;
  int windowBits;
  int memLevel;
};

// The shape of every client's stream, chosen from measured memory and
// ratio on the game's own output (bench/bench_mccp2.cc); see compressor.cc.
extern const StreamShape kStreamShape;

// The zlib calls a Compressor makes. Tests put stand-ins here to make a
// call fail.
struct DeflateOps {
  int (*init)(z_stream_s* z, const StreamShape& shape);
  int (*deflate)(z_stream_s* z, int flush);
  int (*end)(z_stream_s* z);
};

// zlib's own.
DeflateOps ZlibDeflateOps();

// One zlib stream. Not thread-safe; a connection's executor owns it.
class Compressor {
 public:
  // Starts a stream. Fails when zlib cannot (out of memory).
  [[nodiscard]] static std::expected<std::unique_ptr<Compressor>, CompressError>
  Start(const StreamShape& shape = kStreamShape,
        const DeflateOps& ops = ZlibDeflateOps());
  ~Compressor();
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;

  // Compresses bytes and flushes them (Z_SYNC_FLUSH): what comes back ends
  // where the client can inflate everything given so far, at once.
  // An error leaves the stream broken: every later call fails.
  [[nodiscard]] std::expected<std::string, CompressError> Flush(
      std::string_view bytes);
  // Compresses bytes and ends the stream (Z_FINISH), so that the client
  // learns the stream ended whole. Every later call fails.
  [[nodiscard]] std::expected<std::string, CompressError> Finish(
      std::string_view bytes);

 private:
  Compressor(std::unique_ptr<z_stream_s> z, const DeflateOps& ops);
  std::expected<std::string, CompressError> run(std::string_view bytes,
                                                int flush);

  std::unique_ptr<z_stream_s> z_;
  DeflateOps ops_;
  // Set once the stream has ended or failed; what ended it.
  std::string over_;
};

}  // namespace tarnvel::telnet

#endif  // TARNVEL_TELNET_COMPRESSOR_H_
