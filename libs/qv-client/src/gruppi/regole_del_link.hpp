#pragma once
// The small rules of a group's link on the administrator's side: how many new people it lets in
// an hour, when the hour frees up again, the bounded list of requests put off, who counts as a
// removed person, and the automatic answer to someone whose app is too old to join.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/gruppi/gruppo.hpp"

namespace qv::client::gruppi {

// A fresh token admits people for 14 days.
inline constexpr std::uint64_t kLinkValidoMs = 1'209'600'000;
inline constexpr std::uint64_t kOraDelLinkMs = 3'600'000;
inline constexpr std::size_t kIngressiPerOra = 10;
inline constexpr std::size_t kRimandateMassime = 50;
inline constexpr std::size_t kNomeNellAvviso = 40;

enum class VerdettoDelLink : std::uint8_t { Chiuso = 0, Passa = 1, OltreIlLimite = 2 };

// Someone already let in this hour may come again; a new person passes while fewer than ten
// different people came in the last hour. With no entries and no label it tests the expiry alone.
VerdettoDelLink link_hourly_limit(std::optional<std::uint64_t> scade_ms,
                                  const std::vector<protocol::IngressoDalLink>& ingressi, std::string_view chi,
                                  std::uint64_t now_ms);
// When the earliest entry of the last hour leaves it; none when no entry is inside it.
std::optional<std::uint64_t> next_link_entry_expiry(const std::vector<protocol::IngressoDalLink>& ingressi,
                                                    std::uint64_t now_ms);
// Whether the request is in the list now: one per person, fifty at most.
bool postpone_link_request(std::vector<protocol::RichiestaRimandata>& rimandate, protocol::RichiestaRimandata nuova);
// By the label, or by the placeholder name of the address.
bool label_in_list(const std::vector<std::string>& list, std::string_view label, const protocol::IdentityAddress& address);
std::string link_update_notice_text(std::string_view group_name);

}  // namespace qv::client::gruppi
