/*
 * Puts the 32-byte store key under a TPM key or a DPAPI blob, reads it back, and moves it when
 * this PC offers stronger protection. A write builds the inner envelope or blob, lets a
 * PassoEsterno turn it into the final bytes, and replaces chiave_avvolta with them. A move keeps
 * one order: new protection, new file, and only then the removal of the old TPM key. A stop in
 * between leaves a spare TPM key rather than a file that nothing opens.
 */
#include "custodia/avvolgimento.hpp"

#include <limits>

#include <fmt/format.h>

#include "custodia/file_di_custodia.hpp"
#include "custodia/involucro.hpp"
#include "qv/crypto/hex.hpp"

namespace qv::desktop {
namespace {

constexpr std::string_view kNomeForestiero = "nome di chiave non di Morvane: il TPM non si tocca";
constexpr std::uint32_t kEsportazioni = 0xF;  // plaintext or encrypted export, archiving


}  // namespace

PassoEsterno leave_unchanged() {
  return [](Bytes involucro) -> std::expected<Bytes, std::string> { return involucro; };
}

// The salt is drawn inside the returned step, so each run of it seals with a new one. The step
// owns the passphrase but holds random by reference, so random must outlive it.
PassoEsterno finish_with_passphrase(SecretString passphrase, RandomSource& random) {
  return [passphrase = std::move(passphrase), &random](Bytes involucro) {
    auto sale = random.array<kSaleInvolucro>();
    return seal_involucro_v4(involucro, as_bytes(passphrase), sale);
  };
}

PassoEsterno finish_with_passphrase_if_any(std::optional<SecretString> passphrase, RandomSource& random) {
  if (!passphrase) return leave_unchanged();
  return finish_with_passphrase(std::move(*passphrase), random);
}

bool tpm_available(Tpm& tpm) { return tpm.disponibile(); }

std::expected<std::vector<std::string>, std::string> tpm_list_store_keys(Tpm& tpm) {
  auto nomi = tpm.elenca_chiavi();
  if (!nomi) return nomi;
  std::erase_if(*nomi, [](const std::string& nome) { return !is_store_key_name(nome); });
  return nomi;
}

// Encrypts the store key only after the new TPM key proves not to be exportable. A failure after
// the creation deletes that key again; if the deletion fails too, the error carries both reasons.
std::expected<Bytes, std::string> tpm_create_and_wrap(Tpm& tpm, std::string_view nome, const SecretKey32& chiave) {
  if (!is_store_key_name(nome)) return rifiuto_di_custodia(std::string(kNomeForestiero));
  if (auto creata = tpm.crea_chiave(nome); !creata) return rifiuto_di_custodia(creata.error());
  auto cifrato = [&]() -> std::expected<Bytes, std::string> {
    auto politica = tpm.politica_di_esportazione(nome);
    if (!politica) return rifiuto_di_custodia(politica.error());
    // One set bit among the low four is enough to refuse: a policy of 0x2 gives 0x2 & 0xF = 2,
    // while 0 passes. The test comes before cifra, so the store key is not encrypted under an
    // exportable key.
    if ((*politica & kEsportazioni) != 0) return rifiuto_di_custodia(fmt::format("la chiave {} del TPM e' esportabile", nome));
    return tpm.cifra(nome, chiave.view());
  }();
  if (!cifrato) {
    if (auto tolta = tpm.cancella_chiave(nome); !tolta) {
      return rifiuto_di_custodia(fmt::format("{}; e la chiave resta: {}", cifrato.error(), tolta.error()));
    }
  }
  return cifrato;
}

std::expected<SecretBytes, std::string> tpm_unwrap(Tpm& tpm, std::string_view nome, ByteView cifrato) {
  if (!is_store_key_name(nome)) return rifiuto_di_custodia(std::string(kNomeForestiero));
  if (cifrato.size() >= std::numeric_limits<std::uint32_t>::max()) return rifiuto_di_custodia("cifrato troppo lungo");
  return tpm.decifra(nome, cifrato);
}

Fatto tpm_delete_store_key(Tpm& tpm, std::string_view nome) {
  if (!is_store_key_name(nome)) return rifiuto_di_custodia(std::string(kNomeForestiero));
  return tpm.cancella_chiave(nome);
}

// Replaces the envelope file last, once the new TPM key has given the store key back. origine is
// kept in the envelope, where unwrap_inner_involucro reads 0 as a key that began in the TPM and
// any other value as one moved there.
std::expected<std::string, std::string> wrap_store_key_in_tpm(Nucleo& nucleo, const SecretKey32& chiave,
                                                              std::uint8_t origine, const PassoEsterno& passo) {
  auto& tpm = *nucleo.piattaforma.tpm;
  auto nome = "Morvane-magazzino-" + to_hex(nucleo.piattaforma.random->array<16>());
  auto cifrato = tpm_create_and_wrap(tpm, nome, chiave);
  if (!cifrato) return rifiuto_di_custodia(cifrato.error());
  auto scritto = [&]() -> Fatto {
    auto svolto = tpm_unwrap(tpm, nome, *cifrato);
    if (!svolto) return rifiuto_di_custodia(svolto.error());
    // The trial unwrap has to match before the old envelope is overwritten: a wrong result would
    // otherwise show only at the next unwrapping, with the old file gone.
    if (!equal_ct(*svolto, chiave.view())) return rifiuto_di_custodia("il TPM svolge una chiave diversa");
    auto involucro = write_involucro_v2(nome, origine, *cifrato);
    if (!involucro) return rifiuto_di_custodia(involucro.error());
    auto file = passo(std::move(*involucro));
    if (!file) return rifiuto_di_custodia(file.error());
    return write_file_atomically(nucleo.percorsi.chiave_avvolta, *file);
  }();
  if (!scritto) {
    // A failed step leaves the earlier envelope in place, so nothing on disk names the new TPM key
    // and it can go.
    if (auto tolta = tpm_delete_store_key(tpm, nome); !tolta) {
      nucleo.log(fmt::format("la chiave {} resta nel TPM: {}", nome, tolta.error()));
    }
    return rifiuto_di_custodia(scritto.error());
  }
  return nome;
}

namespace {

// A key that only our stand-in kept moves under the Secret Service when one answers and
// the TPM does not: the new blob replaces the envelope, with its passphrase if it had one.
Fatto move_to_secret_service(Nucleo& nucleo, ChiaveDelMagazzino& chiave, const PassoEsterno& passo) {
  auto& dpapi = *nucleo.piattaforma.dpapi;
  auto blob = dpapi.proteggi(chiave.chiave.view());
  if (!blob) return rifiuto_di_custodia(blob.error());
  // Asked before the blob is moved into passo, which leaves nothing to ask about afterwards.
  auto riparo = dpapi.riparo_del_blob(*blob);
  auto file = passo(std::move(*blob));
  if (!file) return rifiuto_di_custodia(file.error());
  if (auto scritto = write_file_atomically(nucleo.percorsi.chiave_avvolta, *file); !scritto) return scritto;
  chiave.custodia = Custodia::Dpapi;
  chiave.riparo = riparo;
  return {};
}

// What replaced a stand-in's key: the stand-in's own TPM key goes, so that the folder holds
// no key that opens the store without this PC.
void forget_stand_in_key(Nucleo& nucleo, std::string_view nome) {
  if (auto tolta = tpm_delete_store_key(*nucleo.piattaforma.tpm, nome); !tolta) {
    nucleo.log(fmt::format("la chiave {} resta nel sostituto: {}", nome, tolta.error()));
  }
}

}  // namespace

// Unwraps an envelope without a passphrase layer, then tries to move the key to better protection.
// A failed move is only logged, since the key is already in hand and the old envelope still opens
// it. passo must put back any outer layer the file had, because a move rewrites the whole file
// through it.
std::expected<ChiaveDelMagazzino, std::string> unwrap_inner_involucro(Nucleo& nucleo, ByteView involucro,
                                                                      const PassoEsterno& passo) {
  auto letto = parse_involucro(involucro);
  if (!letto) return rifiuto_di_custodia("la chiave del magazzino non si legge: " + letto.error());
  if (std::holds_alternative<InvolucroPassphrase>(*letto)) return rifiuto_di_custodia("la chiave del magazzino ha una passphrase dentro un'altra");
  auto& tpm = *nucleo.piattaforma.tpm;
  auto& dpapi = *nucleo.piattaforma.dpapi;
  SecretBytes chiaro;
  Custodia custodia = Custodia::Dpapi;
  Riparo riparo = Riparo::Ignoto;
  const auto* envelope_tpm = std::get_if<InvolucroTpm>(&*letto);
  if (envelope_tpm != nullptr) {
    riparo = tpm.riparo_della_chiave(envelope_tpm->nome);
    auto svolto = tpm_unwrap(tpm, envelope_tpm->nome, envelope_tpm->cifrato);
    if (!svolto) {
      return rifiuto_di_custodia(fmt::format("il TPM non svolge la chiave del magazzino ({}): {}", envelope_tpm->nome, svolto.error()));
    }
    chiaro = std::move(*svolto);
    custodia = envelope_tpm->origine == 0 ? Custodia::Tpm : Custodia::TpmDaDpapi;
  } else {
    const auto& blob = std::get<InvolucroNudo>(*letto).blob;
    riparo = dpapi.riparo_del_blob(blob);
    // Bytes that no protection of this PC made are a damaged envelope, not a missing key.
    if (riparo == Riparo::Ignoto) {
      return rifiuto_di_custodia(fmt::format("il file chiave.avvolta e' guasto: i suoi {} byte non sono una chiave di Morvane",
                                             blob.size()));
    }
    auto svolto = dpapi.svela(blob);
    if (!svolto) return rifiuto_di_custodia("la chiave del magazzino non si svolge: " + svolto.error());
    chiaro = std::move(*svolto);
  }
  // The span below has a fixed length of 32, so a shorter result would be read past its end.
  if (chiaro.size() != SecretKey32::size()) return rifiuto_di_custodia("la chiave svolta non e' di 32 byte");
  ChiaveDelMagazzino out{SecretKey32(std::span<const std::uint8_t, 32>(chiaro.data(), 32)), custodia, riparo};
  const bool sotto_il_sostituto = riparo == Riparo::Sostituto;
  const bool tpm_meglio = tpm_available(tpm) && (custodia == Custodia::Dpapi || piu_forte(tpm.riparo_nuovo(), riparo));
  if (tpm_meglio) {
    // The origin is 1 even for a key whose old envelope said 0, so a later renewal starts from
    // NonCancellabile for it.
    auto spostata = wrap_store_key_in_tpm(nucleo, out.chiave, 1, passo);
    if (spostata) {
      out.custodia = Custodia::TpmDaDpapi;
      out.riparo = tpm.riparo_della_chiave(*spostata);
      if (envelope_tpm != nullptr) forget_stand_in_key(nucleo, envelope_tpm->nome);
    } else {
      nucleo.log(fmt::format("la chiave resta sul {}, il passaggio al TPM non e' riuscito: {}", riparo_nome(riparo),
                             spostata.error()));
    }
  } else if (sotto_il_sostituto && piu_forte(dpapi.riparo_nuovo(), riparo)) {
    if (auto spostata = move_to_secret_service(nucleo, out, passo); !spostata) {
      nucleo.log("la chiave resta nel sostituto, il passaggio al Secret Service non e' riuscito: " + spostata.error());
    } else if (envelope_tpm != nullptr) {
      forget_stand_in_key(nucleo, envelope_tpm->nome);
    }
  }
  return out;
}

// Goes on after a failed deletion, so one stubborn key does not keep the others. A list that
// cannot be read also gives false, since nothing is then known about what remains.
bool delete_other_store_keys(Nucleo& nucleo, std::string_view da_tenere) {
  auto& tpm = *nucleo.piattaforma.tpm;
  auto nomi = tpm_list_store_keys(tpm);
  if (!nomi) {
    nucleo.log("passphrase: le chiavi di Morvane nel TPM non si elencano: " + nomi.error());
    return false;
  }
  bool tutte = true;
  for (const auto& nome : *nomi) {
    if (nome == da_tenere) continue;
    if (auto tolta = tpm_delete_store_key(tpm, nome); !tolta) {
      nucleo.log(fmt::format("passphrase: la chiave {} resta nel TPM: {}", nome, tolta.error()));
      tutte = false;
    }
  }
  return tutte;
}

}  // namespace qv::desktop
