/*
 * Guards the store key with a passphrase and slows down repeated wrong guesses. Setting, opening
 * and checking each hold passphrase_lock, look at the remaining wait before trying the key, and
 * then unwrap it: a NonApre failure adds to the count, a success clears it. The count lives both
 * in memory and in a file, and the larger one rules, while the time of the last attempt is read
 * from memory. A change goes through rewrap, which writes the key anew and reports whether earlier
 * copies can still be opened. The last functions decide whether to show the strip about a missing
 * TPM.
 */
#include "custodia/passphrase.hpp"

#include <algorithm>
#include <chrono>
#include <limits>

#include <fmt/format.h>

#include "custodia/apertura.hpp"
#include "custodia/avvolgimento.hpp"
#include "custodia/file_di_custodia.hpp"
#include "custodia/involucro.hpp"

namespace qv::desktop {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kCopieChiuse = "le copie di prima della chiave non si aprono piu'";
constexpr std::string_view kCopieDpapi = "le copie di prima della chiave si aprono ancora senza passphrase (DPAPI)";
constexpr std::string_view kCopieForse =
    "le copie di prima della chiave potrebbero aprirsi (il TPM non ha tolto tutto: si riprova alla prossima apertura)";

PassphraseEsito esito(std::string_view nome) { return PassphraseEsito{std::string(nome), 0, 0, 0, false}; }

PassphraseEsito attendi(std::uint64_t secondi) {
  auto out = esito("attendi");
  out.attesa_s = secondi;
  return out;
}

// Unicode scalar values of UTF-8 text: every byte that does not continue a sequence.
std::size_t caratteri(std::string_view testo) {
  // Continuation bytes have the form 10xxxxxx, so "perché" is 7 bytes but 6 characters.
  return static_cast<std::size_t>(std::count_if(testo.begin(), testo.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// 1.2 s gives 2 and exactly 1 s gives 1. Zero and negative spans stop at 0 before the unsigned
// cast, which would turn them into huge waits.
std::uint64_t secondi_per_eccesso(esecuzione::Durata durata) {
  if (durata <= esecuzione::Durata::zero()) return 0;
  auto interi = std::chrono::duration_cast<std::chrono::seconds>(durata);
  return static_cast<std::uint64_t>(interi.count()) + (interi < durata ? 1 : 0);
}

// Lays the key down anew under the passphrase (or none) and says what became of the copies.
std::expected<std::string_view, std::string> rewrap(Nucleo& nucleo, const ChiaveDelMagazzino& chiave,
                                                    std::optional<std::string_view> nuova) {
  std::optional<SecretString> passphrase;
  if (nuova) passphrase.emplace(*nuova);
  // A key that the stand-in's TPM kept, where no TPM makes new keys, goes where a key made
  // now would go; its old TPM keys are left for the orphan sweep below.
  const bool sotto_dpapi = chiave.custodia == Custodia::Dpapi || !tpm_available(*nucleo.piattaforma.tpm);
  if (sotto_dpapi) {
    auto blob = nucleo.piattaforma.dpapi->proteggi(chiave.chiave.view());
    if (!blob) return std::unexpected(blob.error());
    auto riparo = nucleo.piattaforma.dpapi->riparo_del_blob(*blob);
    auto file = finish_with_passphrase_if_any(std::move(passphrase), *nucleo.piattaforma.random)(std::move(*blob));
    if (!file) return std::unexpected(file.error());
    // A failed write returns before the shared protection and custody are touched, so they keep
    // describing the old file.
    if (auto scritto = write_file_atomically(nucleo.percorsi.chiave_avvolta, *file); !scritto) {
      return std::unexpected(scritto.error());
    }
    *nucleo.riparo.lock() = riparo;
    if (chiave.custodia != Custodia::Dpapi) {
      *nucleo.custodia.lock() = Custodia::Dpapi;
      // Comes after the write, because until then the old file may still need its TPM key. A
      // failed deletion is no error: the new wrapping already holds, and just the answer about the
      // copies changes.
      if (!delete_other_store_keys(nucleo, {})) return kCopieForse;
    }
    return kCopieDpapi;
  }
  // The mark goes down before the new TPM key is made and comes off after the old ones are
  // deleted, so a stop in between, or an incomplete deletion, leaves it on disk.
  if (auto segno = write_file_atomically(nucleo.percorsi.passphrase_orfane, as_bytes("in corso\n")); !segno) {
    return std::unexpected(segno.error());
  }
  // Origin 1 keeps the memory that the key was once under DPAPI, however often it is wrapped
  // again.
  std::uint8_t origine = chiave.custodia == Custodia::Tpm ? 0 : 1;
  auto nome = wrap_store_key_in_tpm(nucleo, chiave.chiave, origine,
                                    finish_with_passphrase_if_any(std::move(passphrase), *nucleo.piattaforma.random));
  if (!nome) return std::unexpected(nome.error());
  *nucleo.riparo.lock() = nucleo.piattaforma.tpm->riparo_della_chiave(*nome);
  if (!delete_other_store_keys(nucleo, *nome)) return kCopieForse;
  if (auto tolto = remove_file_if_present(nucleo.percorsi.passphrase_orfane); !tolto) {
    nucleo.log("passphrase: il segno delle chiavi di prima resta: " + tolto.error());
  }
  // Deleting the old TPM keys closes the copies only if the key began under the TPM; DPAPI copies
  // do not depend on those keys.
  return chiave.custodia == Custodia::Tpm ? kCopieChiuse : kCopieDpapi;
}

}  // namespace

// Four failures cost nothing, then 5 gives 30 s, 6 gives 60, 7 gives 120, 9 gives 480, and from 10
// on the 900 s ceiling holds. The cap of 20 keeps the shift in range for huge counts.
esecuzione::Durata passphrase_wait_for(std::uint32_t conto) {
  if (conto <= 4) return 0s;
  auto raddoppi = std::min<std::uint32_t>(conto - 5, 20);
  return std::min<std::chrono::seconds>(30s * (std::int64_t{1} << raddoppi), 900s);
}

// The memory count covers a file that could not be written, the file covers a restart.
std::uint32_t passphrase_failures(const Nucleo& nucleo) {
  return std::max(nucleo.tentativi.lock()->conto, read_passphrase_failures(nucleo.percorsi));
}

std::uint64_t passphrase_wait_remaining(const Nucleo& nucleo) {
  auto ultimo = nucleo.tentativi.lock()->ultimo;
  // With no recorded time there is no wait, whatever the count.
  if (!ultimo) return 0;
  auto trascorso = nucleo.piattaforma.orologio->adesso() - *ultimo;
  // Six failures allow 60 s; with 12.5 s gone, 47.5 are left and the answer is 48.
  return secondi_per_eccesso(passphrase_wait_for(passphrase_failures(nucleo)) - trascorso);
}

// Reading the count and storing it take separate locks on `tentativi`; the callers here hold
// passphrase_lock, which keeps two attempts from counting as one.
PassphraseEsito passphrase_sbagliata(Nucleo& nucleo) {
  auto adesso = nucleo.piattaforma.orologio->adesso();
  auto conto = passphrase_failures(nucleo);
  // Stops at the maximum, since wrapping round to 0 would lift the wait.
  if (conto < std::numeric_limits<std::uint32_t>::max()) ++conto;
  *nucleo.tentativi.lock() = {conto, adesso};
  if (auto scritto = write_passphrase_failures(nucleo.percorsi, conto); !scritto) {
    nucleo.log("i tentativi sbagliati non si scrivono, contati in memoria: " + scritto.error());
  }
  nucleo.log(fmt::format("passphrase sbagliata ({} di fila)", conto));
  auto out = esito("sbagliata");
  out.attesa_s = secondi_per_eccesso(passphrase_wait_for(conto));
  return out;
}

// If the file stays, its count still wins in passphrase_failures, but with `ultimo` cleared the
// wait is 0 until the next wrong attempt.
void passphrase_failures_reset(Nucleo& nucleo) {
  if (auto tolto = remove_file_if_present(nucleo.percorsi.passphrase_tentativi); !tolto) {
    nucleo.log("i tentativi non si azzerano: " + tolto.error());
  }
  *nucleo.tentativi.lock() = {};
}

std::expected<PassphraseEsito, Guaio> imposta_passphrase(Nucleo& nucleo, std::optional<std::string_view> adesso,
                                                         std::optional<std::string_view> nuova) {
  std::lock_guard lock(nucleo.passphrase_lock);
  auto client = nucleo.nucleo_client();
  if (!client) return std::unexpected(client.error());
  // Judged before the current passphrase is tried, so a short new one costs no attempt. Five
  // characters answer with 3 missing.
  if (nuova && caratteri(*nuova) < kPassphraseMinima) {
    auto out = esito("corta");
    out.mancano = kPassphraseMinima - static_cast<std::uint32_t>(caratteri(*nuova));
    out.minimo = kPassphraseMinima;
    return out;
  }
  bool ha_passphrase = store_key_has_passphrase(nucleo.percorsi);
  if (!ha_passphrase) {
    if (!nuova) return std::unexpected(guaio_from_text("questo PC non ha una passphrase da togliere"));
    // A passphrase given where none is set is dropped, so it is neither tried nor compared with
    // the new one below.
    adesso.reset();
  } else {
    if (!adesso) return std::unexpected(guaio_from_text("serve la passphrase di adesso"));
    // During the wait the passphrase is not tried at all, and the attempt is not counted.
    if (auto attesa = passphrase_wait_remaining(nucleo); attesa > 0) return attendi(attesa);
  }
  auto chiave = unwrap_store_key(nucleo, adesso);
  if (!chiave) {
    // Other failures say nothing about the passphrase, so they leave the count alone.
    if (is_motivo(chiave.error(), Motivo::NonApre)) return passphrase_sbagliata(nucleo);
    return std::unexpected(guaio_from_text(not_ready_text(chiave.error())));
  }
  *nucleo.custodia.lock() = chiave->custodia;
  *nucleo.riparo.lock() = chiave->riparo;
  auto copie = rewrap(nucleo, *chiave, nuova);
  if (!copie) return std::unexpected(guaio_from_text(copie.error()));
  nucleo.log(fmt::format("{}; {}", nuova ? "la passphrase e' cambiata" : "la passphrase e' stata tolta", *copie));
  passphrase_failures_reset(nucleo);
  // The passphrase has changed whatever the epoch does: the answer says so. An epoch left
  // behind only makes the next re-hide ask for a new code, so nothing is weakened.
  if (nuova && (!adesso || *adesso != *nuova)) {
    // Not reached on removal, nor when the new passphrase equals the old.
    if (auto epoca = (*client)->discrezione_new_code_epoch(); !epoca) {
      nucleo.log("passphrase: l'epoca dei codici non si rinnova: " + epoca.error().error);
    }
  }
  auto out = esito("fatto");
  out.copie_chiuse = *copie == kCopieChiuse;
  return out;
}

std::expected<PassphraseEsito, Guaio> apri_con_passphrase(Nucleo& nucleo, std::string_view passphrase) {
  // Filled under the lock and acted on after the block, once both mutexes are released.
  std::optional<std::uint64_t> staccato;
  {
    std::lock_guard lock(nucleo.passphrase_lock);
    // An archive already open answers at once without trying the passphrase; verifica_passphrase
    // is the one that tests it.
    if (nucleo.nucleo_client()) return esito("aperto");
    if (!store_key_has_passphrase(nucleo.percorsi)) return std::unexpected(guaio_from_text("questo PC non ha una passphrase"));
    if (auto attesa = passphrase_wait_remaining(nucleo); attesa > 0) return attendi(attesa);
    auto client = open_engine_with_store_key(nucleo, passphrase);
    if (!client) {
      if (is_motivo(client.error(), Motivo::NonApre)) return passphrase_sbagliata(nucleo);
      return std::unexpected(open_error_to_guaio(client.error()));
    }
    passphrase_failures_reset(nucleo);
    // Must precede the next statement, which moves the client away.
    if (auto letto = (*client)->read_staccato(); letto) staccato = *letto;
    nucleo.imposta_stato(std::move(*client));
    std::lock_guard pompa(nucleo.pompa_mutex);
    // A pump that does not start is logged, and the archive stays open.
    if (auto partita = start_pompa(nucleo); !partita) nucleo.log("la pompa non parte: " + partita.error());
  }
  if (staccato) {
    if (auto rifatta = renew_key_after_detach(nucleo, *staccato); !rifatta) {
      nucleo.log("staccato ad app chiusa, la chiave non si rifa': " + rifatta.error());
    }
  }
  return esito("aperto");
}

// Unwraps the key just to see whether it opens, then lets it go. Wrong guesses share the count and
// wait of the other two entries.
std::expected<PassphraseEsito, Guaio> verifica_passphrase(Nucleo& nucleo, std::string_view passphrase) {
  std::lock_guard lock(nucleo.passphrase_lock);
  if (auto client = nucleo.nucleo_client(); !client) return std::unexpected(client.error());
  if (!store_key_has_passphrase(nucleo.percorsi)) return esito("senza");
  if (auto attesa = passphrase_wait_remaining(nucleo); attesa > 0) return attendi(attesa);
  auto chiave = unwrap_store_key(nucleo, passphrase);
  if (chiave) {
    passphrase_failures_reset(nucleo);
    return esito("aperto");
  }
  if (is_motivo(chiave.error(), Motivo::NonApre)) return passphrase_sbagliata(nucleo);
  return std::unexpected(guaio_from_text(not_ready_text(chiave.error())));
}

StatoDellaChiave stato_della_chiave(Nucleo& nucleo) {
  // Whatever wraps the key, only the TPM keeps a copy of the folder from opening elsewhere.
  const auto riparo = *nucleo.riparo.lock();
  if (riparo == Riparo::Tpm || riparo == Riparo::Ignoto) return {false, false, riparo};
  if (store_key_has_passphrase(nucleo.percorsi)) return {false, false, riparo};
  // Decided once, under the lock, so that two windows asking at once see one answer.
  auto striscia = nucleo.striscia.lock();
  if (*striscia == Striscia::Indecisa) {
    std::error_code ec;
    // An error while looking reads as absent, so the strip is shown.
    if (std::filesystem::exists(nucleo.percorsi.senza_tpm_vista, ec)) {
      *striscia = Striscia::Nascosta;
    } else {
      // The mark is written at the first showing, so a later run finds it and hides the strip; in
      // this run the stored Mostrata keeps the answer steady.
      if (auto segno = mark_senza_tpm_seen(nucleo.percorsi); !segno) {
        nucleo.log("la striscia senza TPM non si ricorda: " + segno.error());
      }
      *striscia = Striscia::Mostrata;
    }
  }
  return {true, *striscia == Striscia::Mostrata, riparo};
}

// Memory changes first, so the strip stays hidden for this run even when the mark cannot be
// written and an error is returned.
std::expected<void, Guaio> striscia_senza_tpm_chiusa(Nucleo& nucleo) {
  *nucleo.striscia.lock() = Striscia::Nascosta;
  if (auto segno = mark_senza_tpm_seen(nucleo.percorsi); !segno) {
    auto testo = "la striscia senza TPM non si ricorda: " + segno.error();
    nucleo.log(testo);
    return std::unexpected(guaio_from_text(testo));
  }
  return {};
}

}  // namespace qv::desktop
