/*
 * Runs FromConfig on the built-in configuration with a few fields changed, to pin how the page
 * folder, origins, timeout and per-address cap are derived.
 */
#include "web/settings.h"

#include <gtest/gtest.h>

namespace tarnvel::web {
namespace {

TEST(FromConfig, TheBuiltInConfigurationLeavesTheListenerOff) {
  Settings s = FromConfig(config::Default());
  EXPECT_FALSE(s.Enabled());
  EXPECT_EQ(std::chrono::seconds(10), s.requestTimeout);
}

TEST(FromConfig, SplitsOriginsAndFindsThePageFolderFromTheDataDirectory) {
  struct Case {
    std::string dataPath;
    std::string dir;
    std::string want;
  };
  // The result is normalised as text: "../data" joined with ".." and "web" gives "../data/../web",
  // which folds to "../web". An absolute dir replaces the data path altogether.
  const Case cases[] = {
      {"../data", "", "../web"},
      {"/srv/game/data", "", "/srv/game/web"},
      {"/srv/game/data", "page", "/srv/game/data/page"},
      {"/srv/game/data", "/opt/page", "/opt/page"},
  };
  for (const auto& c : cases) {
    config::Config conf = config::Default();
    conf.Server.DataPath = c.dataPath;
    conf.Web.Dir = c.dir;
    EXPECT_EQ(c.want, FromConfig(conf).dir) << c.dataPath << " " << c.dir;
  }
  config::Config conf = config::Default();
  conf.Web.Port = "4080";
  // The leading and trailing spaces and the tab must yield no empty origins, just the two words.
  conf.Web.Origins = " http://localhost:4080\thttp://game.example:80 ";
  conf.Web.Timeout = std::chrono::seconds(2);
  Settings s = FromConfig(conf);
  EXPECT_EQ(std::chrono::seconds(2), s.requestTimeout);
  EXPECT_TRUE(s.Enabled());
  EXPECT_EQ((std::vector<std::string>{"http://localhost:4080",
                                      "http://game.example:80"}),
            s.origins);
}

TEST(FromConfig, PerAddressCapIsBuiltInWhenUnsetAndNeverAboveTheWholeCap) {
  struct Case {
    std::int64_t configured;
    int want;
  };
  // Zero and negative values keep the default of 16, 1 and 40 pass unchanged, and 1000000 is cut
  // to the overall limit.
  const Case cases[] = {
      {0, 16}, {-3, 16}, {1, 1}, {40, 40}, {1000000, kMaxHttpConnections}};
  for (const auto& c : cases) {
    config::Config conf = config::Default();
    conf.Web.MaxPerAddress = c.configured;
    EXPECT_EQ(c.want, FromConfig(conf).maxPerAddress) << c.configured;
  }
}

}  // namespace
}  // namespace tarnvel::web
