# Precompiled headers: most units of a target include the same large set of headers (the
# standard library, the record codec, the client's engine), and parsing them again in every
# unit was most of the build's time. Each target that names a set parses it once, with its
# own flags. `-DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON` builds without them, which shows a
# missing include and gives the cost of the build the old way.

# CMake marks the precompiled header as a system header. That hides warnings in our own headers
# and changes which of GCC 12's array-bounds reports fire in the units that use it: the
# headers stay ordinary includes.
set(CMAKE_PCH_PROLOGUE "")
# GCC 12 keeps no `#pragma GCC diagnostic` of a precompiled header (not even the standard
# library's own): a false positive is silenced at a line of a source or private header.

# The standard and third-party headers nearly every unit of every library includes.
set(QV_PRECOMPILED_COMMON
  <algorithm> <array> <cstddef> <cstdint> <expected> <functional> <map> <memory> <optional>
  <set> <span> <string> <string_view> <tuple> <unordered_map> <utility> <variant> <vector>
  <fmt/format.h>)

# qv_precompile(<target> [<header>...]): the common set, then the target's own headers, given
# as <path> on the target's include path.
function(qv_precompile target)
  target_precompile_headers(${target} PRIVATE ${QV_PRECOMPILED_COMMON} ${ARGN})
endfunction()
