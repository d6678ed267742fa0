/*
 * Destroys the store with its key and opens an empty one, in steps that a later run can take up
 * again. remake_store_key takes the client out of the shared state, waits for its holders, marks
 * the renewal as due, deletes the TPM keys, records the outcome, deletes the files and opens the
 * new store. The mark file carries progress between runs: a plain mark says that work began, an
 * outcome word that the TPM part is over. The renewal removes it only once the new store is open.
 */
#include "custodia/chiave_nuova.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <vector>

#include <fmt/format.h>

#include "custodia/apertura.hpp"
#include "custodia/avvolgimento.hpp"
#include "custodia/file_di_custodia.hpp"
#include "custodia/involucro.hpp"

namespace qv::desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct VoceEsito {
  std::string_view parola;
  std::string_view testo;
};
// By the outcome's value.
constexpr std::array<VoceEsito, 3> kEsiti{{
    {"cancellata", "cancellata dal TPM"},
    {"non-cancellabile", "non cancellabile (DPAPI)"},
    {"non-riuscita", "non cancellata (il TPM non l'ha tolta)"},
}};

constexpr std::string_view kRifacendo = "Morvane sta rifacendo la chiave dell'archivio di questo PC";

// Told before each step that changes something, so that a stop between steps can be tried.
void avanza(Nucleo& nucleo, int passo) {
  if (nucleo.ganci.avanzamento_chiave_nuova) nucleo.ganci.avanzamento_chiave_nuova(passo);
}

struct ChiaveVecchia {
  EsitoChiaveVecchia esito;
  std::vector<std::string> da_togliere;
};

// Works out, before anything is deleted, the outcome to expect if all goes well and the TPM key
// that the envelope names. A readable envelope is believed over the recorded word; the word counts
// when the file is gone, as after a run stopped past step 14, or cannot be read. With neither, the
// result is NonRiuscita.
ChiaveVecchia establish_old_key(Nucleo& nucleo, std::optional<EsitoChiaveVecchia> registrato) {
  auto letto = read_file_if_present(nucleo.percorsi.cartella, kChiaveAvvolta);
  if (!letto || !*letto) {
    if (registrato) {
      nucleo.log("chiave vecchia: si riprende una chiave nuova rimasta a meta'");
      return {*registrato, {}};
    }
    auto errore = letto ? path_error_text(nucleo.percorsi.chiave_avvolta, std::make_error_code(std::errc::no_such_file_or_directory))
                        : letto.error();
    nucleo.log(fmt::format("chiave vecchia: l'involucro non c'e' ({})", errore));
    return {EsitoChiaveVecchia::NonRiuscita, {}};
  }
  auto involucro = parse_involucro(**letto);
  if (!involucro) {
    nucleo.log(fmt::format("chiave vecchia: l'involucro non si legge ({})", involucro.error()));
    return {EsitoChiaveVecchia::NonRiuscita, {}};
  }
  if (std::holds_alternative<InvolucroNudo>(*involucro)) return {EsitoChiaveVecchia::NonCancellabile, {}};
  if (const auto* tpm = std::get_if<InvolucroTpm>(&*involucro)) {
    // The origin doubles as the outcome: 0 gives Cancellata, since the key was held by this TPM
    // key from the start, and 1 gives NonCancellabile, since it was held some other way before and
    // a copy of that may survive.
    return {static_cast<EsitoChiaveVecchia>(tpm->origine), {tpm->nome}};
  }
  const auto& v4 = std::get<InvolucroPassphrase>(*involucro);
  nucleo.log("chiave vecchia: la passphrase se ne va con la chiave vecchia");
  if (v4.sopra_dpapi) return {EsitoChiaveVecchia::NonCancellabile, {}};
  return {static_cast<EsitoChiaveVecchia>(v4.origine), {v4.nome}};
}

