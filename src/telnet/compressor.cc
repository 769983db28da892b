#include "telnet/compressor.h"

#include <fmt/format.h>
#include <zlib.h>

#include <utility>

namespace tarnvel::telnet {

// Chosen from bench/bench_mccp2.cc, which compresses a bot's 45 s of the
// bundled world (19 KB, flushed after every message) and holds 2,000
// streams side by side. zlib's built-in 15/8 allocates 262 KB a stream for
// a ratio of 4.78; 13/4 allocates 46 KB (32 KB window and its chains, 8 KB
// hash and symbol buffer, 6 KB state; 33 KB resident after that session)
// for 4.69, 98% of it. 12/5 (38 KB) drops to 3.95 and 10/4 (18 KB) to 2.49:
// the game's messages repeat what was said some 8 KB ago (the layout's
// sequences, room texts, the status line), and a smaller window loses
// that. memLevel changes only the memory here, not the ratio.
const StreamShape kStreamShape = {
    .level = Z_DEFAULT_COMPRESSION, .windowBits = 13, .memLevel = 4};

namespace {

int zlibInit(z_stream_s* z, const StreamShape& shape) {
  return deflateInit2(z, shape.level, Z_DEFLATED, shape.windowBits,
                      shape.memLevel, Z_DEFAULT_STRATEGY);
}

std::string zlibText(const char* call, const z_stream_s& z, int rc) {
  return fmt::format("{}: {}", call, z.msg ? z.msg : zError(rc));
}

}  // namespace

DeflateOps ZlibDeflateOps() {
  return {.init = zlibInit, .deflate = ::deflate, .end = ::deflateEnd};
}

std::expected<std::unique_ptr<Compressor>, CompressError> Compressor::Start(
    const StreamShape& shape, const DeflateOps& ops) {
  auto z = std::make_unique<z_stream_s>();
  if (int rc = ops.init(z.get(), shape); rc != Z_OK) {
    return std::unexpected(CompressError{zlibText("deflateInit2", *z, rc)});
  }
  return std::unique_ptr<Compressor>(new Compressor(std::move(z), ops));
}

Compressor::Compressor(std::unique_ptr<z_stream_s> z, const DeflateOps& ops)
    : z_(std::move(z)), ops_(ops) {}

Compressor::~Compressor() { ops_.end(z_.get()); }

std::expected<std::string, CompressError> Compressor::Flush(
    std::string_view bytes) {
  return run(bytes, Z_SYNC_FLUSH);
}

std::expected<std::string, CompressError> Compressor::Finish(
    std::string_view bytes) {
  auto out = run(bytes, Z_FINISH);
  if (over_.empty()) over_ = "deflate: the stream has ended";
  return out;
}

std::expected<std::string, CompressError> Compressor::run(
    std::string_view bytes, int flush) {
  if (!over_.empty()) return std::unexpected(CompressError{over_});
  z_stream_s& z = *z_;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  std::string out;
  // Text shrinks: half the input is mostly room enough in one call.
  const std::size_t chunk = bytes.size() / 2 + 64;
  for (;;) {
    const std::size_t used = out.size();
    out.resize(used + chunk);
    z.next_out = reinterpret_cast<Bytef*>(out.data() + used);
    z.avail_out = static_cast<uInt>(chunk);
    const int rc = ops_.deflate(&z, flush);
    out.resize(used + chunk - z.avail_out);
    if (rc == Z_STREAM_END && flush == Z_FINISH) return out;
    // Z_BUF_ERROR only says that a call could make no progress: with room
    // left over, everything is out.
    const bool progress = rc == Z_OK || rc == Z_BUF_ERROR;
    if (progress && z.avail_out == 0) continue;
    if (progress && flush == Z_SYNC_FLUSH && z.avail_in == 0) return out;
    over_ = zlibText("deflate", z, rc == Z_OK ? Z_STREAM_ERROR : rc);
    return std::unexpected(CompressError{over_});
  }
}

}  // namespace tarnvel::telnet
