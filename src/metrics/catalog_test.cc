/*
 * Tests the catalog's text and the gauge moves of ConnectionStage against the real globals. Those
 * globals keep their values between tests in one process, so the first test needs Logins, the
 * pending web gauge and WorldLockHeld untouched before it, while the second compares against
 * values read at its start.
 */
#include "metrics/catalog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "config/path.h"
#include "metrics/exposition.h"
#include "support/temp_dir.h"

namespace tarnvel::metrics {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;

// Runs promtool's linter over text; returns its exit status and output.
std::pair<int, std::string> promtoolCheck(const std::string& text) {
  const test::TempDir dir("promtool");
  const std::string in = dir.File("metrics.txt"), out = dir.File("lint.txt");
  dir.Write("metrics.txt", text);
  // Redirecting stderr after stdout sends both to the same file, so the caller sees errors and
  // lint remarks together.
  const std::string cmd =
      "promtool check metrics < " + in + " > " + out + " 2>&1";
  const int status = std::system(cmd.c_str());
  // std::system returns a wait status, from which WEXITSTATUS takes the exit code.
  return {WEXITSTATUS(status), config::ReadFile(out).value_or("")};
}

TEST(Catalog, EveryFigureIsExposedAndPromtoolFindsNoFault) {
  // Must be the first Catalog call in the process, since a later one would keep the earlier
  // sampler and not report 7.
  const Registry& r = Catalog([] { return 7.0; });
  Logins.Add();
  WebConnections.pending.Add();
  WorldLockHeld.Observe(20us);
  const std::string text = Expose(r);
  // The zero lines check that figures nobody has updated are exposed too.
  for (const char* line :
       {"tarnvel_players 7\n", "tarnvel_logins_total 1\n",
        "tarnvel_connections{kind=\"web\",stage=\"pending\"} 1\n",
        "tarnvel_refused_connections_total{reason=\"quota\"} 0\n",
        "tarnvel_world_lock_held_seconds_count 1\n",
        "tarnvel_save_seconds_bucket{le=\"+Inf\"} 0\n",
        "# TYPE process_cpu_seconds_total counter\n"}) {
    EXPECT_THAT(text, HasSubstr(line));
  }
  // The checks above have already run by now, so a machine without promtool skips only the lint.
  if (std::system("command -v promtool >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "promtool is not installed";
  }
  auto [status, output] = promtoolCheck(text);
  EXPECT_EQ(0, status) << output;
  EXPECT_EQ("", output);
}

TEST(ConnectionStage, MovesOneConnectionFromPendingToPlayingThenAway) {
  const std::int64_t pending = TlsConnections.pending.Value();
  const std::int64_t playing = TlsConnections.playing.Value();
  {
    ConnectionStage stage("tls");
    EXPECT_EQ(pending + 1, TlsConnections.pending.Value());
    stage.Playing();
    // The second call must leave both gauges as the first one set them.
    stage.Playing();
    EXPECT_EQ(pending, TlsConnections.pending.Value());
    EXPECT_EQ(playing + 1, TlsConnections.playing.Value());
  }
  EXPECT_EQ(playing, TlsConnections.playing.Value());
  const std::int64_t web = WebConnections.pending.Value();
  {
    // Destroyed without Playing, so its count has to leave pending.
    ConnectionStage never("ws");
    EXPECT_EQ(web + 1, WebConnections.pending.Value());
  }
  EXPECT_EQ(web, WebConnections.pending.Value());
  EXPECT_EQ(pending, TlsConnections.pending.Value());
}

}  // namespace
}  // namespace tarnvel::metrics
