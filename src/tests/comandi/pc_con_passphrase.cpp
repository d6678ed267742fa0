/*
 * Runs a PC's core and shell over one data folder, against one test service and one virtual clock,
 * and sends them the passphrase commands. The constructor ends in riavvia, which tests call again
 * to close and reopen the program; folder, service and clock outlive it, so stored state and
 * elapsed time carry over. Replies stay raw text, from which campo cuts single members.
 */
#include "comandi/pc_con_passphrase.hpp"

#include <fmt/format.h>

#include "comandi/con_servizio.hpp"
#include "comandi/stati_dei_messaggi.hpp"
#include "qv/client/client.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/store/contatti/discrezione.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::desktop::test {

// The clock is declared before the service in the class, so it is ready when the service is built
// on it.
PcConPassphrase::PcConPassphrase() : orologio(clock_from_now()), servizio(on_clock(orologio)) { riavvia(); }

PcConPassphrase::~PcConPassphrase() = default;

void PcConPassphrase::riavvia() {
  // The clients' lock of the folder goes with the last holder of the core.
  guscio.reset();
  // Without this reset the assignment below would run open_pc while the old core was still alive.
  nucleo.reset();
  nucleo = open_pc(cartella.path(), servizio.indirizzo(), servizio.ca_pem(), orologio);
  guscio = std::make_unique<GuscioDiProva>();
  guscio->stati.gestisci(nucleo);
  manage_message_states(guscio->stati, nucleo);
}

std::string PcConPassphrase::campo(std::string_view risposta, std::string_view chiave) {
  const auto inizio = risposta.find(fmt::format("\"{}\":", chiave));
  if (inizio == std::string_view::npos) return "(assente)";
  // Skips the key, its two quotes and the colon: for "esito" that is 5 + 3 characters. The first
  // match in the reply wins.
  auto resto = risposta.substr(inizio + chiave.size() + 3);
  if (resto.starts_with('"')) return std::string(resto.substr(1, resto.find('"', 1) - 1));
  return std::string(resto.substr(0, resto.find_first_of(",}]")));
}

// An empty argument leaves its member out, and the comma is written only when both are present.
// Nothing is escaped, so the texts must hold no quotes or backslashes.
std::string PcConPassphrase::imposta(std::string_view attuale, std::string_view nuova) {
  std::string corpo = "{";
  if (!attuale.empty()) corpo += fmt::format(R"("attuale":"{}")", attuale);
  if (!nuova.empty()) corpo += fmt::format(R"({}"nuova":"{}")", attuale.empty() ? "" : ",", nuova);
  return chiama("desktop_imposta_passphrase", corpo + "}");
}

std::string PcConPassphrase::apri(std::string_view passphrase) {
  return chiama("desktop_apri_con_passphrase", fmt::format(R"({{"passphrase":"{}"}})", passphrase));
}

qv::client::Client& PcConPassphrase::client() { return *(*nucleo->nucleo_client())->client(); }

protocol::Contact PcConPassphrase::contatto(std::string username, std::uint8_t chiave, bool nascosta, bool bloccata,
                                            std::optional<std::uint64_t> ripristinata) {
  protocol::Contact c;
  c.address = {protocol::RealmId::public_realm(), Uuid::random()};
  c.username = std::move(username);
  c.identity.verifying.fill(chiave);
  // Keeps the two keys of a contact different; 255 wraps to 0.
  c.identity.dh.fill(static_cast<std::uint8_t>(chiave + 1));
  protocol::Discrezione d;
  d.nascosta = nascosta;
  d.chat_bloccata = bloccata;
  d.ripristinata_all_epoca = ripristinata;
  auto store = test_engine(client()).store.lock();
  EXPECT_TRUE(store::put_contact(*store, c, static_cast<std::int64_t>(orologio->unix_ms())));
  EXPECT_TRUE(store::discrezione_set(*store, c.address, d));
  return c;
}

std::string PcConPassphrase::peer(const protocol::Contact& c) { return protocol::address_to_text(c.address); }

}  // namespace qv::desktop::test
