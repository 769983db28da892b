// The text that a Prometheus server scrapes: the exposition format 0.0.4.
#ifndef TARNVEL_METRICS_EXPOSITION_H_
#define TARNVEL_METRICS_EXPOSITION_H_

#include <string>
#include <string_view>

#include "metrics/registry.h"

namespace tarnvel::metrics {

// The Content-Type of Expose's text.
inline constexpr std::string_view kContentType =
    "text/plain; version=0.0.4; charset=utf-8";

// Every family of registry with its HELP and TYPE lines, then one line per
// series (a histogram as its _bucket, _sum and _count lines). Values are
// read as they are at this moment, each on its own.
std::string Expose(const Registry& registry);

}  // namespace tarnvel::metrics

#endif  // TARNVEL_METRICS_EXPOSITION_H_
