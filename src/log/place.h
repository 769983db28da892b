// Where in the data a warning comes from. A value warning is raised deep in
// a decoder that knows nothing of files; the reader of the file names the
// place around it with these scoped guards, and every warning of that
// thread (Warnf, Warn) then says where it is: "town.trj: record SQUARE: ...".
#ifndef TARNVEL_LOG_PLACE_H_
#define TARNVEL_LOG_PLACE_H_

#include <functional>
#include <string>
#include <string_view>

namespace tarnvel::log {

// A file and a record in it; either may be empty.
struct Place {
  std::string file;
  std::string record;  // the record's reference, or "#N" for the Nth record
};

// The place of this thread's warnings now.
const Place& CurrentPlace();

// "file: record REF: ", "file: ", "record REF: " or "" for place.
std::string PlacePrefix(const Place& place);

// While alive, this thread's warnings are about file (and no record yet).
// The place before it comes back when it goes.
class InFile {
 public:
  explicit InFile(std::string file);
  ~InFile();
  InFile(const InFile&) = delete;
  InFile& operator=(const InFile&) = delete;

 private:
  Place outer_;
};

// While alive, this thread's warnings are about record, in the file of the
// place around it. The record before it comes back when it goes.
class InRecord {
 public:
  explicit InRecord(std::string record);
  ~InRecord();
  InRecord(const InRecord&) = delete;
  InRecord& operator=(const InRecord&) = delete;

 private:
  std::string outer_;
};

// While alive, this thread's warnings go to sink with their place instead
// of the log, and are not counted in Warnings(): the checker takes them as
// findings of its own. text is the warning as it would be logged, without
// the place. Captures nest; the innermost one receives.
class CaptureWarnings {
 public:
  using Sink = std::function<void(const Place& place, std::string_view text)>;
  explicit CaptureWarnings(Sink sink);
  ~CaptureWarnings();
  CaptureWarnings(const CaptureWarnings&) = delete;
  CaptureWarnings& operator=(const CaptureWarnings&) = delete;

  // Hands text, with the current place, to the sink.
  void Take(std::string_view text) const;

 private:
  Sink sink_;
  CaptureWarnings* outer_;
};

// The capture of this thread, or null; the logger asks it of every warning.
const CaptureWarnings* CurrentCapture();

}  // namespace tarnvel::log

#endif  // TARNVEL_LOG_PLACE_H_
