/*
 * Opens this PC's archive: it takes the store key out of its envelope, or makes one at the first
 * start, then builds the client's configuration around it and hands that to the platform. Errors
 * travel up either as text or as a reason about the passphrase, and become a Guaio only near the
 * end. The start path tries without a passphrase and always returns a core, whose state holds the
 * open client or the error. Key renewal comes last, after that state is set.
 */
#include "lib/file_della_cartella.hpp"
#include "custodia/apertura.hpp"

#include <fmt/format.h>

#include "custodia/chiave_nuova.hpp"
#include "custodia/file_di_custodia.hpp"
#include "custodia/involucro.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/crypto/signature.hpp"

namespace qv::desktop {
namespace {

std::unexpected<ErroreChiave> testo(std::string t) { return std::unexpected(ErroreChiave(std::move(t))); }

// The very first start: a new key, under the TPM when it takes it, else DPAPI.
std::expected<ChiaveDelMagazzino, ErroreChiave> make_store_key(Nucleo& nucleo) {
  ChiaveDelMagazzino nuova;
  nucleo.piattaforma.random->fill(nuova.chiave.mut());
  if (tpm_available(*nucleo.piattaforma.tpm)) {
    auto nome = wrap_store_key_in_tpm(nucleo, nuova.chiave, 0, leave_unchanged());
    if (nome) {
      nuova.custodia = Custodia::Tpm;
      nuova.riparo = nucleo.piattaforma.tpm->riparo_della_chiave(*nome);
      return nuova;
    }
    // A TPM that refuses the key does not stop the start: the same key goes on to DPAPI below.
    nucleo.log("la chiave nuova va su DPAPI, il TPM non l'ha presa: " + nome.error());
  }
  auto blob = nucleo.piattaforma.dpapi->proteggi(nuova.chiave.view());
  if (!blob) return testo(blob.error());
  // The key is returned only once its envelope is written. Otherwise a store could be created
  // under a key that no later start can recover.
  if (auto scritto = write_file_atomically(nucleo.percorsi.chiave_avvolta, *blob); !scritto) return testo(scritto.error());
  nuova.custodia = Custodia::Dpapi;
  nuova.riparo = nucleo.piattaforma.dpapi->riparo_del_blob(*blob);
  return nuova;
}

// The TPM key that the current envelope names, directly or beneath its passphrase.
std::optional<std::string> current_tpm_key_name(const Percorsi& percorsi) {
  // An unreadable, absent or unparsable envelope gives no name, just like one that rests on DPAPI;
  // the cleanup then deletes nothing.
  auto letto = read_file_if_present(percorsi.cartella, kChiaveAvvolta);
  if (!letto || !*letto) return std::nullopt;
  auto involucro = parse_involucro(**letto);
  if (!involucro) return std::nullopt;
  if (const auto* tpm = std::get_if<InvolucroTpm>(&*involucro)) return tpm->nome;
  if (const auto* v4 = std::get_if<InvolucroPassphrase>(&*involucro); v4 && !v4->sopra_dpapi) return v4->nome;
  return std::nullopt;
}

// The text becomes the string side of ErroreChiave, so it cannot be taken for a passphrase reason.
std::expected<ChiaveDelMagazzino, ErroreChiave> come_errore_chiave(std::expected<ChiaveDelMagazzino, std::string> chiave) {
  if (!chiave) return testo(std::move(chiave).error());
  return std::move(*chiave);
}

std::expected<ChiaveDelMagazzino, ErroreChiave> unwrap_under_passphrase(Nucleo& nucleo, ByteView file,
                                                                        std::optional<std::string_view> passphrase) {
  // Without a passphrase the envelope is not even tried: the caller learns that the archive is
  // waiting, which differs from a wrong passphrase.
  if (!passphrase) return std::unexpected(Motivo::Attesa);
  auto dentro = open_involucro_v4(file, as_bytes(*passphrase));
  if (!dentro) {
    // Just this case is reported as a wrong passphrase; other failures keep their text.
    if (dentro.error().passphrase_errata) return std::unexpected(Motivo::NonApre);
    return testo("la chiave del magazzino non si legge: " + dentro.error().testo);
  }
  // A key that moves from DPAPI to the TPM on the way keeps its passphrase.
  auto passo = finish_with_passphrase(SecretString(*passphrase), *nucleo.piattaforma.random);
  return come_errore_chiave(unwrap_inner_involucro(nucleo, *dentro, passo));
}

// Each opening says what keeps the key here, so that the log never claims a TPM that is not.
void log_what_protects(Nucleo& nucleo, const ChiaveDelMagazzino& chiave) {
  if (chiave.riparo == Riparo::Tpm) return;
  if (chiave.riparo == Riparo::Sostituto) {
    nucleo.log(
        "la chiave del magazzino e' nel sostituto nella cartella dei dati, non nel TPM ne' nel Secret Service: "
        "una copia della cartella si apre altrove senza passphrase");
    return;
  }
  nucleo.log(fmt::format("la chiave del magazzino e' avvolta dal {}, non dal TPM", riparo_nome(chiave.riparo)));
}

// Removes the store keys left in the TPM from before, when the marker file says there may be some.
// The marker goes last, so a deletion that fails is tried again at a later unwrapping.
void delete_orphan_tpm_keys(Nucleo& nucleo) {
  std::error_code ec;
  // With the error code this does not throw; a failed check counts as no marker and the cleanup
  // waits.
  if (!std::filesystem::exists(nucleo.percorsi.passphrase_orfane, ec)) return;
  auto nome = current_tpm_key_name(nucleo.percorsi);
  // The name is what spares the key in use, so without it nothing may be deleted.
  if (!nome) return;
  nucleo.log("passphrase: si tolgono le chiavi di prima rimaste nel TPM");
  if (!delete_other_store_keys(nucleo, *nome)) return;
  if (auto tolto = remove_file_if_present(nucleo.percorsi.passphrase_orfane); !tolto) {
    nucleo.log("passphrase: il segno delle chiavi di prima resta: " + tolto.error());
  } else {
    nucleo.log("passphrase: le chiavi di prima non sono piu' nel TPM");
  }
}

}  // namespace

std::string not_ready_text(const ErroreChiave& errore) {
  if (const auto* t = std::get_if<std::string>(&errore)) return *t;
  return std::get<Motivo>(errore) == Motivo::Attesa ? "l'archivio di questo PC aspetta la passphrase"
                                                    : "la passphrase non apre l'archivio di questo PC";
}

// A Guaio passes through unchanged; a passphrase reason takes its wording from not_ready_text.
Guaio open_error_to_guaio(const ErroreApertura& errore) {
  if (const auto* guaio = std::get_if<Guaio>(&errore)) return *guaio;
  return guaio_from_text(not_ready_text(std::get<Motivo>(errore)));
}

// Blanks around each piece are trimmed and empty pieces dropped: " a, ,b " gives "a" and "b", and
// an empty text gives an empty list.
std::vector<std::string> split_comma_list(std::string_view testo) {
  std::vector<std::string> pezzi;
  constexpr std::string_view kSpazi = " \t\r\n\f\v";
  while (true) {
    auto virgola = testo.find(',');
    // With no comma left, `virgola` is npos and the piece is the whole rest.
    auto pezzo = testo.substr(0, virgola);
    auto inizio = pezzo.find_first_not_of(kSpazi);
    if (inizio != std::string_view::npos) {
      // For " ab " the first character kept is at 1 and the last at 2, so the length is 2 - 1 + 1
      // = 2.
      pezzi.emplace_back(pezzo.substr(inizio, pezzo.find_last_not_of(kSpazi) - inizio + 1));
    }
    if (virgola == std::string_view::npos) break;
    testo.remove_prefix(virgola + 1);
  }
  return pezzi;
}

// One piece that is not 32 bytes of hex, or not a valid verifying key, rejects the whole list, so
// a mistyped key is not silently skipped. An empty text is valid and gives no keys. The name
// directory's keys are read here too.
std::optional<std::vector<Key32>> parse_auditor_keys(std::string_view testo) {
  std::vector<Key32> chiavi;
  for (const auto& pezzo : split_comma_list(testo)) {
    auto chiave = from_hex_fixed<32>(pezzo);
    if (!chiave || !crypto::verifying_key_from_bytes(*chiave)) return std::nullopt;
    chiavi.push_back(*chiave);
  }
  return chiavi;
}

std::expected<ChiaveDelMagazzino, ErroreChiave> unwrap_store_key(Nucleo& nucleo, std::optional<std::string_view> passphrase) {
  const auto& percorsi = nucleo.percorsi;
  auto letto = read_file_if_present(percorsi.cartella, kChiaveAvvolta);
  // A failed read must not pass for a missing envelope, which could lead to a new key.
  if (!letto) return testo(letto.error());
  if (!*letto) {
    // Anything at the store's name, a link to nothing too, is not a store to make a key for.
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(percorsi.database, ec))) {
      return testo(fmt::format("c'e' il magazzino ({}) e non la sua chiave: non se ne fa un'altra", percorsi.database.string()));
    }
    return make_store_key(nucleo);
  }
  auto involucro = parse_involucro(**letto);
  if (!involucro) return testo("la chiave del magazzino non si legge: " + involucro.error());
  // The envelope decides whether the passphrase matters: one without a passphrase layer opens with
  // the given passphrase ignored.
  auto chiave = std::holds_alternative<InvolucroPassphrase>(*involucro)
                    ? unwrap_under_passphrase(nucleo, **letto, passphrase)
                    : come_errore_chiave(unwrap_inner_involucro(nucleo, **letto, leave_unchanged()));
  if (!chiave) return chiave;
  // Old TPM keys are cleaned up only after the current envelope has opened and its key is held by
  // the TPM. The outcome does not affect the result.
  if (chiave->custodia == Custodia::Tpm || chiave->custodia == Custodia::TpmDaDpapi) delete_orphan_tpm_keys(nucleo);
  return chiave;
}

