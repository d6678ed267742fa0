#pragma once
// The contacts' log lines, under one area.

#include "annotatore.hpp"

namespace qv::client::contatti {

inline constexpr Annotatore annota{"qv_client::contatti"};

}  // namespace qv::client::contatti
