/*
 * Keeps, for each thread, the file and record its warnings are about and its innermost capture. A
 * guard saves the old value in outer_ and its destructor puts it back, so guards must end in
 * reverse order on the thread that made them. The logger reads both through CurrentPlace and
 * CurrentCapture.
 */
#include "log/place.h"

#include <utility>

namespace tarnvel::log {
namespace {

thread_local Place current;
thread_local CaptureWarnings* capture = nullptr;

}  // namespace

const Place& CurrentPlace() { return current; }

std::string PlacePrefix(const Place& place) {
  std::string prefix;
  if (!place.file.empty()) prefix = place.file + ": ";
  if (!place.record.empty()) prefix += "record " + place.record + ": ";
  return prefix;
}

InFile::InFile(std::string file) : outer_(std::move(current)) {
  current = Place{std::move(file), {}};
}

InFile::~InFile() { current = std::move(outer_); }

InRecord::InRecord(std::string record) : outer_(std::move(current.record)) {
  current.record = std::move(record);
}

InRecord::~InRecord() { current.record = std::move(outer_); }

CaptureWarnings::CaptureWarnings(Sink sink)
    : sink_(std::move(sink)), outer_(capture) {
  capture = this;
}

CaptureWarnings::~CaptureWarnings() { capture = outer_; }

void CaptureWarnings::Take(std::string_view text) const {
  // Passes the place as it is at the warning, not as it was when the capture began.
  sink_(current, text);
}

const CaptureWarnings* CurrentCapture() { return capture; }

}  // namespace tarnvel::log
