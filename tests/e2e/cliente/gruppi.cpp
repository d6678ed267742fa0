/*
 * Maps text commands to the client's group calls: a handler cuts its argument string into fields,
 * makes the call and folds the result into one string or a ClientError. Free text comes last in
 * the arguments, so it keeps its spaces. Commands that act on a member's devices first look the
 * group up and pick them by label. The one state kept here is the delivery wrapper, shared by the
 * engine and "gruppo-sigilla-anche", so install_group_delivery has to run before that command.
 */
#include "gruppi.hpp"

#include <algorithm>
#include <map>
#include <mutex>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "qv/client/client.hpp"
#include "qv/client/engine.hpp"
#include "gruppi/consegna.hpp"
#include "gruppi/stato_dei_gruppi.hpp"
#include "qv/client/facciata/allegati.hpp"
#include "qv/client/facciata/gruppi.hpp"
#include "qv/client/facciata/impostazioni_account.hpp"
#include "qv/client/facciata/link_di_gruppo.hpp"
#include "qv/client/facciata/media_di_gruppo.hpp"
#include "qv/client/facciata/messaggi_di_gruppo.hpp"
#include "qv/client/facciata/richieste_di_gruppo.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::e2e {
namespace {

using client::ClientError;

// Cuts at each single space: "a b" gives a and b, "a  b" gives an empty word between them, and a
// trailing space adds nothing. Empty text gives no words.
std::vector<std::string> parole(std::string_view testo) {
  std::vector<std::string> out;
  while (!testo.empty()) {
    const auto spazio = testo.find(' ');
    out.emplace_back(testo.substr(0, spazio));
    testo = spazio == std::string_view::npos ? std::string_view() : testo.substr(spazio + 1);
  }
  return out;
}

// Cuts at the first space alone, so "g1 hello big world" gives "g1" and "hello big world". Calling
// it again on the rest takes off the next field. Without a space the rest is empty.
std::pair<std::string, std::string> id_e_resto(std::string_view testo) {
  const auto spazio = testo.find(' ');
  if (spazio == std::string_view::npos) return {std::string(testo), {}};
  return {std::string(testo.substr(0, spazio)), std::string(testo.substr(spazio + 1))};
}

// For calls that return no value: success becomes an empty text, and an error passes through
// unchanged.
Esito vuoto(const std::expected<void, ClientError>& r) {
  if (!r) return std::unexpected(r.error());
  return std::string();
}

// The member labels in order, each once.
std::string etichette(const protocol::GroupInfo& g) {
  std::vector<std::string> viste;
  for (const auto& m : g.members) {
    if (std::find(viste.begin(), viste.end(), m.label) == viste.end()) viste.push_back(m.label);
  }
  return fmt::format("{}", fmt::join(viste, ","));
}

// "<id> <name>" of a group made or changed.
Esito gruppo_fatto(std::expected<protocol::GroupInfo, ClientError> g) {
  if (!g) return std::unexpected(g.error());
  return fmt::format("{} {}", g->id, etichette(*g));
}

// Searches a fresh list on each call and returns a copy, so the result is a snapshot that later
// changes to the group do not reach. An unknown id is an error, not an empty group.
std::expected<protocol::GroupInfo, ClientError> il_gruppo(client::Client& c, std::string_view id) {
  auto gruppi = client::groups(c);
  if (!gruppi) return std::unexpected(gruppi.error());
  const auto g = std::ranges::find(*gruppi, id, &protocol::GroupInfo::id);
  if (g == gruppi->end()) return std::unexpected(client::errore<client::Codice::gruppo>("gruppo sconosciuto"));
  return *g;
}

// One label can stand on several entries, one for each device of that person, which is why
// etichette() drops repeats and this keeps them all. An unknown label gives an empty list.
std::vector<protocol::MemberRef> con_etichetta(const protocol::GroupInfo& g, std::string_view etichetta) {
  std::vector<protocol::MemberRef> out;
  for (const auto& m : g.members) {
    if (m.label == etichetta) out.push_back(m);
  }
  return out;
}

// The client's own delivery, which a test may ask to seal the group's next message for devices
// the group no longer holds as well: what a remaining member could send them.
class ConsegnaConAggiunte final : public client::ConsegnaAiMembri {
 public:
  explicit ConsegnaConAggiunte(std::shared_ptr<client::ConsegnaAiMembri> vera) : vera_(std::move(vera)) {}