std::expected<std::shared_ptr<Client>, Guaio> open_client_from_config(const Nucleo& nucleo,
                                                                      const ConfigurazioneInChiaro& configurazione) {
  auto chiave = decode_hex_secret(configurazione.chiave_hex);
  // The size test is what makes the fixed 32-byte span below valid: a text that decodes to 31
  // bytes stops here.
  if (!chiave || chiave->size() != SecretKey32::size()) return std::unexpected(guaio_from_text("chiave del magazzino non valida"));
  auto auditor = parse_auditor_keys(configurazione.auditor);
  if (!auditor) return std::unexpected(guaio_from_text("chiave d'auditor non valida"));
  auto elenco = parse_auditor_keys(configurazione.elenco);
  if (!elenco) return std::unexpected(guaio_from_text("chiave dell'elenco dei nomi non valida"));
  // An `opzione` of 0 reaches the client as no option at all. The key lists were checked above, so
  // a bad one stops the opening before the platform is called.
  ConfigurazioneClient client{
      .chiave_del_magazzino = SecretKey32(std::span<const std::uint8_t, 32>(chiave->data(), 32)),
      .servizio = configurazione.servizio,
      .custodi = split_comma_list(configurazione.custodi),
      .chiavi_auditor = std::move(*auditor),
      .chiavi_elenco = std::move(*elenco),
      .database = configurazione.percorsi.database,
      .media = configurazione.percorsi.media,
      .tmp = configurazione.percorsi.tmp,
      .opzione = configurazione.opzione == 0 ? std::nullopt : std::optional<std::uint32_t>(configurazione.opzione),
      .limite_piccolo = 100,
      .limite_grande = 0x40000,
  };
  return nucleo.piattaforma.apri_client(std::move(client));
}

