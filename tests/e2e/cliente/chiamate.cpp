/*
 * Turns the driver's call commands into client calls and prints the results as text. Handlers with
 * arguments take them off the front of the string with parola, so the order of those reads is the
 * command's grammar. Malformed arguments leave by exception, which esegui turns into an error
 * line, while client failures travel back as the error side of Esito. Listings end each row with a
 * newline and put the summary last, the shape esegui splits on.
 */
#include "chiamate.hpp"

#include <stdexcept>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "comandi.hpp"
#include "qv/client/client.hpp"
#include "qv/client/facciata/invii.hpp"
#include "qv/client/facciata/media_di_gruppo.hpp"
#include "qv/client/facciata/registro_chiamate.hpp"
#include "qv/client/facciata/segnali_chiamata.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/json/enums.hpp"

namespace qv::e2e {

namespace {

// Absent peer, group or duration print as "-", so a row has the same fields whatever the call was;
// flags print as 1 or 0.
std::string voce(const client::CallLogItem& v) {
  return fmt::format("riga id={} call_id={} esito={} non_vista={} ho_chiamato_io={} peer={} gruppo={} durata={}", v.id,
                     v.call_id, v.esito, v.non_vista ? 1 : 0, v.ho_chiamato_io ? 1 : 0, v.peer.value_or("-"),
                     v.group_id.value_or("-"), v.durata_s ? std::to_string(*v.durata_s) : std::string("-"));
}

// The items {a, b} print as a,b. An empty list prints as "-", so the field is never left blank.
std::string lista(const std::vector<std::string>& voci) { return voci.empty() ? std::string("-") : fmt::format("{}", fmt::join(voci, ",")); }

std::optional<protocol::FineChiamata::Come> come_of(std::string_view testo) {
  using C = protocol::FineChiamata::Come;
  if (testo == "senza_risposta") return C::SenzaRisposta;
  if (testo == "parlata") return C::Parlata;
  if (testo == "non_riuscita") return C::NonRiuscita;
  return std::nullopt;
}

// The index in the tag table is cast straight to the enum, which relies on the enumerators
// counting from zero in table order. call_signal_line goes the other way through the same table,
// so both must agree.
std::optional<protocol::SegnaleChiamata> passo_of(std::string_view testo) {
  const auto& nomi = protocol::json::UnitEnum<protocol::SegnaleChiamata>::tags;
  for (std::size_t i = 0; i < nomi.size(); ++i)
    if (nomi[i] == testo) return static_cast<protocol::SegnaleChiamata>(i);
  return std::nullopt;
}

// It throws and never returns, so callers may dereference their optionals right after the check.
// The command's name becomes the exception's text, which esegui prints.
[[noreturn]] void argomenti_storti(const char* comando) { throw std::invalid_argument(comando); }

}  // namespace

std::string call_signal_line(std::string_view tipo, std::string_view peer, std::string_view call_id,
                             protocol::SegnaleChiamata passo, std::string_view dati, std::string_view device) {
  const auto& nomi = protocol::json::UnitEnum<protocol::SegnaleChiamata>::tags;
  // The data is printed in hex because it may hold spaces or line ends that would break the line;
  // "ab" prints as 6162. Empty device and data print as "-".
  return fmt::format("evento {} peer={} call_id={} passo={} device={} dati={}", tipo, peer, call_id,
                     nomi[static_cast<std::size_t>(passo)], device.empty() ? "-" : device,
                     dati.empty() ? "-" : to_hex(as_bytes(dati)));
}

void add_call_log_commands(std::map<std::string, Azione, std::less<>>& t) {
  // "fine-chiamata NAME CALL_ID [COME DURATA|- CHIAMAVO]": by default a call this side placed and
  // nobody answered.
  t.emplace("fine-chiamata", [](client::Client& c, std::string a) -> Esito {
    const std::string peer = parola(a);
    const std::string call_id = parola(a);
    protocol::FineChiamata fine{call_id, protocol::FineChiamata::Come::SenzaRisposta, std::nullopt, false, true};
    // With nothing after the call id the defaults above stand. Once anything follows, all three
    // words are required: "parlata 42 0" gives Come::Parlata, 42 seconds and chiamava_chi_scrive
    // false.
    if (!a.empty()) {
      const auto come = come_of(parola(a));
      const std::string durata = parola(a);
      const std::string chiamavo = parola(a);
      if (!come || durata.empty() || (chiamavo != "0" && chiamavo != "1")) argomenti_storti("fine-chiamata");
      fine.come = *come;
      // With "-" the duration stays absent. Text that is not a number makes stoul throw, which
      // esegui also reports as an argument error.
      if (durata != "-") fine.durata_s = static_cast<std::uint32_t>(std::stoul(durata));
      fine.chiamava_chi_scrive = chiamavo == "1";
    }
    return client::send_call_end(c, peer, std::move(fine));
  });
  // "segnale NAME CALL_ID PASSO DEVICE|- TRANNE HEX|-": one signalling step of a one-to-one call,
  // to every device of the contact, to one, or (TRANNE 1) to all but one.
  t.emplace("segnale", [](client::Client& c, std::string a) -> Esito {
    const std::string peer = parola(a);
    const std::string call_id = parola(a);
    const auto passo = passo_of(parola(a));
    const std::string device = parola(a);
    const std::string tranne = parola(a);
    const std::string dati = parola(a);
    // "-" gives a present but empty value, so an optional without a value here means only that the
    // hex could not be read.
    const auto bytes = dati == "-" ? std::optional<Bytes>(Bytes{}) : from_hex(dati);
    std::optional<Uuid> uno;
    if (device != "-") uno = Uuid::parse(device);
    // uno is empty both when no device was asked for and when the id did not parse; comparing
    // device with "-" tells the two apart.
    if (!passo || !bytes || (device != "-" && !uno) || (tranne != "0" && tranne != "1"))
      argomenti_storti("segnale");
    auto sent = client::send_call_signal(c, peer, call_id, *passo, std::string(bytes->begin(), bytes->end()), uno,
                                         tranne == "1");
    if (!sent) return std::unexpected(sent.error());
    return std::string("inviato");
  });
  // "gruppo-chiamata GROUP CALL_ID PASSO VIDEO": this device opens (0), joins (1) or leaves (2) a
  // group call.
  t.emplace("gruppo-chiamata", [](client::Client& c, std::string a) -> Esito {
    const std::string group_id = parola(a);
    const std::string call_id = parola(a);
    const std::string passo = parola(a);
    const std::string video = parola(a);
    // The length is tested before the digit, so "10" and an empty word are refused, and the
    // subtraction below can only give 0, 1 or 2.
    if (passo.size() != 1 || passo[0] < '0' || passo[0] > '2' || (video != "0" && video != "1"))
      argomenti_storti("gruppo-chiamata");
    auto sent = client::announce_group_call(c, group_id, call_id, static_cast<std::uint8_t>(passo[0] - '0'),
                                            video == "1", false);
    if (!sent) return std::unexpected(sent.error());
    return std::string("annunciata");
  });
  // "gruppo-segnale GROUP LABEL CALL_ID PASSO DEVICE|- HEX|-": one step of a group call's pair.
  t.emplace("gruppo-segnale", [](client::Client& c, std::string a) -> Esito {
    const std::string group_id = parola(a);
    const std::string label = parola(a);
    const std::string call_id = parola(a);
    const auto passo = passo_of(parola(a));
    const std::string device = parola(a);
    const std::string dati = parola(a);
    const auto bytes = dati == "-" ? std::optional<Bytes>(Bytes{}) : from_hex(dati);
    std::optional<Uuid> uno;
    if (device != "-") uno = Uuid::parse(device);
    if (!passo || !bytes || (device != "-" && !uno)) argomenti_storti("gruppo-segnale");
    auto sent = client::send_group_member_call_signal(c, group_id, label, call_id, *passo,
                                                      std::string(bytes->begin(), bytes->end()), uno);
    if (!sent) return std::unexpected(sent.error());
    return std::string("inviato");
  });
  // "gruppo-elenco GROUP": who may be in the group's call, one row per account, then whether this
  // device is an active member.
  t.emplace("gruppo-elenco", [](client::Client& c, std::string a) -> Esito {
    auto roster = client::group_call_roster(c, parola(a));
    if (!roster) return std::unexpected(roster.error());
    std::string out;
    for (const auto& [account, labels] : roster->labels_by_account) {
      // Rows follow labels_by_account. An account without an entry among the devices still gets
      // its row, with "-" in that field, and one found only among the devices gets none.
      const auto devices = roster->devices_by_account.find(account);
      out += fmt::format("riga conto={} etichette={} dispositivi={}\n", account, lista(labels),
                         devices == roster->devices_by_account.end() ? std::string("-") : lista(devices->second));
    }
    // The closing word has no newline after it, so esegui makes it the answer and leaves the rows
    // above it.
    return out + (roster->active ? "attiva" : "fuori");
  });
  t.emplace("registro", [](client::Client& c, std::string) -> Esito {
    // One page is requested, with 50 as its size, and the number at the end counts the rows of
    // that page, not of the whole log.
    auto pagina = client::call_log_page(c, 50, std::nullopt);
    if (!pagina) return std::unexpected(pagina.error());
    std::string out;
    for (const auto& v : *pagina) out += voce(v) + "\n";
    return out + std::to_string(pagina->size());
  });
  t.emplace("registro-non-viste", [](client::Client& c, std::string) -> Esito {
    auto quante = client::call_log_unseen_count(c);
    if (!quante) return std::unexpected(quante.error());
    return std::to_string(*quante);
  });
  t.emplace("registro-visto", [](client::Client& c, std::string) -> Esito {
    auto viste = client::call_log_mark_seen(c);
    if (!viste) return std::unexpected(viste.error());
    return std::to_string(*viste);
  });
}

}  // namespace qv::e2e
