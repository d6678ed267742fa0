#pragma once
// What a description says of its video: how many sections, and what the first one, the camera's,
// says it does.

#include <cstddef>
#include <optional>
#include <string>

#include <fmt/format.h>

namespace qv::desktop::test {

inline std::size_t video_sections(const std::string& sdp) {
  std::size_t n = 0;
  for (auto at = sdp.find("m=video"); at != std::string::npos; at = sdp.find("m=video", at + 1)) ++n;
  return n;
}

// "sendrecv", "sendonly", "recvonly" or "inactive"; none without a video section.
inline std::optional<std::string> camera_direction(const std::string& sdp) {
  const auto inizio = sdp.find("m=video");
  if (inizio == std::string::npos) return std::nullopt;
  const auto sezione = sdp.substr(inizio, sdp.find("\r\nm=", inizio) - inizio);
  for (const char* verso : {"sendrecv", "sendonly", "recvonly", "inactive"}) {
    if (sezione.find(fmt::format("\r\na={}\r\n", verso)) != std::string::npos) return verso;
  }
  return "";
}

}  // namespace qv::desktop::test
