/*
 * Splits a server's byte stream into plain and zlib-compressed stretches and returns the readable
 * bytes of both. Feed searches plain bytes for the start marker and passes everything after it to
 * inflate until that stream ends; z_ is set exactly while a stream is open.
 */
#include "support/mccp2_reader.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace tarnvel::test {

namespace {

const std::string kStart = "\xff\xfa\x56\xff\xf0";

}  // namespace

Mccp2Reader::Mccp2Reader() = default;

Mccp2Reader::~Mccp2Reader() {
  if (z_) inflateEnd(z_.get());
}

std::string Mccp2Reader::Feed(std::string_view bytes) {
  std::string out;
  while (!bytes.empty()) {
    if (z_) {
      // When the stream ends inside this piece, the bytes left over go round the loop again as
      // plain ones.
      bytes.remove_prefix(inflate(bytes, out));
      continue;
    }
    held_.append(bytes);
    bytes = {};
    const auto at = held_.find(kStart);
    if (at == std::string::npos) {
      // Keep back the longest end that a marker could start with.
      std::size_t keep = std::min(held_.size(), kStart.size() - 1);
      // Tries the longest tail first: with "ab" and the marker's first two bytes held, tails of 4
      // and 3 fail, 2 matches, and only "ab" is released.
      while (keep > 0 &&
             held_.compare(held_.size() - keep, keep, kStart, 0, keep) != 0)
        --keep;
      out.append(held_, 0, held_.size() - keep);
      held_.erase(0, held_.size() - keep);
      break;
    }
    out.append(held_, 0, at);
    std::string rest = held_.substr(at + kStart.size());
    held_.clear();
    z_ = std::make_unique<z_stream_s>();
    if (inflateInit(z_.get()) != Z_OK) {
      ADD_FAILURE() << "inflateInit failed";
      z_.reset();
      break;
    }
    ++starts_;
    // What followed the marker in this piece goes through the stream.
    out += Feed(rest);
    break;
  }
  return out;
}

std::size_t Mccp2Reader::inflate(std::string_view in, std::string& out) {
  z_stream_s& z = *z_;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  char buf[4096];
  for (;;) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    const int rc = ::inflate(&z, Z_SYNC_FLUSH);
    out.append(buf, sizeof buf - z.avail_out);
    if (rc == Z_STREAM_END) {
      const std::size_t used = in.size() - z.avail_in;
      inflateEnd(&z);
      z_.reset();
      ++ends_;
      return used;
    }
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      ADD_FAILURE() << "inflate: " << (z.msg ? z.msg : zError(rc));
      return in.size();
    }
    // Spare room in buf means zlib has nothing more to give for this input; a full buffer may hide
    // more output, so the loop goes on.
    if (z.avail_in == 0 && z.avail_out != 0) return in.size();
  }
}

}  // namespace tarnvel::test