std::expected<std::shared_ptr<Client>, ErroreApertura> open_engine_with_store_key(Nucleo& nucleo,
                                                                                  std::optional<std::string_view> passphrase) {
  // The hook is optional and runs before the key is touched; if it fails, the archive stays
  // closed.
  if (nucleo.ganci.webview_housekeeping) {
    if (auto fatto = nucleo.ganci.webview_housekeeping(); !fatto) return std::unexpected(guaio_from_text(fatto.error()));
  }
  auto chiave = unwrap_store_key(nucleo, passphrase);
  if (!chiave) {
    // The passphrase reason keeps its own type, so a caller can tell it from a failure, which
    // becomes a Guaio.
    if (const auto* motivo = std::get_if<Motivo>(&chiave.error())) return std::unexpected(*motivo);
    return std::unexpected(guaio_from_text(std::get<std::string>(chiave.error())));
  }
  // Log, custody and shelter are set as soon as the key is out, so they describe it even when the
  // client then fails to open.
  log_what_protects(nucleo, *chiave);
  *nucleo.custodia.lock() = chiave->custodia;
  *nucleo.riparo.lock() = chiave->riparo;
  const auto& c = nucleo.configurazione;
  // The key goes as hex text because open_client_from_config takes it in that form and decodes it
  // again.
  ConfigurazioneInChiaro configurazione{to_hex_secret(chiave->chiave.view()), c.servizio, c.custodi, c.auditor, c.elenco, c.opzione,
                                        nucleo.percorsi};
  auto client = open_client_from_config(nucleo, configurazione);
  if (!client) return std::unexpected(client.error());
  return *client;
}

