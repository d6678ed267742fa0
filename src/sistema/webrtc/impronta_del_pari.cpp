#include "sistema/webrtc/impronta_del_pari.hpp"

#include <gst/sdp/sdp.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

#include "qv/canale/impronta.hpp"
#include "qv/regole/testo/caratteri.hpp"

namespace qv::desktop::webrtc {

namespace {

void add_if_fingerprint(std::vector<std::string>& out, const GstSDPAttribute* a) {
  if (a != nullptr && a->key != nullptr && std::string_view(a->key) == "fingerprint") out.emplace_back(a->value ? a->value : "");
}

// The hash's name and the value, split at the blanks around them; none unless there are exactly
// the two.
std::optional<std::pair<std::string_view, std::string_view>> hash_and_value(std::string_view attributo) {
  std::vector<std::string_view> parole;
  for (std::size_t i = 0; i < attributo.size();) {
    const auto inizio = attributo.find_first_not_of(" \t", i);
    if (inizio == std::string_view::npos) break;
    const auto fine = std::min(attributo.find_first_of(" \t", inizio), attributo.size());
    parole.push_back(attributo.substr(inizio, fine - inizio));
    i = fine;
  }
  if (parole.size() != 2) return std::nullopt;
  return std::pair{parole[0], parole[1]};
}

}  // namespace

std::vector<std::string> fingerprints_named(std::string_view sdp) {
  // GStreamer's reader takes no empty text: it complains on the console and reads nothing.
  if (sdp.empty() || sdp.size() > std::numeric_limits<guint>::max()) return {};
  GstSDPMessage* messaggio = nullptr;
  gst_sdp_message_new(&messaggio);
  std::vector<std::string> out;
  if (gst_sdp_message_parse_buffer(reinterpret_cast<const guint8*>(sdp.data()), static_cast<guint>(sdp.size()),
                                   messaggio) == GST_SDP_OK) {
    for (guint i = 0; i < gst_sdp_message_attributes_len(messaggio); ++i) {
      add_if_fingerprint(out, gst_sdp_message_get_attribute(messaggio, i));
    }
    for (guint i = 0; i < gst_sdp_message_medias_len(messaggio); ++i) {
      const GstSDPMedia* media = gst_sdp_message_get_media(messaggio, i);
      for (guint j = 0; j < gst_sdp_media_attributes_len(media); ++j) {
        add_if_fingerprint(out, gst_sdp_media_get_attribute(media, j));
      }
    }
  }
  gst_sdp_message_free(messaggio);
  return out;
}

bool certificate_as_named(const std::vector<std::string>& impronte, std::string_view pem) {
  if (impronte.empty()) return false;
  const auto certificato = canale::fingerprint_of_pem(pem);
  if (!certificato) return false;
  for (const std::string& impronta : impronte) {
    const auto letta = hash_and_value(impronta);
    if (!letta || !regole::equals_ignoring_ascii_case(letta->first, "sha-256") ||
        !canale::same_fingerprint(letta->second, *certificato)) {
      return false;
    }
  }
  return true;
}

}  // namespace qv::desktop::webrtc
