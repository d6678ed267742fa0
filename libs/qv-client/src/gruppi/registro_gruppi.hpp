#pragma once
// The group operations' log lines.

#include "annotatore.hpp"

namespace qv::client::gruppi {

inline constexpr Annotatore annota{"qv_client::groups"};

}  // namespace qv::client::gruppi