// Deletes the key that the envelope names and the other store keys that the TPM lists. The outcome
// can only get worse here: a failed listing or deletion makes it NonRiuscita, and nothing turns it
// back.
void delete_tpm_keys(Nucleo& nucleo, ChiaveVecchia& vecchia, bool registrato) {
  auto& tpm = *nucleo.piattaforma.tpm;
  if (tpm_available(tpm)) {
    auto nomi = tpm_list_store_keys(tpm);
    if (!nomi) {
      nucleo.log("le chiavi di Morvane nel TPM non si elencano: " + nomi.error());
      vecchia.esito = EsitoChiaveVecchia::NonRiuscita;
    } else {
      if (registrato) {
        for (const auto& nome : vecchia.da_togliere) {
          // On a resumed run the named key may be gone already, and a failed second deletion would
          // turn the outcome into NonRiuscita. da_togliere holds at most one name at this point,
          // so clearing it drops just that one.
          if (std::find(nomi->begin(), nomi->end(), nome) == nomi->end()) {
            nucleo.log(fmt::format("la chiave {} non e' piu' nel TPM", nome));
            vecchia.da_togliere.clear();
            break;
          }
        }
      }
      for (const auto& nome : *nomi) {
        if (is_store_key_name(nome) &&
            std::find(vecchia.da_togliere.begin(), vecchia.da_togliere.end(), nome) == vecchia.da_togliere.end()) {
          vecchia.da_togliere.push_back(nome);
        }
      }
    }
  }
  for (const auto& nome : vecchia.da_togliere) {
    if (auto tolta = tpm_delete_store_key(tpm, nome); tolta) {
      nucleo.log(fmt::format("la chiave {} e' stata tolta dal TPM", nome));
    } else {
      nucleo.log(fmt::format("la chiave {} resta nel TPM: {}", nome, tolta.error()));
      vecchia.esito = EsitoChiaveVecchia::NonRiuscita;
    }
  }
}

// The old store's files; the first failure stops the renewal.
Fatto delete_old_store(Nucleo& nucleo) {
  const auto& p = nucleo.percorsi;
  avanza(nucleo, 14);
  // The envelope goes before the database, so after a stop the next run finds no envelope and
  // takes the recorded outcome. Its sibling goes too, as a write cut short may have left an
  // envelope there.
  for (const auto& file : {p.chiave_avvolta, sibling_of(p.chiave_avvolta), p.passphrase_tentativi, p.senza_tpm_vista,
                           p.passphrase_orfane}) {
    if (auto tolto = remove_file_if_present(file); !tolto) return tolto;
  }
  avanza(nucleo, 15);
  std::error_code ec;
  fs::directory_iterator voci(p.cartella, ec);
  if (ec) return std::unexpected(path_error_text(p.cartella, ec));
  auto prefisso = p.database.filename().string();
  for (auto voce = voci; voce != fs::directory_iterator(); voce.increment(ec)) {
    if (ec) break;
    // Files whose names extend the database's go with it: for a database called a.db, a.db-wal
    // matches as well.
    if (!voce->path().filename().string().starts_with(prefisso)) continue;
    if (auto tolto = remove_file_if_present(voce->path()); !tolto) return tolto;
  }
  avanza(nucleo, 16);
  for (const auto& file : {p.scomparsa, sibling_of(p.scomparsa)}) {
    if (auto tolto = remove_file_if_present(file); !tolto) return tolto;
  }
  if (nucleo.ganci.wipe_aperti_folder) {
    nucleo.ganci.wipe_aperti_folder(p.aperti, p.aperti_json);
  } else {
    (void)recreate_folder(p.aperti);
  }
  if (auto media = recreate_folder(p.media); !media) return media;
  // A WebView2 folder that cannot be emptied does not stop the renewal, as a marker leaves it for
  // the next start; the step fails only if the marker cannot be written either.
  if (auto webview = recreate_folder(p.webview); !webview) {
    nucleo.log("la cartella di WebView2 si svuota al prossimo avvio: " + webview.error());
    if (auto segno = write_file_atomically(p.webview_da_svuotare, as_bytes("K3\n")); !segno) return segno;
  }
  return {};
}

// The old client's handle is let go of by everyone else, or the deadline passes.
bool wait_for_holders(Nucleo& nucleo, std::shared_ptr<Client>& client) {
  // A use count of 1 is the caller's own handle. The client has already left the shared state, so
  // the wait is for holders that took it earlier, polled every 20 ms for up to 30 s.
  const auto& orologio = *nucleo.piattaforma.orologio;
  auto scadenza = orologio.adesso() + 30s;
  while (client.use_count() > 1 && orologio.adesso() < scadenza) nucleo.piattaforma.dormi(20ms);
  return client.use_count() <= 1;
}

}  // namespace

