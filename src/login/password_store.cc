#include "login/password_store.h"

#include <sodium.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <sstream>
#include <utility>

#include "login/password.h"
#include "recordjar/recordjar.h"

namespace tarnvel::login {

namespace {

constexpr HashCost kLeastCeiling = {8, 64 * 1024};
constexpr std::string_view kFreeText = "DESCRIPTION";

// Overwrites a copy of a password before its memory is given back.
void wipe(std::string& s) {
  if (!s.empty()) sodium_memzero(s.data(), s.size());
}

// A password record of cost for a random password nobody knows, one per
// cost for the life of the process; empty when the cost cannot be hashed.
const std::string& dummyRecord(HashCost cost) {
  static std::mutex mu;
  static std::map<std::pair<std::uint64_t, std::uint64_t>, std::string> made;
  std::lock_guard lock(mu);
  auto [it, fresh] = made.try_emplace({cost.iterations, cost.memoryKiB});
  if (fresh) it->second = HashPassword(NewSalt(32), cost).value_or("");
  return it->second;
}

recordjar::Jar readJar(std::string_view text) {
  std::istringstream in{std::string(text)};
  return recordjar::Read(in, kFreeText);
}

// The length of the first record of raw up to and including its "%%" line,
// or npos. A header as the server writes it has field lines only.
std::size_t headerEnd(std::string_view raw) {
  std::size_t pos = 0;
  while (pos < raw.size()) {
    std::size_t eol = raw.find('\n', pos);
    std::size_t next = eol == std::string_view::npos ? raw.size() : eol + 1;
    std::string_view line = raw.substr(pos, next - pos);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' ||
                             line.back() == ' ' || line.back() == '\t')) {
      line.remove_suffix(1);
    }
    if (line == "%%") return next;
    pos = next;
  }
  return std::string_view::npos;
}

}  // namespace

// The functions handing work to the pool are plain functions, not
// coroutines: g++ 12 mishandles a lambda that moves a coroutine's parameter
// into its captures.

HashCost VerifyCeiling(HashCost configured) {
  return HashCost{std::max(configured.iterations * 4, kLeastCeiling.iterations),
                  std::max(configured.memoryKiB * 4, kLeastCeiling.memoryKiB)};
}

asio::awaitable<Verdict> CheckPassword(HashPool& pool, HashCost configured,
                                       std::string stored, std::string salt,
                                       std::string password) {
  const HashCost ceiling = VerifyCeiling(configured);
  return pool.Run<Verdict>([stored = std::move(stored), salt = std::move(salt),
                            password = std::move(password), ceiling]() mutable {
    Verdict v = VerifyPassword(stored, salt, password, ceiling);
    wipe(password);
    return v;
  });
}

asio::awaitable<bool> CheckUnknownAccount(HashPool& pool, HashCost cost,
                                          std::string password) {
  return pool.Run<bool>([cost, password = std::move(password)]() mutable {
    const std::string& record = dummyRecord(cost);
    const bool checked = !record.empty();
    if (checked)
      (void)VerifyPassword(record, "", password, VerifyCeiling(cost));
    wipe(password);
    return checked;
  });
}

asio::awaitable<std::expected<std::string, HashError>> NewPasswordHash(
    HashPool& pool, HashCost cost, std::string password) {
  return pool.Run<std::expected<std::string, HashError>>(
      [password = std::move(password), cost]() mutable {
        auto hash = HashPassword(password, cost);
        wipe(password);
        return hash;
      });
}

std::expected<std::string, core::FileError> UpgradedHeader(
    std::string_view raw, std::string_view hash) {
  recordjar::Jar want = readJar(raw);
  const std::size_t end = headerEnd(raw);
  if (want.empty() || end == std::string_view::npos ||
      readJar(raw.substr(0, end)).size() != 1) {
    return std::unexpected(core::FileError{"no account header to rewrite"});
  }
  want.front()["PASSWORD"] = std::string(hash);
  want.front()["SALT"] = "";
  std::ostringstream out;
  recordjar::Write({want.front()}, out, kFreeText, {});
  std::string result = out.str();
  result.append(raw.substr(end));
  if (readJar(result) != want) {
    return std::unexpected(
        core::FileError{"account header does not read back as written"});
  }
  return result;
}

asio::awaitable<Upgrade> UpgradeAccount(HashPool& pool, HashCost cost,
                                        std::string path, std::string tmp,
                                        std::string raw, std::string password) {
  return pool.Run<Upgrade>([path = std::move(path), tmp = std::move(tmp),
                            raw = std::move(raw),
                            password = std::move(password), cost]() mutable {
    auto hash = HashPassword(password, cost);
    wipe(password);
    if (!hash) {
      return Upgrade{
          "",
          std::unexpected(core::FileError{"hash: " + hash.error().ToString()})};
    }
    auto content = UpgradedHeader(raw, *hash);
    if (!content) return Upgrade{*hash, std::unexpected(content.error())};
    return Upgrade{*hash, core::ReplaceFile(path, tmp, *content)};
  });
}

}  // namespace tarnvel::login
