// GMCP (telnet option 201): game data as JSON, carried in telnet
// subnegotiations beside the text a client shows.
#ifndef TARNVEL_GMCP_GMCP_H_
#define TARNVEL_GMCP_GMCP_H_

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace tarnvel::gmcp {

inline constexpr std::uint8_t kOption = 201;

// The bytes of one message: IAC SB GMCP, the message name (such as
// "Char.Vitals"), a space, the data as JSON, IAC SE. Control characters and
// quotes in strings are escaped as JSON escapes them; bytes of a string that
// are not UTF-8 become U+FFFD, so the result is always valid JSON and never
// holds a 255 byte of its own.
std::string Frame(std::string_view name, const nlohmann::json& data);

// Whether msg is a whole message as Frame makes it. Returns its name.
std::optional<std::string_view> FrameName(std::string_view msg);

// One message a client sent: the body of its subnegotiation after the
// option byte.
struct Message {
  std::string name;
  // Null where the message had no data.
  nlohmann::json data;
};

// Splits a body into name and data. Fails (nothing) on an empty name or
// data that is not JSON.
std::optional<Message> Parse(std::string_view body);

// Supports is what a client asked to be sent: the packages of its
// Core.Supports.Set, .Add and .Remove ("Char 1", "Room 1"), matched without
// regard to case. A package covers its messages and sub-packages: "Char"
// covers "Char.Vitals", "Comm.Channel" covers "Comm.Channel.Text".
class Supports {
 public:
  // Takes a Core.* message. Returns false for a message of another package,
  // or one whose data has not the expected shape (which changes nothing).
  bool Handle(const Message& m);

  // Whether a message called name may be sent.
  bool Covers(std::string_view name) const;

  // What Core.Hello said, empty until it came.
  const std::string& Client() const { return client_; }
  const std::string& Version() const { return version_; }

  // The most packages kept; further ones are ignored.
  static constexpr std::size_t kMaxPackages = 64;
  static constexpr std::size_t kMaxName = 64;

 private:
  bool change(const nlohmann::json& list, bool add);

  std::set<std::string, std::less<>> packages_;
  std::string client_;
  std::string version_;
};

}  // namespace tarnvel::gmcp

#endif  // TARNVEL_GMCP_GMCP_H_