std::string_view parola_dell_esito(EsitoChiaveVecchia esito) { return kEsiti.at(static_cast<std::size_t>(esito)).parola; }

std::string_view testo_dell_esito(EsitoChiaveVecchia esito) { return kEsiti.at(static_cast<std::size_t>(esito)).testo; }

// Gives an outcome only for one of the three words, with spaces around it ignored: "cancellata\n"
// gives Cancellata, while the "in corso" of a fresh mark gives none. That tells a run that only
// began from one that got past the TPM.
std::optional<EsitoChiaveVecchia> read_renewal_outcome(const Percorsi& percorsi, const std::function<void(std::string_view)>& log) {
  auto letto = read_file_if_present(percorsi.cartella, kChiaveDaRifare);
  if (!letto && log) log("la chiave dovuta: " + letto.error() + ": l'esito di prima non si legge");
  if (!letto || !*letto) return std::nullopt;
  auto testo = as_text(**letto);
  constexpr std::string_view kSpazi = " \t\r\n\f\v";
  auto inizio = testo.find_first_not_of(kSpazi);
  if (inizio == std::string_view::npos) return std::nullopt;
  testo = testo.substr(inizio, testo.find_last_not_of(kSpazi) - inizio + 1);
  for (auto esito : {EsitoChiaveVecchia::Cancellata, EsitoChiaveVecchia::NonCancellabile, EsitoChiaveVecchia::NonRiuscita}) {
    if (testo == parola_dell_esito(esito)) return esito;
  }
  return std::nullopt;
}

// A file that is absent or refused by the reader counts as not damaged, since only bytes actually
// read can show damage.
bool store_key_envelope_damaged(Nucleo& nucleo) {
  auto letto = read_file_if_present(nucleo.percorsi.cartella, kChiaveAvvolta);
  if (!letto || !*letto) return false;
  auto involucro = parse_involucro(**letto);
  if (!involucro) return true;
  const auto* nudo = std::get_if<InvolucroNudo>(&*involucro);
  return nudo != nullptr && nucleo.piattaforma.dpapi->riparo_del_blob(nudo->blob) == Riparo::Ignoto;
}

void clear_key_renewal_due(Nucleo& nucleo) {
  if (auto tolto = remove_file_if_present(nucleo.percorsi.chiave_da_rifare); !tolto) {
    nucleo.log("il segno della chiave dovuta non si toglie: " + tolto.error());
  }
}