  // Not a coroutine itself: the additions are taken when the call is made, not when the returned
  // awaitable is run.
  boost::asio::awaitable<std::expected<client::DeliveryCounts, ClientError>> deliver_group_payload(
      client::Engine& engine, std::string group_id, Bytes payload, std::vector<protocol::MemberRef> members,
      std::optional<std::string> uid, protocol::GroupMessageKind kind, bool wake) override {
    // Other kinds of message pass through unchanged and leave the additions waiting for the next
    // application message.
    if (kind == protocol::GroupMessageKind::Application) {
      std::lock_guard l(m_);
      if (const auto it = aggiunte_.find(group_id); it != aggiunte_.end()) {
        // members is this call's own copy, so the group's membership does not change. With A1 and
        // B1 in the group and C1 waiting, this message goes to A1, B1 and C1; the erase makes the
        // next one go to A1 and B1 again.
        members.insert(members.end(), it->second.begin(), it->second.end());
        aggiunte_.erase(it);
      }
    }
    // The lock has been released by now, so the real delivery runs without it and may overlap with
    // aggiungi().
    return vera_->deliver_group_payload(engine, std::move(group_id), std::move(payload), std::move(members),
                                        std::move(uid), kind, wake);
  }

  // Calls made before the next message add up, and additions for one group do not touch another's.
  void aggiungi(const std::string& group_id, std::vector<protocol::MemberRef> dispositivi) {
    std::lock_guard l(m_);
    auto& voce = aggiunte_[group_id];
    voce.insert(voce.end(), dispositivi.begin(), dispositivi.end());
  }

 private:
  std::shared_ptr<client::ConsegnaAiMembri> vera_;
  std::mutex m_;
  std::map<std::string, std::vector<protocol::MemberRef>> aggiunte_;
};

// Null until install_group_delivery() fills it; returned by reference so that it can be assigned.
// There is one for the whole process, so it follows the client installed last.
std::shared_ptr<ConsegnaConAggiunte>& consegna_con_aggiunte() {
  static std::shared_ptr<ConsegnaConAggiunte> c;
  return c;
}

}  // namespace

void install_group_delivery(client::Client& c) {
  auto& gruppi = test_engine(c).gruppi;
  // The delivery in place is captured before the next line replaces it. The engine and the holder
  // then share one object, which is how devices added by a command reach the delivery.
  consegna_con_aggiunte() = std::make_shared<ConsegnaConAggiunte>(gruppi.consegna);
  gruppi.consegna = consegna_con_aggiunte();
}

