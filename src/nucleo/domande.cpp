/*
 * Answers questions about chats, groups, calls and this account's devices by querying the core's
 * client and reducing the result to small structs. A handle is taken anew for each question and
 * held through its queries; nothing is cached here between calls. Failed lookups collapse into an
 * empty, false or absent answer, while the two signal senders return the error. Group facts come
 * through group_of.
 */
#include "nucleo/domande.hpp"

#include <algorithm>
#include <limits>
#include <set>

#include "lib/nomi.hpp"
#include "nucleo/eventi_alla_finestra.hpp"
#include "nucleo/gruppi_in_richiesta.hpp"
#include "nucleo/nucleo.hpp"
#include "qv/client/facciata/discrezione.hpp"
#include "qv/client/facciata/dispositivi_dell_account.hpp"
#include "qv/regole/testo/caratteri.hpp"
#include "qv/regole/testo/testo_visibile.hpp"

namespace qv::desktop {

namespace {

// Folds a failed lookup and a chat that does not exist into the same empty result, for callers
// that treat both alike.
std::optional<qv::client::ConversationSummary> conversation_of(Client& client, std::string_view peer) {
  auto chat = client.conversation(peer);
  return chat ? std::move(*chat) : std::nullopt;
}

// Scans the whole group list for the id. The entry is moved out of the local list, so the result
// outlives it.
std::optional<GruppoInElenco> group_of(const Nucleo& nucleo, std::string_view group_id) {
  auto client = nucleo.nucleo_client();
  if (!client) return std::nullopt;
  auto gruppi = (*client)->groups_list();
  if (!gruppi) return std::nullopt;
  auto it = std::ranges::find(*gruppi, group_id, &GruppoInElenco::group_id);
  if (it == gruppi->end()) return std::nullopt;
  return std::move(*it);
}

// The end is exclusive: muted until 5000 is still muted at 4999 and no longer at 5000. No end time
// means not muted.
bool muted_now(const std::optional<std::uint64_t>& fino, std::uint64_t adesso_ms) { return fino && *fino > adesso_ms; }

std::string cleaned_text(std::string_view testo) { return regole::clean_visible_text(testo).value_or(std::string()); }

// The device id text, when one is given, read in any of the UUID forms.
std::expected<std::optional<Uuid>, Guaio> target_device(std::string_view testo) {
  // An empty text is a success holding no device, not an error; callers test the result first and
  // the optional inside it second.
  if (testo.empty()) return std::nullopt;
  auto id = Uuid::parse(testo);
  if (!id) {
    // The client error `backup`, carried without its parameters.
    return std::unexpected(Guaio{"errore di backup: " + std::string(kDispositivoNonValido), {}, "backup"});
  }
  return *id;
}

}  // namespace

std::string notification_sender_name(const Nucleo& nucleo, std::string_view peer) {
  // Asked before the name is read, and true also when the chat's state can't be read, so a
  // doubtful chat gives no name.
  if (chat_under_discrezione(nucleo, peer)) return {};
  auto client = nucleo.nucleo_client();
  if (!client) return {};
  auto conversazione = conversation_of(**client, peer);
  return conversazione ? shown_name(*conversazione) : std::string();
}

std::optional<MessageNoticeFacts> message_notice_facts(const Nucleo& nucleo, std::string_view peer,
                                                       std::uint8_t anteprima, std::uint64_t adesso_ms,
                                                       std::int32_t fuso_min) {
  auto client = nucleo.nucleo_client();
  if (!client) return std::nullopt;
  auto decisione = (*client)->chat_notice_decision(peer, anteprima, adesso_ms, fuso_min);
  if (!decisione) return std::nullopt;
  auto chat = (*client)->conversation(peer);
  if (!chat) return std::nullopt;
  MessageNoticeFacts fatti{.decisione = decisione->livello, .dettaglio = {decisione->tono_presente, decisione->tono}};
  if (const auto& trovata = *chat) {
    fatti.nome = shown_name(*trovata);
    fatti.muted = muted_now(trovata->muted_until_ms, adesso_ms);
    fatti.blocked = trovata->blocked;
    fatti.richiesta = trovata->richiesta;
  } else {
    // No conversation was found: the name stays empty, muted and blocked stay false, and the peer
    // counts as a request unless the decision is not to notify.
    fatti.richiesta = decisione->livello != qv::client::kNessunaNotifica;
  }
  return fatti;
}

bool missed_call_unseen(const Nucleo& nucleo, std::int64_t riga) {
  auto client = nucleo.nucleo_client();
  if (!client) return false;
  auto unseen = (*client)->missed_call_unseen(riga);
  return unseen && *unseen;
}

std::optional<GroupNoticeFacts> group_notice_facts(const Nucleo& nucleo, std::string_view group_id,
                                                   std::uint64_t adesso_ms) {
  auto gruppo = group_of(nucleo, group_id);
  if (!gruppo) return std::nullopt;
  return GroupNoticeFacts{gruppo->nome, muted_now(gruppo->muted_until_ms, adesso_ms)};
}

DispositiviAttivi other_active_devices(const Nucleo& nucleo) {
  auto client = nucleo.nucleo_client();
  if (!client) return {};
  auto questo = (*client)->this_device_id();
  if (!questo) return {};
  auto elenco = (*client)->account_devices();
  if (!elenco) return {};
  DispositiviAttivi fuori;
  for (const auto& d : *elenco) {
    // This device is never counted among the others, and its entry sets listed whether active or
    // not. A list of this device, one active and one inactive gives listed true and altri 1.
    if (d.id == *questo) {
      fuori.listed = true;
    } else if (d.active()) {
      ++fuori.altri;
    }
  }
  return fuori;
}

std::expected<void, Guaio> send_call_signal(const Nucleo& nucleo, std::string_view peer, std::string call_id,
                                            protocol::SegnaleChiamata passo, std::string dati,
                                            std::string_view dispositivo, bool tranne) {
  auto client = nucleo.nucleo_client();
  if (!client) return std::unexpected(client.error());
  // Parsed before anything is sent, so a malformed id stops the signal; treating it as no device
  // would widen the signal to every device of the peer.
  auto destinatario = target_device(dispositivo);
  if (!destinatario) return std::unexpected(destinatario.error());
  // All but no device would be every device: the caller meant one to leave out.
  if (tranne && !*destinatario) return std::unexpected(Guaio{"errore di backup: " + std::string(kDispositivoNonValido), {}, "backup"});
  return (*client)->send_call_signal(peer,
                                     SegnaleInUscita{std::move(call_id), passo, std::move(dati), *destinatario, tranne});
}

std::expected<void, Guaio> send_group_call_signal(const Nucleo& nucleo, std::string_view group_id,
                                                  std::string_view membro, std::string call_id,
                                                  protocol::SegnaleChiamata passo, std::string dati,
                                                  std::string_view dispositivo) {
  auto client = nucleo.nucleo_client();
  if (!client) return std::unexpected(client.error());
  auto destinatario = target_device(dispositivo);
  if (!destinatario) return std::unexpected(destinatario.error());
  return (*client)->send_group_call_signal(group_id, membro,
                                           SegnaleInUscita{std::move(call_id), passo, std::move(dati), *destinatario});
}

bool group_call_peer_allowed(const Nucleo& nucleo, std::string_view group_id, std::string_view peer) {
  auto client = nucleo.nucleo_client();
  if (!client) return false;
  auto richiesta = group_is_richiesta(**client, group_id);
  // Refuses both when the group's state is unknown and when the group is itself a request.
  if (!richiesta || *richiesta) return false;
  auto lista = (*client)->conversations();
  if (!lista) return false;
  for (const auto& c : *lista) {
    // Matched by sending key, not by the chat's peer. A peer with no conversation passes this
    // loop; only the severed list can still refuse it.
    if (c.chiave_invio == peer && (c.blocked || c.richiesta)) return false;
  }
  auto recisi = (*client)->severed_peers();
  if (!recisi) return false;
  return std::ranges::find(*recisi, peer) == recisi->end();
}

std::vector<std::string> own_devices_in_group(const Nucleo& nucleo, std::string_view group_id) {
  auto client = nucleo.nucleo_client();
  if (!client) return {};
  auto indirizzo = (*client)->own_address();
  if (!indirizzo) return {};
  std::vector<std::string> dispositivi;
  if (auto per_membro = (*client)->group_member_devices(group_id)) {
    auto it = std::ranges::find(*per_membro, *indirizzo, &std::pair<std::string, std::vector<std::string>>::first);
    if (it != per_membro->end()) dispositivi = it->second;
  }
  // Runs even when the member lookup failed or did not list our address, so the result can hold
  // this device alone. The search avoids a duplicate when the group already lists it.
  if (auto questo = (*client)->this_device_id()) {
    if (std::ranges::find(dispositivi, questo->text()) == dispositivi.end()) dispositivi.push_back(questo->text());
  }
  return dispositivi;
}

std::optional<CallPeerFacts> call_peer_facts(const Nucleo& nucleo, std::string_view peer) {
  auto client = nucleo.nucleo_client();
  if (!client) return std::nullopt;
  // A hidden chat's call rings too, its window and notice naming only the program.
  auto trovata = (*client)->conversation_even_hidden(peer);
  if (!trovata || !*trovata) return std::nullopt;
  const auto& c = *trovata;
  // An empty sending key is given as no value, and a blocked chat never counts as an open request,
  // even with its request flag set.
  return CallPeerFacts{
      .chiave_invio = c->chiave_invio.empty() ? std::nullopt : std::optional<std::string>(c->chiave_invio),
      .gli_ho_scritto = c->gli_ho_scritto,
      .richiesta_aperta = c->richiesta && !c->blocked,
  };
}

GroupCallRoster group_call_roster(const Nucleo& nucleo, std::string_view group_id) {
  auto gruppo = group_of(nucleo, group_id);
  if (!gruppo) return {};
  GroupCallRoster roster{.nome = cleaned_text(gruppo->nome)};
  std::vector<qv::client::ConversationSummary> conversazioni;
  if (auto client = nucleo.nucleo_client()) {
    // When this read fails the conversations stay empty and the members are named from the group
    // alone.
    if (auto lista = (*client)->conversations()) conversazioni = std::move(*lista);
  }
  std::set<std::string, std::less<>> distinti;
  // Members without an address are neither listed nor counted, and repeats are dropped: addresses
  // a, empty, a, b give two entries and distinti 2.
  for (const auto& m : gruppo->membri) {
    if (!m.address.empty()) distinti.insert(m.address);
    if (m.address.empty() || std::ranges::find(roster.membri, m.address, &MembroInChiamata::address) != roster.membri.end()) {
      continue;
    }
    std::string nome;
    // The member's address is the chat's peer; its sending key may differ.
    if (auto c = std::ranges::find_if(conversazioni, [&](const qv::client::ConversationSummary& voce) {
          return voce.peer == m.address || voce.chiave_invio == m.address;
        });
        c != conversazioni.end()) {
      // Made of display forms already: cleaned again, a cut name would lose its mark.
      nome = chosen_name(*c);
    }
    // The chat's chosen name wins, then the cleaned name from the group. The address serves only
    // when there is no tag either, so a member may have an empty nome beside a filled etichetta.
    if (nome.empty()) nome = cleaned_text(m.nome);
    auto etichetta = regole::placeholder_tag_of_username(m.address).value_or(std::string());
    if (nome.empty() && etichetta.empty()) nome = cleaned_text(m.address);
    roster.membri.push_back(MembroInChiamata{m.address, std::move(nome), std::move(etichetta)});
  }
  // Caps the count at the largest 32-bit value instead of letting the cast wrap.
  roster.distinti = static_cast<std::uint32_t>(
      std::min<std::size_t>(distinti.size(), std::numeric_limits<std::uint32_t>::max()));
  return roster;
}

}  // namespace qv::desktop