// Takes renewal_lock first and pompa_mutex second. Up to the wait for the holders nothing of the
// store is deleted, so a refusal leaves it as it was; from the mark on, a failure leaves the
// archive closed and the mark in place.
std::expected<EsitoChiaveVecchia, Guaio> remake_store_key(Nucleo& nucleo, bool a_magazzino_chiuso) {
  std::lock_guard rinnovo(nucleo.renewal_lock);
  const auto& p = nucleo.percorsi;
  if (a_magazzino_chiuso) {
    auto client = nucleo.nucleo_client();
    if (client) {
      return std::unexpected(guaio_from_text("l'archivio di questo PC e' aperto: si toglie con «Togli Morvane da questo PC»"));
    }
    // A damaged store does not mend by opening again: it may be removed like a lost key.
    const bool magazzino_guasto = client.error().code == "magazzino_guasto";
    // With the archive closed, removal is allowed only for a passphrase on the key, a damaged
    // envelope or a damaged store. A passing fault, such as a TPM that does not answer, must not
    // cost the user the archive.
    if (!store_key_has_passphrase(p) && !store_key_envelope_damaged(nucleo) && !magazzino_guasto) {
      return std::unexpected(guaio_from_text(
          "l'archivio di questo PC non si e' aperto per un guasto, non per la password: riprova a riaprire Morvane"));
    }
  }
  if (nucleo.ganci.forget_invito_messo_da_parte) nucleo.ganci.forget_invito_messo_da_parte();

  std::unique_lock pompa(nucleo.pompa_mutex);
  stop_pompa(nucleo.pompa);
  // The swap comes before the wait, so that the shared state gives out no new handles while the
  // old ones run out.
  auto vecchio = nucleo.scambia_stato(guaio_from_text(std::string(kRifacendo)));
  if (auto* client = std::get_if<std::shared_ptr<Client>>(&vecchio)) {
    if (!wait_for_holders(nucleo, *client)) {
      nucleo.log("chiave nuova: il magazzino di prima e' ancora in uso, non si tocca niente");
      nucleo.imposta_stato(std::move(vecchio));
      if (auto ripartita = start_pompa(nucleo); !ripartita) nucleo.log("la pompa non riparte: " + ripartita.error());
      return std::unexpected(guaio_from_text("l'archivio di questo PC e' ancora in uso: riprova fra poco"));
    }
    client->reset();
  }
  avanza(nucleo, 7);

  auto non_si_rifa = [&](const std::string& guasto) {
    auto guaio = guaio_from_text("la chiave del magazzino non si rifa': " + guasto);
    nucleo.imposta_stato(guaio);
    return std::unexpected(guaio);
  };
  auto registrato = read_renewal_outcome(p, [&](std::string_view riga) { nucleo.log(riga); });
  // An outcome word left by an earlier run survives this call, because the mark is written only
  // when none is there.
  if (auto segnato = mark_key_renewal_due(p); !segnato) return non_si_rifa(segnato.error());
  avanza(nucleo, 8);
  for (const auto& log : {p.registro, p.registro_vecchio}) {
    if (auto tolto = remove_file_if_present(log); !tolto) fmt::print(stderr, "morvane: il registro di prima resta: {}\n", tolto.error());
  }
  if (auto svuotata = empty_folder(p.guasti); !svuotata) {
    fmt::print(stderr, "morvane: la cartella dei guasti non si svuota: {}\n", svuotata.error());
  }
  avanza(nucleo, 10);
  auto vecchia = establish_old_key(nucleo, registrato);
  delete_tpm_keys(nucleo, vecchia, registrato.has_value());
  avanza(nucleo, 13);
  // The outcome must be on disk before the envelope goes. If the run stops after that deletion,
  // this word is what the next one reports; a plain mark would make it NonRiuscita.
  if (auto scritto = write_file_atomically(p.chiave_da_rifare, as_bytes(parola_dell_esito(vecchia.esito))); !scritto) {
    return non_si_rifa(scritto.error());
  }
  if (auto tolto = delete_old_store(nucleo); !tolto) return non_si_rifa(tolto.error());
  avanza(nucleo, 18);
  nucleo.log(fmt::format("chiave del magazzino rifatta; la vecchia e' {}", testo_dell_esito(vecchia.esito)));
  *nucleo.tentativi.lock() = {};
  *nucleo.striscia.lock() = Striscia::Indecisa;

  avanza(nucleo, 20);
  *nucleo.custodia.lock() = Custodia::Ignota;
  *nucleo.riparo.lock() = Riparo::Ignoto;
  auto aperto = open_engine_with_store_key(nucleo, std::nullopt);
  if (!aperto) {
    auto guaio = open_error_to_guaio(aperto.error());
    nucleo.imposta_stato(guaio);
    return std::unexpected(guaio);
  }
  nucleo.imposta_stato(std::move(*aperto));
  avanza(nucleo, 21);
  // Cleared only now that the new store is open: had the opening failed, the mark would stay with
  // its outcome word.
  clear_key_renewal_due(nucleo);
  if (auto partita = start_pompa(nucleo); !partita) nucleo.log("chiave nuova: la pompa non riparte: " + partita.error());
  pompa.unlock();

  // The hook is copied under its mutex and called after both that and pompa_mutex are released, so
  // it may take either. renewal_lock is still held, so it must not wait for another renewal.
  std::function<void()> gancio;
  {
    std::lock_guard lock(nucleo.closed_hook_mutex);
    gancio = nucleo.closed_hook;
  }
  if (gancio) gancio();
  return vecchia.esito;
}

}  // namespace qv::desktop