// The order matters: the renewal is marked as due first, then the time is written, then the key is
// remade. A failure in a later step thus finds the mark already set.
Fatto renew_key_after_detach(Nucleo& nucleo, std::uint64_t staccato_ms) {
  if (auto segnato = mark_key_renewal_due(nucleo.percorsi); !segnato) return std::unexpected(segnato.error());
  if (auto scritto = write_staccato_time(nucleo.percorsi, staccato_ms); !scritto) return scritto;
  auto rifatta = remake_store_key(nucleo, false);
  if (!rifatta) return std::unexpected(rifatta.error().error);
  return {};
}

std::shared_ptr<Nucleo> open_archive_at_start(const Percorsi& percorsi, ConfigurazioneNucleo configurazione,
                                              Piattaforma piattaforma, Ganci ganci) {
  auto nucleo = std::make_shared<Nucleo>(percorsi, std::move(configurazione), std::move(piattaforma));
  nucleo->ganci = std::move(ganci);
  // No passphrase is known at start, so an archive that has one ends up here with the waiting
  // error as the core's state.
  auto aperto = open_engine_with_store_key(*nucleo, std::nullopt);
  std::optional<std::uint64_t> staccato;
  if (aperto) {
    // Read before the client is moved into the core's state. A failed read counts as no detach.
    if (auto letto = (*aperto)->read_staccato(); letto) staccato = *letto;
    nucleo->imposta_stato(std::move(*aperto));
  } else {
    nucleo->imposta_stato(open_error_to_guaio(aperto.error()));
  }
  auto conto = read_passphrase_failures(percorsi, [&](std::string_view riga) { nucleo->log(riga); });
  Tentativi tentativi{conto, std::nullopt};
  // Only the count comes from the file, so from 5 failures on the last attempt is dated at this
  // start; with 4 it stays empty.
  if (conto >= 5) tentativi.ultimo = nucleo->piattaforma.orologio->adesso();
  *nucleo->tentativi.lock() = tentativi;
  if (staccato) {
    if (auto rifatta = renew_key_after_detach(*nucleo, *staccato); !rifatta) {
      // Returning here keeps the check below from trying the same renewal again in this start.
      nucleo->log("staccato ad app chiusa, la chiave non si rifa': " + rifatta.error());
      return nucleo;
    }
  }
  const auto dovuta = mark_state(percorsi.cartella, kChiaveDaRifare);
  if (!dovuta) nucleo->log("la chiave dovuta: " + dovuta.error() + ": non si rifa'");
  // A mark that could not be read counts as not due. This step runs whether or not the archive
  // opened, and its failure is only logged.
  if (dovuta.value_or(false)) {
    if (auto rifatta = remake_store_key(*nucleo, false); !rifatta) {
      nucleo->log("la chiave dovuta non si rifa' all'avvio: " + rifatta.error().error);
    }
  }
  return nucleo;
}

}  // namespace qv::desktop
