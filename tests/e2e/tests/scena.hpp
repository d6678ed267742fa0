#pragma once
// The stage of the end-to-end tests: the test service's program on its own SQLite file, and
// client drivers, each a process with its own store folder, driven by lines. Every wait ends on
// a line the program prints; the time limit only stops a test that went wrong.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "processo.hpp"

namespace qv::e2e {

inline constexpr std::chrono::seconds kAlPiu{180};
// For a thousand sends or receipts in a row, which the sanitizers slow down.
inline constexpr std::chrono::seconds kAlPiuPerMille{900};

// The value of `nome=` in an event line, up to the next space; the body runs to the end.
std::string campo(const std::string& riga, std::string_view nome);
std::string corpo(const std::string& riga);

class ServizioAvviato {
 public:
  // With `archivio`, its state lives on in `cartella`/servizio.db, which a restart reads.
  ServizioAvviato(std::filesystem::path cartella, bool archivio);
  // SIGTERM first: the program stops only on a signal, which would leave it to the SIGKILL
  // that ends a child still running after 30 s.
  ~ServizioAvviato();
  ServizioAvviato(const ServizioAvviato&) = delete;
  ServizioAvviato& operator=(const ServizioAvviato&) = delete;

  const std::string& indirizzo() const { return indirizzo_; }
  // The same service, with the log as its split view shows it.
  const std::string& indirizzo_della_vista_divisa() const { return vista_divisa_; }
  std::uint16_t porta() const { return porta_; }
  const std::string& ca_pem() const { return ca_pem_; }
  const std::filesystem::path& ca_file() const { return ca_file_; }
  // The root key of the name list it serves, in hex.
  const std::string& chiave_dell_elenco() const { return chiave_elenco_; }

  // A test control by POST; the answer's body, a failure unless it is 200.
  std::string controllo(const std::string& percorso);
  // The new account's address text.
  std::string crea_account(const std::string& utente);
  // How many entries the log holds.
  std::uint64_t dimensione_registro();
  // How many message frames senders have handed in for that device of the user's account.
  std::uint64_t messaggi_presi(const std::string& utente, const std::string& dispositivo);
  // How many frames wait at the service for the ack of that device of the user's account.
  std::uint64_t in_casella(const std::string& utente, const std::string& dispositivo);
  // SIGTERM, then the end.
  void ferma();
  // SIGSTOP: every connection stays open and nothing answers, as a service frozen dead; SIGCONT
  // lets it go on where it stood.
  void congela() { p_->sospendi(); }
  void scongela() { p_->riprendi(); }
  // Stopped, then started again on the same file and port.
  void riavvia();

 private:
  void avvia(std::optional<std::uint16_t> porta);

  bool archivio_ = false;
  std::filesystem::path cartella_;
  std::optional<Processo> p_;
  std::string indirizzo_;
  std::string vista_divisa_;
  std::uint16_t porta_ = 0;
  std::string ca_pem_;
  std::filesystem::path ca_file_;
  std::string chiave_elenco_;
};

// The history rows among the lines of a `storia` answer, oldest first.
std::vector<std::string> righe_della_storia(const std::string& storia);
// The history row, among the lines given, with exactly this body.
std::optional<std::string> riga_con(const std::string& storia, const std::string& testo);

class Guidato {
 public:
  // On the split view, the client sees the log as the service's split view shows it.
  Guidato(const ServizioAvviato& servizio, std::filesystem::path cartella, bool sulla_vista_divisa = false);
  // After a failure, what the client printed goes to the test's output.
  ~Guidato();
  Guidato(const Guidato&) = delete;
  Guidato& operator=(const Guidato&) = delete;

  // The answer line, "ok <name> ..." or "errore <name> ...", after the history rows it brings.
  std::string chiedi(const std::string& comando);
  // The rows, then what follows "ok <name> " in the answer; a failure when the answer is an error.
  std::string fai(const std::string& comando);
  // The first line from `da` on that starts with "evento <tipo>" and holds every text given.
  std::optional<std::string> evento(std::string_view tipo, std::vector<std::string> contiene = {},
                                    std::size_t da = 0);
  // How many lines from `da` on are events of the type holding the text, once `quante` are or
  // the time is up.
  std::size_t conta(std::string_view tipo, std::string contiene, std::size_t quante, std::size_t da = 0,
                    std::chrono::seconds entro = kAlPiu);
  // Links this client to the account through the primary device at the service, and opens its
  // session.
  void collega(ServizioAvviato& servizio, const std::string& utente);
  // The device id the link gave this client, empty before it.
  const std::string& dispositivo() const { return dispositivo_; }
  void avvia();
  // Ends the program as the user would, or by SIGKILL; then starts it again on its folder.
  void chiudi();
  void uccidi();
  void riapri();
  // The name list's root key the client is given from its next start; the service's until then.
  void usa_chiave_dell_elenco(std::string esadecimale) { chiave_elenco_ = std::move(esadecimale); }
  // From its next start the client delivers directly to the devices announced in the folder, or
  // with none no longer does.
  void usa_i_vicini(std::optional<std::filesystem::path> cartella) { vicini_ = std::move(cartella); }
  // From its next start a row for a nearby device is held this long while a stream to it opens,
  // or with none the engine's own time, before it goes through the service.
  void usa_trattenuta(std::optional<std::chrono::milliseconds> quanto) { trattenuta_ = quanto; }
  // From its next start a row written to a nearby device waits this long for its receipt, or
  // with none the engine's own time, before it goes through the service.
  void usa_attesa_della_ricevuta(std::optional<std::chrono::milliseconds> quanto) { attesa_ricevuta_ = quanto; }
  Processo& processo() { return *p_; }
  // What the runs before this one printed.
  const std::vector<std::string>& righe_precedenti() const { return prima_; }

 private:
  void stampa_se_fallito();
  void conserva_le_righe();

  const ServizioAvviato& servizio_;
  std::filesystem::path cartella_;
  std::string dispositivo_;
  bool sulla_vista_divisa_ = false;
  std::optional<std::string> chiave_elenco_;
  std::optional<std::filesystem::path> vicini_;
  std::optional<std::chrono::milliseconds> trattenuta_;
  std::optional<std::chrono::milliseconds> attesa_ricevuta_;
  std::optional<Processo> p_;
  // Lines printed by the runs before this one, for the output after a failure.
  std::vector<std::string> prima_;
};

}  // namespace qv::e2e
