#include "core/random.h"

#include <random>

namespace tarnvel::core {

size_t randomIndex(size_t n) {
  thread_local std::mt19937_64 gen{std::random_device{}()};
  return std::uniform_int_distribution<size_t>(0, n - 1)(gen);
}

}  // namespace tarnvel::core
