/*
 * Checks the GMCP messages byte for byte as they leave the player's mailbox. Player builds a
 * two-room world and a mailbox, the Send functions post to it, and Sent drains it for comparison.
 * Player must run before Sent, which reads the queue it creates.
 */
#include "core/gmcp_out.h"

#include <gtest/gtest.h>

#include <string>

#include "mailbox/mailbox.h"
#include "support/world_fixture.h"

namespace tarnvel::core {
namespace {

class GmcpOutTest : public test::WorldTest {
 protected:
  // A player in a hall of zone TEST with an exit north to a garden; its
  // mailbox takes GMCP when takes is set.
  ThingPtr Player(bool takes) {
    hall_ = Make("Hall", IsKey::Location);
    hall_->As.Set(AsKey::Ref, "TEST:HALL");
    garden_ = Make("Garden", IsKey::Location);
    garden_->As.Set(AsKey::Ref, "TEST:GARDEN");
    hall_->Ref.Set(RefKey::North, garden_);
    ThingPtr p = Make("Pat", IsKey::Player);
    p->As.Set(AsKey::UTheName, "Pat");
    p->Ref.Set(RefKey::Where, hall_);
    uid_ = p->UID();
    queue_ = mailbox::Add(uid_);
    queue_->SetTakesGmcp(takes);
    return p;
  }

  // A test that never calls Player has no queue, hence the check. The rooms are released before
  // the base class tears down, so the fixture no longer holds them by then.
  void TearDown() override {
    if (queue_) mailbox::Delete(uid_);
    hall_.reset();
    garden_.reset();
    test::WorldTest::TearDown();
  }

  // Empties the queue, so a second call returns only what was posted since the first.
  std::vector<std::string> Sent() {
    std::vector<std::string> out;
    while (auto m = queue_->TryReceive()) out.push_back(*m);
    return out;
  }

  // Telnet's IAC SB, option 201 (GMCP), the text, then IAC SE, spelled out here so that the
  // expectation does not depend on gmcp::Frame.
  static std::string Frame(std::string_view text) {
    return "\xff\xfa\xc9" + std::string(text) + "\xff\xf0";
  }

  ThingPtr hall_, garden_;
  std::shared_ptr<mailbox::Queue> queue_;
  std::string uid_;
};

TEST_F(GmcpOutTest, BuildsNothingForAClientWithoutGmcp) {
  ThingPtr p = Player(false);
  SendCharName(*p);
  SendCharVitals(*p);
  SendRoomInfo(*p);
  SendChannelText(*p, "say", *p, "hi");
  EXPECT_TRUE(Sent().empty());
}

TEST_F(GmcpOutTest, WritesEachMessageForAClientWithGmcp) {
  ThingPtr p = Player(true);
  p->Int.Set(IntKey::HealthCurrent, 7);
  p->Int.Set(IntKey::HealthMaximum, 30);
  SetZoneName("TEST:", "Test Zone");
  SendCharName(*p);
  SendCharVitals(*p);
  SendRoomInfo(*p);
  SendChannelText(*p, "say", *p, "\x1b[33mhi \"you\"\x1b[0m");
  const std::string hall = std::to_string(RoomNumber(*hall_));
  const std::string garden = std::to_string(RoomNumber(*garden_));
  // The keys stand in alphabetical order because nlohmann::json sorts an object's keys, whatever
  // order the sender lists them in.
  EXPECT_EQ((std::vector<std::string>{
                Frame(R"(Char.Name {"fullname":"Pat","name":"Pat"})"),
                Frame(R"(Char.Vitals {"hp":7,"maxhp":30})"),
                Frame(R"(Room.Info {"area":"Test Zone","exits":{"n":)" +
                      garden + R"(},"name":"Hall","num":)" + hall + "}"),
                Frame(R"(Comm.Channel.Text {"channel":"say","talker":"Pat",)"
                      R"("text":"hi \"you\""})"),
            }),
            Sent());
}

// Needs no mailbox: two separate locations with different names but one reference must get one
// number.
TEST_F(GmcpOutTest, RoomNumbersFollowTheReferenceAlone) {
  ThingPtr a = Make("A", IsKey::Location);
  a->As.Set(AsKey::Ref, "TOWN:GREEN");
  ThingPtr b = Make("B", IsKey::Location);
  b->As.Set(AsKey::Ref, "TOWN:GREEN");
  ThingPtr c = Make("C", IsKey::Location);
  c->As.Set(AsKey::Ref, "TOWN:POND");
  EXPECT_EQ(RoomNumber(*a), RoomNumber(*b));
  EXPECT_NE(RoomNumber(*a), RoomNumber(*c));
  EXPECT_GE(RoomNumber(*c), 0);
}

}  // namespace
}  // namespace tarnvel::core