void add_group_commands(std::map<std::string, Azione, std::less<>>& t) {
  t.emplace("pacchetti", [](client::Client& c, std::string a) -> Esito {
    // The argument has to start with a number, since std::stoul throws on anything else.
    auto rimasti = client::publish_group_key_packages(c, static_cast<std::uint32_t>(std::stoul(a)));
    if (!rimasti) return std::unexpected(rimasti.error());
    return std::to_string(*rimasti);
  });
  // Additions to groups taken from anyone, not only from contacts.
  t.emplace("aggiunte-da-chiunque", [](client::Client& c, std::string) {
    return vuoto(client::chi_puo_aggiungermi_ai_gruppi_set(c, client::ChiPuo::Chiunque));
  });
  // "gruppo-accetta GROUP": the group someone who is no contact added us to is taken; 1 when it
  // was waiting here.
  t.emplace("gruppo-accetta", [](client::Client& c, std::string a) -> Esito {
    auto preso = client::accept_group_request(c, a);
    if (!preso) return std::unexpected(preso.error());
    return std::string(*preso ? "1" : "0");
  });
  t.emplace("gruppo-nuovo", [](client::Client& c, std::string a) { return gruppo_fatto(client::create_group_blocking(c, a)); });
  t.emplace("gruppo-aggiungi", [](client::Client& c, std::string a) {
    auto [id, resto] = id_e_resto(a);
    // Each word after the id is one person: "g1 anna bruno" invites anna and bruno in a single
    // call.
    return gruppo_fatto(client::invite_to_group_blocking(c, id, parole(resto)));
  });
  t.emplace("gruppo-scrivi", [](client::Client& c, std::string a) {
    auto [id, resto] = id_e_resto(a);
    return vuoto(client::send_to_group_blocking(c, id, resto));
  });
  // "<id> <path> <caption>": the file as the window sends it, waiting in the media folder for its row.
  t.emplace("gruppo-allega", [](client::Client& c, std::string a) {
    auto [id, resto] = id_e_resto(a);
    // The path ends at the first space, so it cannot contain one; the caption can.
    auto [percorso, didascalia] = id_e_resto(resto);
    // The upload has to finish first, because its result is what the send below puts in the group.
    auto pronto = client::upload_file_blocking(c, percorso, "application/octet-stream", id, true);
    if (!pronto) return Esito(std::unexpected(pronto.error()));
    return vuoto(client::invia_caricato_al_gruppo(c, id, didascalia, *pronto));
  });
  // "<id> <uid> <path>": the attachment of the group's row with that uid, saved at the path.
  t.emplace("gruppo-salva", [](client::Client& c, std::string a) -> Esito {
    auto [id, resto] = id_e_resto(a);
    // Here the path is the last field and may contain spaces.
    auto [uid, percorso] = id_e_resto(resto);
    // Looks through one page of at most 500 rows; a uid outside it counts as not found.
    auto righe = client::group_messages_page(c, id, std::nullopt, 500);
    if (!righe) return std::unexpected(righe.error());
    const auto it = std::ranges::find_if(*righe, [&](const auto& r) { return r.record.uid == uid; });
    // An ordinary answer, not an error, so a test can tell a message that is not here from a call
    // that failed.
    if (it == righe->end()) return "nessun_messaggio";
    // Saving goes by the local row id, so the uid had to be turned into a row first.
    auto salvato = client::save_group_attachment(c, id, it->row.id, percorso);
    if (!salvato) return std::unexpected(salvato.error());
    return std::to_string(salvato->consegnati);
  });
  t.emplace("gruppo-reagisci", [](client::Client& c, std::string a) {
    auto [id, resto] = id_e_resto(a);
    auto [uid, emoji] = id_e_resto(resto);
    return vuoto(client::react_in_group_blocking(c, id, uid, emoji));
  });
  // "<id> <multiple 0/1> <question>|<option>|<option>...".
  t.emplace("gruppo-sondaggio", [](client::Client& c, std::string a) {
    auto [id, resto] = id_e_resto(a);
    auto [multipla, testo] = id_e_resto(resto);
    std::vector<std::string> pezzi;
    // A piece is stored before the loop can end, so there is at least one and front() below is
    // valid even for empty text. "Pizza?|yes|no" gives three pieces: the first becomes the
    // question, and yes and no remain as options.
    for (std::string_view r = testo;;) {
      const auto sbarra = r.find('|');
      pezzi.emplace_back(r.substr(0, sbarra));
      if (sbarra == std::string_view::npos) break;
      r = r.substr(sbarra + 1);
    }
    std::string domanda = std::move(pezzi.front());
    pezzi.erase(pezzi.begin());
    // Just "1" allows several choices; any other word means a single one.
    return vuoto(client::send_poll_blocking(c, id, std::move(domanda), std::move(pezzi), multipla == "1"));
  });
  // "<id> <uid> <choice> <choice>...", choices by their index.
  t.emplace("gruppo-vota", [](client::Client& c, std::string a) {
    auto [id, resto] = id_e_resto(a);
    auto [uid, scelte] = id_e_resto(resto);
    Bytes indici;
    // "0 2" becomes the two bytes 0 and 2. An index must fit in one byte to survive the cast, and
    // no words at all give an empty vote.
    for (const auto& s : parole(scelte)) indici.push_back(static_cast<std::uint8_t>(std::stoul(s)));
    return vuoto(client::vote_blocking(c, id, uid, std::move(indici)));
  });
  // Every device of the member with that label.
  t.emplace("gruppo-togli", [](client::Client& c, std::string a) {
    auto [id, etichetta] = id_e_resto(a);
    auto g = il_gruppo(c, id);
    if (!g) return gruppo_fatto(std::unexpected(g.error()));
    // Removal takes member entries, not labels, hence the lookup above; passing all entries with
    // the label takes the person out with every device listed.
    return gruppo_fatto(client::remove_from_group_blocking(c, id, con_etichetta(*g, etichetta)));
  });
  // The group's next message goes to the devices the member with that label has now, even once
  // they are out of it.
  t.emplace("gruppo-sigilla-anche", [](client::Client& c, std::string a) -> Esito {
    auto [id, etichetta] = id_e_resto(a);
    auto g = il_gruppo(c, id);
    if (!g) return std::unexpected(g.error());
    // The devices are copied as the group stands now, so this command has to come before the
    // removal; afterwards the label would match nothing.
    auto dispositivi = con_etichetta(*g, etichetta);
    // Counted before the move below empties the vector. A 0 in the answer means that nobody has
    // that label.
    const auto n = dispositivi.size();
    consegna_con_aggiunte()->aggiungi(id, std::move(dispositivi));
    return std::to_string(n);
  });
  // "epoca=<n> sfrattato=<0/1> membri=<labels>".
  t.emplace("gruppo-stato", [](client::Client& c, std::string a) -> Esito {
    auto g = il_gruppo(c, a);
    if (!g) return std::unexpected(g.error());
    return fmt::format("epoca={} sfrattato={} membri={}", g->epoch, g->sfrattato ? 1 : 0, etichette(*g));
  });
  t.emplace("gruppo-esci", [](client::Client& c, std::string a) { return vuoto(client::leave_group_blocking(c, a)); });
  t.emplace("gruppo-link", [](client::Client& c, std::string a) {
    // Takes the time from the engine's clock, the same source "gruppo-entra" uses, so making a
    // link and joining by it go by one clock.
    return client::make_group_link(c, a, test_engine(c).orologio->unix_ms());
  });
  t.emplace("codice-del-gruppo", [](client::Client& c, std::string) { return client::codice_del_mio_gruppo(c); });
  // "<group id>|<name>|<inviter>|<code>|<expired 0/1>".
  t.emplace("gruppo-anteprima", [](client::Client& c, std::string a) -> Esito {
    auto vista = client::group_link_preview(c, a);
    if (!vista) return std::unexpected(vista.error());
    return fmt::format("{}|{}|{}|{}|{}", vista->gruppo, vista->nome, vista->chi, vista->codice, vista->scaduto ? 1 : 0);
  });
  t.emplace("gruppo-entra", [](client::Client& c, std::string a) {
    return client::join_group_with_link(c, a, test_engine(c).orologio->unix_ms());
  });
  // "<id>:<name>:<labels>:<request 0/1>" per group, or "-".
  t.emplace("gruppi", [](client::Client& c, std::string) -> Esito {
    auto gruppi = client::groups(c);
    if (!gruppi) return std::unexpected(gruppi.error());
    std::vector<std::string> viste;
    for (const auto& g : *gruppi) {
      // Commas separate both the labels and the groups, so a group's entry ends at its final 0 or
      // 1, as in "g1:Trip:anna,bruno:0,g2:Work:carla:1".
      viste.push_back(fmt::format("{}:{}:{}:{}", g.id, g.name, etichette(g), g.richiesta_da ? 1 : 0));
    }
    return viste.empty() ? std::string("-") : fmt::format("{}", fmt::join(viste, ","));
  });
  // One line per row, oldest first, then the count; `file` names the row's attachment.
  t.emplace("gruppo-storia", [](client::Client& c, std::string a) -> Esito {
    auto righe = client::group_messages_page(c, a, std::nullopt, 500);
    if (!righe) return std::unexpected(righe.error());
    std::string out;
    for (const auto& r : *righe) {
      // The body comes last because it can contain spaces, which would otherwise blur the fields
      // after it. A row without an attachment shows a dash.
      out += fmt::format("riga uscente={} stato={} mittente={} uid={} sondaggio={} file={} corpo={}\n",
                         r.row.outgoing ? 1 : 0, r.row.state, r.record.sender, r.record.uid, r.record.sondaggio ? 1 : 0,
                         r.record.attachment ? r.record.attachment->filename : "-", r.record.body);
    }
    // The count covers the rows of this page, at most 500, and not a longer history. It is the
    // last line and has no newline of its own; with no rows the answer is just 0.
    return out + std::to_string(righe->size());
  });
}

}  // namespace qv::e2e
