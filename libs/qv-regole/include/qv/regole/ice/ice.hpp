#pragma once
// Text rules for the session descriptions and ICE candidates of a call: hiding this PC's
// addresses, taking candidate lines out, choosing ICE servers, and telling restarts and
// fingerprint changes. Every input gives an answer.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::regole {

inline constexpr std::size_t kMaxSdpCandidates = 64;

struct CandidatoSdp {
  std::string sdp;  // the line without its leading "a="
  std::uint32_t indice = 0;
  std::optional<std::string> mid;
  bool operator==(const CandidatoSdp&) const = default;
};

// With `lascia` set the description is returned unchanged.
std::string mask_sdp_addresses(std::string_view description, bool lascia);
// Nothing when the candidate must not be sent: only relay candidates go, their related
// address and port hidden.
std::optional<std::string> mask_ice_candidate(std::string_view candidate, bool lascia);
// The same for a caller that keeps the line: whether it may be sent, and the masked line only
// where it differs from the line given.
struct CandidatoMascherato {
  bool inviabile = false;
  std::optional<std::string> riscritto;
};
CandidatoMascherato mask_ice_candidate_line(std::string_view candidate, bool lascia);
// The candidate lines are removed unless either flag is set.
std::string strip_sdp_candidates(std::string_view description, bool first, bool second);
std::vector<CandidatoSdp> extract_sdp_candidates(std::string_view description);
std::vector<std::string> filter_ice_server_urls(const std::vector<std::string>& urls, bool relay_ammesso);
bool ice_restarted(const std::optional<std::string>& previous, std::string_view next);
bool fingerprints_changed(const std::optional<std::string>& previous, std::string_view next);

namespace detail {

struct LineWithEnding {
  std::string_view content;
  std::string_view ending;  // the run of CR and LF at its end
};
// The text cut after every line feed.
std::vector<LineWithEnding> lines_with_endings(std::string_view text);
// Runs of characters other than tab, line feed, form feed, carriage return and space.
std::vector<std::string_view> sdp_tokens(std::string_view text);
bool is_candidate_line(std::string_view content);

}  // namespace detail

}  // namespace qv::regole
