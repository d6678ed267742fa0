/*
 * Checks what the user asks for before it is acted on: polls, votes, whom to write to or invite,
 * and message lifetimes. The poll and vote checks return a cleaned list or a refusal text. The
 * people checks reduce names to a canonical form and compare them with the chat list;
 * check_invitees builds on check_peer_not_richiesta, which builds on check_not_richieste. Nothing
 * is stored between calls.
 */
#include "lib/testo.hpp"
#include "lib/controlli.hpp"

#include <algorithm>
#include <array>

#include "lib/nomi.hpp"
#include "qv/client/errore/client_error.hpp"
#include "qv/regole/testo/caratteri.hpp"
#include "qv/protocol/nomi_e_link/username.hpp"

namespace qv::desktop {

namespace {


// Used for a pending request, for a name with no chat and for a blocked one, so the three share
// one error code.
varco::Guaio richiesta_da_accettare(std::string_view nome) {
  return varco::guaio_from_client_error(client::errore<client::Codice::richiesta_da_accettare>(nome));
}

}  // namespace

// Gives back just the answers, trimmed and in their order; the question is measured trimmed but
// not returned. Equal answers are kept.
std::expected<std::vector<std::string>, std::string> check_new_poll(std::string_view domanda,
                                                                   const std::vector<std::string>& risposte) {
  const auto d = regole::trim_white_space(domanda);
  if (d.empty()) return std::unexpected("un sondaggio ha bisogno di una domanda");
  if (characters(d) > kMaxDomanda) return std::unexpected("la domanda del sondaggio e' troppo lunga");
  std::vector<std::string> tenute;
  for (const auto& r : risposte) {
    auto t = regole::trim_white_space(r);
    // Blanks go before the counting, so "si", " " and "no" make two answers.
    if (!t.empty()) tenute.emplace_back(t);
  }
  if (tenute.size() < 2) return std::unexpected("un sondaggio ha bisogno di almeno due risposte");
  if (tenute.size() > kMaxRisposte) return std::unexpected("un sondaggio ha al massimo dodici risposte");
  for (const auto& t : tenute) {
    if (characters(t) > kMaxRisposta) return std::unexpected("una risposta del sondaggio e' troppo lunga");
  }
  return tenute;
}

// An absent `multiple` means the poll's own rules are not applied: just the general ceiling and
// the ban on repeats hold. An empty choice passes.
std::expected<std::vector<std::uint8_t>, std::string> check_vote_choices(std::vector<std::uint8_t> scelte,
                                                                        std::size_t risposte,
                                                                        std::optional<bool> multiple) {
  if (scelte.size() > kMaxRisposte) return std::unexpected("troppe scelte per un sondaggio");
  // Sorting puts equal choices side by side, which adjacent_find needs, and the result goes back
  // in ascending order.
  std::sort(scelte.begin(), scelte.end());
  if (std::adjacent_find(scelte.begin(), scelte.end()) != scelte.end()) {
    return std::unexpected("una risposta e' scelta due volte");
  }
  const auto fuori = [&](std::size_t limite) {
    // Choices count from 0: with three answers, 2 passes and 3 is refused.
    return std::any_of(scelte.begin(), scelte.end(), [&](std::uint8_t s) { return s >= limite; });
  };
  if (fuori(kMaxRisposte)) return std::unexpected("quella risposta non c'e' nel sondaggio");
  if (!multiple) return scelte;
  if (fuori(risposte)) return std::unexpected("quella risposta non c'e' nel sondaggio");
  if (!*multiple && scelte.size() >= 2) return std::unexpected("questo sondaggio ammette una sola risposta");
  return scelte;
}

// The lenient counterpart of check_vote_choices: it drops what that one refuses, so 3, 1, 3
// becomes 1, 3.
std::vector<std::uint8_t> normalize_vote_choices(std::vector<std::uint8_t> scelte) {
  std::erase_if(scelte, [](std::uint8_t s) { return s >= kMaxRisposte; });
  std::sort(scelte.begin(), scelte.end());
  scelte.erase(std::unique(scelte.begin(), scelte.end()), scelte.end());
  return scelte;
}

// A name that does not normalize is kept as it came, so later comparisons simply use it unchanged.
std::string canonical_peer(std::string_view peer) {
  auto nome = protocol::normalize_username(peer);
  return nome ? std::move(*nome) : std::string(peer);
}

std::expected<void, varco::Guaio> check_not_richieste(const std::vector<qv::client::ConversationSummary>& chat,
                                                      const std::vector<PeerCercato>& cercati) {
  for (const auto& q : cercati) {
    auto it = std::find_if(chat.begin(), chat.end(), [&](const qv::client::ConversationSummary& c) {
      return (q.per_peer ? c.peer : c.chiave_invio) == q.testo;
    });
    // A name without a chat passes here; check_peer_not_richiesta is the stricter one and refuses
    // it.
    if (it == chat.end() || !it->richiesta) continue;
    return std::unexpected(richiesta_da_accettare(shown_name(*it)));
  }
  return {};
}

std::expected<void, varco::Guaio> check_peer_not_richiesta(const std::vector<qv::client::ConversationSummary>& chat,
                                                           std::string_view peer) {
  const auto canonico = canonical_peer(peer);
  // `false` makes the search go by chiave_invio, the same field tested below.
  if (auto esito = check_not_richieste(chat, {PeerCercato{false, canonico}}); !esito) return esito;
  const bool c_e = std::any_of(chat.begin(), chat.end(),
                               [&](const qv::client::ConversationSummary& c) { return c.chiave_invio == canonico; });
  if (!c_e) return std::unexpected(richiesta_da_accettare(canonico));
  return {};
}

std::expected<std::vector<std::string>, varco::Guaio> check_invitees(
    const std::vector<qv::client::ConversationSummary>& chat, const std::vector<std::string>& member_labels,
    const std::vector<std::string>& usernames) {
  // Counts the names as given, before repeats and present members are dropped.
  if (usernames.size() > kMaxInvitati) {
    return std::unexpected(
        varco::guaio_from_client_error(client::errore<client::Codice::gruppo>("troppe persone in un invito solo")));
  }
  std::vector<std::string> scelti;
  for (const auto& u : usernames) {
    // One refused name refuses the whole invitation.
    if (auto esito = check_peer_not_richiesta(chat, u); !esito) return std::unexpected(std::move(esito).error());
    auto canonico = canonical_peer(u);
    const bool bloccato = std::any_of(chat.begin(), chat.end(), [&](const qv::client::ConversationSummary& c) {
      return c.chiave_invio == canonico && c.blocked;
    });
    if (bloccato) return std::unexpected(richiesta_da_accettare(canonico));
    const auto presente = [&](const std::vector<std::string>& v) { return std::find(v.begin(), v.end(), canonico) != v.end(); };
    // Members and repeats are skipped without an error, so the list returned may be empty.
    if (presente(member_labels) || presente(scelti)) continue;
    // The move comes last because `presente` refers to this same string.
    scelti.push_back(std::move(canonico));
  }
  return scelti;
}

// Exact matches only: 0, five minutes, one hour, one day or seven days. 301 is refused.
bool is_offered_disappearing(std::uint32_t secondi) {
  static constexpr std::array<std::uint32_t, 5> kDurateOfferte{0, 300, 3'600, 86'400, 604'800};
  return std::ranges::find(kDurateOfferte, secondi) != kDurateOfferte.end();
}

}  // namespace qv::desktop
