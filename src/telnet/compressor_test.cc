#include "telnet/compressor.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "cmd/swarm/mccp2_reader.h"

namespace tarnvel::telnet {
namespace {

const std::string kStart = "\xff\xfa\x56\xff\xf0";

// Batches as the writer sends them: a room, the status line, a prompt, a
// long backlog, one byte, and bytes of every value.
std::vector<std::string> Batches() {
  std::string everyByte;
  for (int b = 0; b < 256; ++b) everyByte.push_back(static_cast<char>(b));
  std::string backlog;
  for (int i = 0; i < 400; ++i) {
    backlog += "\0337\033[1;22r\033[22;1H\033[0m\r\nBOT" + std::to_string(i) +
               " says: Hi!\033[24;25r\0338\033[0m\033[35m";
  }
  return {
      "\033[36m[Test Hall]\033[0m\r\nA plain hall with a door to the "
      "north.\r\n\033[36mYou see exits: \033[0mnorth\r\n",
      "\0337\033[23;1H\033[44m\033[37m\033[0K Health: 30/30\0338",
      "\xff\xf9",
      backlog,
      "x",
      everyByte,
  };
}

// Compresses each batch, feeds the client's side the bytes in pieces of
// the given size, and checks that every batch reads whole as soon as its
// last byte is in. Ends the stream when finish is set.
void RoundTrip(std::size_t piece, bool finish) {
  SCOPED_TRACE("pieces of " + std::to_string(piece));
  auto c = Compressor::Start();
  ASSERT_TRUE(c) << c.error().ToString();
  swarm::Mccp2Reader client;
  ASSERT_EQ("", client.Feed(kStart));
  std::size_t sent = 0, compressed = 0;
  for (const std::string& batch : Batches()) {
    auto out = (*c)->Flush(batch);
    ASSERT_TRUE(out) << out.error().ToString();
    compressed += out->size();
    sent += batch.size();
    std::string got;
    for (std::size_t i = 0; i < out->size(); i += piece)
      got += client.Feed(std::string_view(*out).substr(i, piece));
    EXPECT_EQ(batch, got);
  }
  EXPECT_LT(compressed, sent);
  if (!finish) return;
  auto last = (*c)->Finish("\033[0m");
  ASSERT_TRUE(last);
  std::string got;
  for (std::size_t i = 0; i < last->size(); i += piece)
    got += client.Feed(std::string_view(*last).substr(i, piece));
  EXPECT_EQ("\033[0m", got);
  EXPECT_EQ(1, client.Ends());
  // After the end, bytes are as they are.
  EXPECT_EQ("plain", client.Feed("plain"));
}

TEST(Compressor, EveryBatchInflatesWholeAtItsFlushInAnyPieces) {
  for (std::size_t piece : {1, 3, 7, 13, 4096}) RoundTrip(piece, false);
}

TEST(Compressor, FinishEndsTheStreamForTheReader) {
  for (std::size_t piece : {1, 5, 4096}) RoundTrip(piece, true);
}

TEST(Compressor, NothingIsTakenAfterTheEnd) {
  auto c = Compressor::Start();
  ASSERT_TRUE(c);
  ASSERT_TRUE((*c)->Finish("bye"));
  EXPECT_FALSE((*c)->Flush("more"));
  EXPECT_FALSE((*c)->Finish(""));
}

// zlib stand-ins: a stream that cannot be had, and one whose deflate fails
// from its second call on.
int noMemory(z_stream_s*, const StreamShape&) { return Z_MEM_ERROR; }
int deflateCalls = 0;
int failingDeflate(z_stream_s* z, int flush) {
  if (++deflateCalls > 1) return Z_STREAM_ERROR;
  return ::deflate(z, flush);
}

TEST(Compressor, AStreamThatCannotStartSaysWhy) {
  DeflateOps ops = ZlibDeflateOps();
  ops.init = noMemory;
  auto c = Compressor::Start(kStreamShape, ops);
  ASSERT_FALSE(c);
  EXPECT_EQ("deflateInit2: insufficient memory", c.error().ToString());
}

TEST(Compressor, AFailedDeflateBreaksTheStreamForGood) {
  DeflateOps ops = ZlibDeflateOps();
  ops.deflate = failingDeflate;
  deflateCalls = 0;
  auto c = Compressor::Start(kStreamShape, ops);
  ASSERT_TRUE(c);
  EXPECT_TRUE((*c)->Flush("first"));
  auto broken = (*c)->Flush("second");
  ASSERT_FALSE(broken);
  EXPECT_EQ("deflate: stream error", broken.error().ToString());
  const int calls = deflateCalls;
  EXPECT_FALSE((*c)->Flush("third"));
  EXPECT_FALSE((*c)->Finish("end"));
  EXPECT_EQ(calls, deflateCalls) << "a broken stream is not called again";
}

}  // namespace
}  // namespace tarnvel::telnet
