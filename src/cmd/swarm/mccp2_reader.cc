/*
 * Separates a server's bytes into plain and compressed stretches, switching to inflation at a
 * five-byte start marker and back when the zlib stream ends. Feed loops, choosing plain or inflate
 * by whether z_ is set, and carries on with whatever input they leave, so one piece can cross
 * several switches. Once error_ is set, the loop no longer runs and each later call returns false.
 */
#include "cmd/swarm/mccp2_reader.h"

#include <zlib.h>

#include <algorithm>
#include <array>

namespace tarnvel::swarm {

namespace {

constexpr std::string_view kStart = "\xff\xfa\x56\xff\xf0";

}  // namespace

Mccp2Reader::Mccp2Reader() = default;

Mccp2Reader::~Mccp2Reader() {
  if (z_) inflateEnd(z_.get());
}

std::string Mccp2Reader::Feed(std::string_view in) {
  std::string out;
  Feed(in, out);
  return out;
}

bool Mccp2Reader::Feed(std::string_view in, std::string& out) {
  while (!in.empty() && error_.empty()) {
    in = z_ ? in.substr(inflate(in, out)) : plain(in, out);
  }
  return error_.empty();
}

std::string_view Mccp2Reader::plain(std::string_view in, std::string& out) {
  held_.append(in);
  const auto at = held_.find(kStart);
  if (at == std::string::npos) {
    // Keep back the longest end that a marker could start with.
    std::size_t keep = std::min(held_.size(), kStart.size() - 1);
    // For held_ "ab\xff\xfa", keep falls from 4 to 2: "ab" goes out and the last two bytes wait
    // for the next piece.
    while (keep > 0 && !kStart.starts_with(
                           std::string_view(held_).substr(held_.size() - keep)))
      --keep;
    out.append(held_, 0, held_.size() - keep);
    held_.erase(0, held_.size() - keep);
    return {};
  }
  out.append(held_, 0, at);
  // What followed the marker is the tail of in: held_ only ever holds less
  // than a marker before in is appended.
  const std::size_t after = held_.size() - at - kStart.size();
  held_.clear();
  // make_unique zeroes the struct, which gives inflateInit the null allocator fields it reads as
  // "use the defaults".
  z_ = std::make_unique<z_stream_s>();
  if (inflateInit(z_.get()) != Z_OK) {
    error_ = "inflateInit failed";
    // Dropping z_ here keeps the destructor from calling inflateEnd on a stream that was never set
    // up.
    z_.reset();
    return {};
  }
  ++starts_;
  return in.substr(in.size() - after);
}

std::size_t Mccp2Reader::inflate(std::string_view in, std::string& out) {
  z_stream_s& z = *z_;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  std::array<char, 4096> buf;
  for (;;) {
    z.next_out = reinterpret_cast<Bytef*>(buf.data());
    z.avail_out = buf.size();
    const int rc = ::inflate(&z, Z_SYNC_FLUSH);
    out.append(buf.data(), buf.size() - z.avail_out);
    if (rc == Z_STREAM_END) {
      // zlib leaves bytes past the end of the stream unread; Feed hands them to plain.
      const std::size_t used = in.size() - z.avail_in;
      inflateEnd(&z);
      z_.reset();
      ++ends_;
      return used;
    }
    // Z_BUF_ERROR only means no progress was possible, as when the previous call filled buf
    // exactly and nothing was left to write.
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      error_ = std::string("inflate: ") + (z.msg ? z.msg : zError(rc));
      return in.size();
    }
    // A full buf may mean more output is pending inside zlib even with all input taken, so the
    // loop ends only when room was left over.
    if (z.avail_in == 0 && z.avail_out != 0) return in.size();
  }
}

}  // namespace tarnvel::swarm
