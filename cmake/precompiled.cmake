# Precompiled headers. Asio, fmt and the standard library (and GoogleTest for
# tests) are parsed once per build rather than once per file: two holder
# targets precompile them and every library and test reuses the result.
# There are two because tests build at -O0, and GCC takes a precompiled
# header only under the options it was made with. Asio's definitions are
# global (see the top-level CMakeLists.txt) so that every target may reuse it.
set(tarnvel_pch_headers
    <algorithm> <array> <atomic> <chrono> <cstddef> <cstdint> <deque> <expected>
    <functional> <map> <memory> <mutex> <optional> <set> <span> <string>
    <string_view> <system_error> <unordered_map> <utility> <vector>
    <fmt/format.h> <asio.hpp>)

add_library(tarnvel_pch_lib OBJECT ${CMAKE_CURRENT_LIST_DIR}/pch.cc)
target_link_libraries(tarnvel_pch_lib PRIVATE asio fmt::fmt)
target_precompile_headers(tarnvel_pch_lib PRIVATE ${tarnvel_pch_headers})

add_library(tarnvel_pch_test OBJECT ${CMAKE_CURRENT_LIST_DIR}/pch.cc)
target_link_libraries(tarnvel_pch_test PRIVATE asio fmt::fmt GTest::gmock GTest::gtest)
tarnvel_test_options(tarnvel_pch_test)
target_precompile_headers(tarnvel_pch_test PRIVATE ${tarnvel_pch_headers}
                          <gtest/gtest.h> <gmock/gmock.h>)

# tarnvel_reuse_pch(TARGET lib|test)
#
# Compiles TARGET's sources with the precompiled headers of its kind.
# REQUIRES: TARGET has the compile options of its kind (tests: through
# tarnvel_test_options).
function(tarnvel_reuse_pch target kind)
  target_precompile_headers(${target} REUSE_FROM tarnvel_pch_${kind})
endfunction()
