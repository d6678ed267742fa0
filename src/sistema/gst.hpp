#pragma once
// GStreamer is set up once per process, by the first of its users.

#include <mutex>

#include <gst/gst.h>

namespace qv::desktop {

inline void init_gstreamer() {
  static std::once_flag fatto;
  std::call_once(fatto, [] { gst_init(nullptr, nullptr); });
}

// Whether the element opens its device, its own or the one named: a camera. (Not the sound server:
// its elements keep what they made when none answers; see server_del_suono.hpp.)
inline bool risponde(const char* fabbrica, const char* dispositivo = nullptr) {
  GstElement* prova = gst_element_factory_make(fabbrica, nullptr);
  if (prova == nullptr) return false;
  if (dispositivo != nullptr) g_object_set(prova, "device", dispositivo, nullptr);
  const bool pronto = gst_element_set_state(prova, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE;
  gst_element_set_state(prova, GST_STATE_NULL);
  gst_object_unref(prova);
  return pronto;
}

}  // namespace qv::desktop
