#pragma once
// Two direct-file channels on 127.0.0.1, the descriptions traded and checked as the signals
// carry them: the offering end first. Their connection is still to be pumped open.

#include <optional>
#include <utility>

#include "diretto/canale_file.hpp"

namespace qv::bench {

inline std::optional<std::pair<client::CanaleFileDiretto, client::CanaleFileDiretto>> paired_channels() {
  const auto loopback = *canale::Indirizzo::from_ip_text("127.0.0.1", 0);
  auto a = client::CanaleFileDiretto::open_channel_context(loopback);
  auto b = client::CanaleFileDiretto::open_channel_context(loopback);
  if (!a || !b || !a->add_host_candidate() || !b->add_host_candidate()) return std::nullopt;
  const auto offerta = a->create_offer_channel();
  if (!offerta) return std::nullopt;
  const auto presa = client::check_remote_description(*offerta, a->fingerprint(), b->local_address());
  if (!presa) return std::nullopt;
  const auto risposta = b->answer_offer(*presa);
  if (!risposta) return std::nullopt;
  const auto ripresa = client::check_remote_description(*risposta, b->fingerprint(), a->local_address());
  if (!ripresa || !a->apply_remote_answer(*ripresa)) return std::nullopt;
  return std::pair{std::move(*a), std::move(*b)};
}

}  // namespace qv::bench
