// Handlers of the informational commands every player has (COMMANDS,
// VERSION, /HISTORY) and of the administrator's #DUMP, #LDUMP and #DEBUG.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/command.h"
#include "core/dump.h"
#include "core/matcher.h"
#include "core/message_color.h"
#include "core/thing.h"

#ifdef TARNVEL_TCMALLOC
#include <gperftools/heap-profiler.h>
#include <gperftools/malloc_extension.h>
#include <gperftools/profiler.h>
#endif

#ifndef TARNVEL_VERSION
#define TARNVEL_VERSION "unknown"
#endif

namespace tarnvel::core {

namespace {

// A space at which folding never breaks a line.
constexpr std::string_view kHardSpace = "\xE2\x90\xA0";

// Every cell of the COMMANDS table holds a name padded to this width, after
// two hard spaces; the table has this many columns.
constexpr size_t kNameWidth = 9;
constexpr size_t kColumns = 7;

constexpr std::array<std::string_view, 3> historyMarks = {
    "    !: ", "   !!: ", "  !!!: "};

#if defined(__clang__)
constexpr std::string_view kToolchain = "clang " __clang_version__;
constexpr std::string_view kCompiler = "clang++";
#elif defined(__GNUC__)
constexpr std::string_view kToolchain = "GCC " __VERSION__;
constexpr std::string_view kCompiler = "g++";
#else
constexpr std::string_view kToolchain = "an unknown toolchain";
constexpr std::string_view kCompiler = "an unknown compiler";
#endif

constexpr const char* kCpuProfile = "./cpuprof";
constexpr const char* kMemProfile = "./memprof";

// Administrator commands are allowed by "ADMIN" or by their own word.
bool permitted(state& s) {
  if (intersects(s.actor->Any[AnyKey::Permissions],
                 std::vector<std::string>{"ADMIN", s.cmd}))
    return true;
  s.Msg(s.actor, kRefuse, "You don't have permission to use ", s.cmd, ".");
  return false;
}

std::string hard(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == ' ') {
      out.append(kHardSpace);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// The thing a #DUMP target names: carried, here, a player here, or any
// location by UID.
ThingPtr dumpTarget(const ThingPtr& actor, const ThingPtr& here,
                    const std::string& uid) {
  if (ThingPtr x = Find(actor->In, uid)) return x;
  if (here) {
    if (ThingPtr x = Find(here->In, uid)) return x;
    if (ThingPtr x = Find(here->Who, uid)) return x;
  }
  return Find(World, uid);
}

bool isOn(std::string_view action) {
  return action == "ON" || action == "START";
}
bool isOff(std::string_view action) {
  return action == "OFF" || action == "STOP" || action == "END";
}

#ifdef TARNVEL_TCMALLOC

// The CPU profile running for the whole server, if any. REQUIRES: BWL held.
bool cpuProfile = false;

// Creates or truncates path with permissions rw-rw---- and returns its
// descriptor, or -1. The profilers open the file again by name and keep
// these permissions.
int createProfile(const char* path) {
  int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0660);
  if (fd >= 0) ::fchmod(fd, 0660);
  return fd;
}

void cpuProfileOn(state& s) {
  if (cpuProfile) {
    s.Msg(s.actor, kRefuse, "CPU profile already started.");
    return;
  }
  int fd = createProfile(kCpuProfile);
  if (fd >= 0) ::close(fd);
  // A profile that cannot be written is not reported: the profiler then
  // writes nowhere and the answers stay the same.
  ProfilerStart(kCpuProfile);
  cpuProfile = true;
  s.Msg(s.actor, kNotice, "CPU profile started.");
}

void cpuProfileOff(state& s) {
  if (!cpuProfile) {
    s.Msg(s.actor, kRefuse, "CPU profile not started.");
    return;
  }
  ProfilerStop();
  cpuProfile = false;
  s.Msg(s.actor, kNotice, "CPU profile stopped.");
}

// The heap profiler records every allocation while it runs.
void memProfileOn(state& s) {
  if (!IsHeapProfilerRunning()) HeapProfilerStart(kMemProfile);
  s.Msg(s.actor, kNotice, "Memory profile started.");
}

// Writes the profile of every recorded allocation when recording was on,
// else the allocator's sampled heap profile.
void memProfileOff(state& s) {
  std::string profile;
  if (IsHeapProfilerRunning()) {
    if (char* p = GetHeapProfile()) {
      profile = p;
      free(p);
    }
    HeapProfilerStop();
  } else {
    MallocExtension::instance()->GetHeapSample(&profile);
  }
  int fd = createProfile(kMemProfile);
  if (fd >= 0) {
    const char* data = profile.data();
    size_t left = profile.size();
    while (left > 0) {
      ssize_t n = ::write(fd, data, left);
      if (n <= 0) break;
      data += n;
      left -= size_t(n);
    }
    ::close(fd);
  }
  s.Msg(s.actor, kNotice, "Memory profile stopped.");
}

#else

// Sanitizer builds run without the profiling allocator.
constexpr std::string_view kNoProfiler =
    "Profiling is not available in this build.";

void cpuProfileOn(state& s) { s.Msg(s.actor, kRefuse, kNoProfiler); }
void cpuProfileOff(state& s) { s.Msg(s.actor, kRefuse, kNoProfiler); }
void memProfileOn(state& s) { s.Msg(s.actor, kRefuse, kNoProfiler); }
void memProfileOff(state& s) { s.Msg(s.actor, kRefuse, kNoProfiler); }

#endif

// Runs the ON or OFF action of a profiler; other actions get no answer.
void profile(state& s, std::string_view what, void (*on)(state&),
             void (*off)(state&)) {
  if (s.word.size() < 2) {
    s.Msg(s.actor, kNotice, "#DEBUG ", what,
          " requires an action: ON|OFF|START|STOP|END");
    return;
  }
  if (isOn(s.word[1])) {
    on(s);
  } else if (isOff(s.word[1])) {
    off(s);
  }
}

}  // namespace

void Commands(state& s) {
  s.Msg(s.actor, "Commands currently available:\n\n");
  const size_t n = commandNames.size();
  const size_t rows = n / kColumns + 1;
  for (size_t r = 0; r < rows; ++r) {
    for (size_t i = r; i < n; i += rows) {
      const std::string& name = commandNames[i];
      s.MsgAppend(s.actor, kHardSpace, kHardSpace, name);
      for (size_t pad = name.size(); pad < kNameWidth; ++pad) {
        s.MsgAppend(s.actor, kHardSpace);
      }
    }
    s.Msg(s.actor);
  }
}

void Version(state& s) {
  s.Msg(s.actor, "Version: ", TARNVEL_VERSION, ", built with: ", kToolchain,
        " (", kCompiler, ")");
}

void History(state& s) {
  s.Msg(s.actor, kDone, "Your three most recent commands:", kReset);
  for (size_t x = 0; x < historyMarks.size(); ++x) {
    s.MsgAppend(s.actor, "\n", historyMarks[x], s.history[x]);
  }
}

void Dump(state& s) {
  if (!permitted(s)) return;
  const ThingPtr& actor = s.actor;
  if (s.word.empty()) {
    s.Msg(actor, kNotice, "What did you want to dump?");
    return;
  }
  ThingPtr here = actor->Ref[RefKey::Where];
  std::vector<std::string> targets;
  if (s.word.front() == "@") {
    if (here) targets.push_back(here->UID());
  } else {
    targets = match(s.word, {here, actor}, false).results;
  }
  const bool toLog = s.cmd == "#LDUMP";
  for (const std::string& u : targets) {
    ThingPtr x = dumpTarget(actor, here, u);
    if (!x) {
      s.Msg(actor, kRefuse, "You see no '", u, "' to dump.");
      continue;
    }
    std::string text;
    if (toLog) {
      dump(*x, text, 132, "", true);
      s.Log("DUMP: {}\n{}", u, text);
      s.Msg(actor, kNotice, "Dumped to log: ", u);
    } else {
      s.Msg(actor, "DUMP: ", u, "\n");
      dump(*x, text, 80, "", true);
      s.MsgAppend(actor, hard(text));
    }
  }
}

void Debug(state& s) {
  if (!permitted(s)) return;
  if (s.word.empty()) {
    s.Msg(s.actor, kNotice,
          "#DEBUG requires a sub-command: CPUPROF|MEMPROF|PANIC");
    return;
  }
  const std::string& sub = s.word.front();
  if (sub == "PANIC") {
    // The answer goes out before the failure, which discards whatever the
    // command has not delivered yet.
    s.Msg(s.actor, "You panic!");
    s.mailman();
    throw std::runtime_error("User panicked.");
  }
  if (sub == "CPUPROF") profile(s, sub, cpuProfileOn, cpuProfileOff);
  if (sub == "MEMPROF") profile(s, sub, memProfileOn, memProfileOff);
}

}  // namespace tarnvel::core
