#pragma once
// The checks several command families run before they call the engine: polls and votes, the
// canonical form of a peer name, and the refusal of chats that are still requests.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/client/facciata/conversazioni.hpp"
#include "qv/varco/guaio.hpp"

namespace qv::desktop {

inline constexpr std::size_t kMaxDomanda = 300;
inline constexpr std::size_t kMaxRisposta = 120;
inline constexpr std::size_t kMaxRisposte = 12;

// The options trimmed, blank ones dropped; or the sentence that refuses the poll.
std::expected<std::vector<std::string>, std::string> check_new_poll(std::string_view domanda,
                                                                   const std::vector<std::string>& risposte);
// The choices sorted; `multiple` is none when the poll record holds no such flag.
std::expected<std::vector<std::uint8_t>, std::string> check_vote_choices(std::vector<std::uint8_t> scelte,
                                                                        std::size_t risposte,
                                                                        std::optional<bool> multiple);
// The values 0 to 11, sorted, each once.
std::vector<std::uint8_t> normalize_vote_choices(std::vector<std::uint8_t> scelte);

// A valid username trimmed and lower-cased; any other text unchanged.
std::string canonical_peer(std::string_view peer);

// What these checks read of one entry of the conversation list.
struct PeerCercato {
  bool per_peer = false;  // compare with `peer`; otherwise with `chiave_invio`
  std::string testo;
};

// The client error `richiesta_da_accettare`, naming the first chat asked for that is a request.
std::expected<void, varco::Guaio> check_not_richieste(const std::vector<qv::client::ConversationSummary>& chat,
                                                      const std::vector<PeerCercato>& cercati);
// The same for one name sent to, which must also belong to a chat.
std::expected<void, varco::Guaio> check_peer_not_richiesta(const std::vector<qv::client::ConversationSummary>& chat,
                                                           std::string_view peer);

// The disappearing timers offered, in seconds: off, five minutes, an hour, a day, a week.
bool is_offered_disappearing(std::uint32_t secondi);
inline constexpr std::string_view kDurataNonOfferta = "questa durata della scomparsa non si offre";

inline constexpr std::size_t kMaxInvitati = 200;

// The usernames to add to a group in canonical form, each once, members left out; the first
// one that is no chat, a request or blocked refuses the whole invitation.
std::expected<std::vector<std::string>, varco::Guaio> check_invitees(
    const std::vector<qv::client::ConversationSummary>& chat, const std::vector<std::string>& member_labels,
    const std::vector<std::string>& usernames);

}  // namespace qv::desktop
