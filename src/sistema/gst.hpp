#pragma once
// GStreamer is set up once per process, by the first of its users.

#include <mutex>

#include <gst/gst.h>

namespace qv::desktop {

inline void init_gstreamer() {
  static std::once_flag fatto;
  std::call_once(fatto, [] { gst_init(nullptr, nullptr); });
}

}  // namespace qv::desktop
