/*
 * Keeps RSA keys that only the TPM can use, through the ESAPI of tpm2-tss. No key stays in the TPM
 * between operations: crea_chiave stores its public part and its private part, wrapped by the
 * TPM's storage key, in one file. To encrypt or decrypt, that file is read, a conversation is
 * opened, the storage key is made again, the key is loaded under it and an encrypted session is
 * started. The conversation owns those handles and flushes them when it goes out of scope, on
 * errors too. Listing, deleting and reading the policy touch only files.
 */
#include "lib/nomi_della_cartella.hpp"
#include "sistema/tpm_esys.hpp"

#include <algorithm>
#include <memory>

#include <fmt/format.h>
#include <tss2/tss2_esys.h>
#include <tss2/tss2_mu.h>
#include <tss2/tss2_rc.h>
#include <tss2/tss2_tctildr.h>

#include "lib/file_della_cartella.hpp"
#include "sistema/file_privato.hpp"

namespace qv::desktop {
namespace {

constexpr std::string_view kEstensioneEsys = ".chiave";
constexpr std::uint32_t kPuoUscire = 0x1;  // an export policy that lets the key leave

std::string rc_testo(TSS2_RC rc) { return fmt::format("{} (0x{:08X})", Tss2_RC_Decode(rc), rc); }

// ESAPI allocates its results itself, so they must go back through Esys_Free and not through
// delete.
template <typename T>
struct LiberaEsys {
  void operator()(T* p) const { Esys_Free(p); }
};
template <typename T>
using DaEsys = std::unique_ptr<T, LiberaEsys<T>>;

// One conversation with the TPM, opened for one operation and closed at its end, with every
// object it made in the TPM flushed.
class ConversazioneTpm {
 public:
  ConversazioneTpm() = default;
  ConversazioneTpm(const ConversazioneTpm&) = delete;
  ConversazioneTpm& operator=(const ConversazioneTpm&) = delete;
  // Flushes in reverse order of creation, so the session and the loaded key go before the storage
  // key they were made on. The ESYS context works through the TCTI, which therefore has to be
  // finalized last. After a failed apri the pointers that were not set are null and the list is
  // empty, so only what exists is released.
  ~ConversazioneTpm() {
    for (auto it = oggetti_.rbegin(); it != oggetti_.rend(); ++it) Esys_FlushContext(esys_, *it);
    if (esys_ != nullptr) Esys_Finalize(&esys_);
    if (tcti_ != nullptr) Tss2_TctiLdr_Finalize(&tcti_);
  }

  std::expected<void, std::string> apri(const std::string& conf) {
    // No device, no TPM: asking tpm2-tss would only print its own errors.
    constexpr std::string_view kDispositivo = "device:";
    // For "device:/dev/tpmrm0" the path tested is "/dev/tpmrm0". With the error code passed in, a
    // path that cannot be examined does not throw and counts as missing. Other kinds of
    // configuration skip this test and go straight to the loader.
    std::error_code ec;
    if (conf.starts_with(kDispositivo) && !std::filesystem::exists(conf.substr(kDispositivo.size()), ec)) {
      return std::unexpected(fmt::format("il TPM non c'e' ({})", conf));
    }
    if (auto rc = Tss2_TctiLdr_Initialize(conf.c_str(), &tcti_); rc != TSS2_RC_SUCCESS) {
      // Kept null so that the destructor does not finalize a context that was never made.
      tcti_ = nullptr;
      return std::unexpected(fmt::format("il TPM non risponde ({}): {}", conf, rc_testo(rc)));
    }
    if (auto rc = Esys_Initialize(&esys_, tcti_, nullptr); rc != TSS2_RC_SUCCESS) {
      esys_ = nullptr;
      return std::unexpected(fmt::format("il TPM non risponde ({}): {}", conf, rc_testo(rc)));
    }
    return {};
  }

  // The owner hierarchy's storage key: the same template gives the same key on the same TPM,
  // and another key on any other.
  std::expected<ESYS_TR, std::string> primaria() {
    TPM2B_SENSITIVE_CREATE sensibile{};
    TPM2B_PUBLIC modello{};
    modello.publicArea.type = TPM2_ALG_ECC;
    modello.publicArea.nameAlg = TPM2_ALG_SHA256;
    // RESTRICTED with DECRYPT makes this a storage key: it can wrap other keys but not decrypt
    // data of the caller's choosing. NODA keeps it out of the TPM's dictionary attack lockout. A
    // change to any field of this template gives a different key, and the files already written
    // would no longer load.
    modello.publicArea.objectAttributes = TPMA_OBJECT_FIXEDTPM | TPMA_OBJECT_FIXEDPARENT |
                                          TPMA_OBJECT_SENSITIVEDATAORIGIN | TPMA_OBJECT_USERWITHAUTH |
                                          TPMA_OBJECT_NODA | TPMA_OBJECT_RESTRICTED | TPMA_OBJECT_DECRYPT;
    auto& ecc = modello.publicArea.parameters.eccDetail;
    // A storage key must name the symmetric cipher that protects its children, here AES-128 in CFB
    // mode.
    ecc.symmetric.algorithm = TPM2_ALG_AES;
    ecc.symmetric.keyBits.aes = 128;
    ecc.symmetric.mode.aes = TPM2_ALG_CFB;
    ecc.scheme.scheme = TPM2_ALG_NULL;
    ecc.curveID = TPM2_ECC_NIST_P256;
    ecc.kdf.scheme = TPM2_ALG_NULL;
    TPM2B_DATA fuori{};
    TPML_PCR_SELECTION pcr{};
    ESYS_TR chiave = ESYS_TR_NONE;
    TPM2B_PUBLIC* pubblica = nullptr;
    TPM2B_CREATION_DATA* dati = nullptr;
    TPM2B_DIGEST* impronta = nullptr;
    TPMT_TK_CREATION* biglietto = nullptr;
    // Authorised with the owner hierarchy's password, for which this code sets no value; a TPM
    // whose owner has one refuses here.
    auto rc = Esys_CreatePrimary(esys_, ESYS_TR_RH_OWNER, ESYS_TR_PASSWORD, ESYS_TR_NONE, ESYS_TR_NONE, &sensibile,
                                 &modello, &fuori, &pcr, &chiave, &pubblica, &dati, &impronta, &biglietto);
    // Only the handle is needed. The other results are released before the return code is looked
    // at, so both outcomes free them.
    Esys_Free(pubblica);
    Esys_Free(dati);
    Esys_Free(impronta);
    Esys_Free(biglietto);
    if (rc != TSS2_RC_SUCCESS) return std::unexpected("il TPM non fa la sua chiave di custodia: " + rc_testo(rc));
    // Recorded only after success, since on failure there is no handle to flush.
    oggetti_.push_back(chiave);
    return chiave;
  }

  // A salted session on the storage key, so that the store key crosses the bus encrypted.
  std::expected<ESYS_TR, std::string> sessione_cifrata(ESYS_TR primaria) {
    TPMT_SYM_DEF simmetrica{};
    simmetrica.algorithm = TPM2_ALG_AES;
    simmetrica.keyBits.aes = 128;
    simmetrica.mode.aes = TPM2_ALG_CFB;
    ESYS_TR sessione = ESYS_TR_NONE;
    // Giving the storage key as the first handle salts the session: the salt travels encrypted to
    // that key, so the session key cannot be worked out from the traffic alone.
    auto rc = Esys_StartAuthSession(esys_, primaria, ESYS_TR_NONE, ESYS_TR_NONE, ESYS_TR_NONE, ESYS_TR_NONE, nullptr,
                                    TPM2_SE_HMAC, &simmetrica, TPM2_ALG_SHA256, &sessione);
    if (rc != TSS2_RC_SUCCESS) return std::unexpected("il TPM non apre una sessione cifrata: " + rc_testo(rc));
    // Recorded before its attributes are set, so that a failure there still gets the session
    // flushed.
    oggetti_.push_back(sessione);
    // DECRYPT covers the first parameter sent to the TPM and ENCRYPT the first one it returns.
    // CONTINUESESSION keeps the session open after the command; without it the TPM would close it,
    // and the flush at the end would find nothing. The mask 0xff makes all the attribute bits take
    // the given values.
    rc = Esys_TRSess_SetAttributes(esys_, sessione,
                                   TPMA_SESSION_DECRYPT | TPMA_SESSION_ENCRYPT | TPMA_SESSION_CONTINUESESSION, 0xff);
    if (rc != TSS2_RC_SUCCESS) return std::unexpected("il TPM non apre una sessione cifrata: " + rc_testo(rc));
    return sessione;
  }

  // For handles made outside this class; from here on the conversation flushes them, and the
  // caller must not.
  void tieni(ESYS_TR oggetto) { oggetti_.push_back(oggetto); }
  ESYS_CONTEXT* esys() { return esys_; }

 private:
  TSS2_TCTI_CONTEXT* tcti_ = nullptr;
  ESYS_CONTEXT* esys_ = nullptr;
  std::vector<ESYS_TR> oggetti_;
};

// Has to name the same scheme and hash as the key's template in crea_chiave, because the TPM
// refuses a scheme that differs from the one fixed in the key.
TPMT_RSA_DECRYPT oaep_sha256() {
  TPMT_RSA_DECRYPT schema{};
  schema.scheme = TPM2_ALG_OAEP;
  schema.details.oaep.hashAlg = TPM2_ALG_SHA256;
  return schema;
}

// A key's file: its public part, then its private part, each as the TPM marshals it.
struct FileDellaChiave {
  TPM2B_PUBLIC pubblica{};
  TPM2B_PRIVATE privata{};
};

std::string file_di(std::string_view nome) { return std::string(nome) + std::string(kEstensioneEsys); }

std::expected<FileDellaChiave, std::string> leggi_chiave(const std::filesystem::path& dati, std::string_view nome) {
  auto letto = leggi_file_privato(dati, kChiaveTpm, file_di(nome));
  if (!letto) return std::unexpected(letto.error());
  if (!*letto) return std::unexpected(fmt::format("la chiave {} non c'e' nel TPM (NTE_BAD_KEYSET)", nome));
  FileDellaChiave out;
  std::size_t posizione = 0;
  const auto& bytes = **letto;
  // `posizione` moves past the public part and then past the private one, so it must end exactly
  // at the file's size. A truncated file fails in one of the two reads, and one with bytes left
  // over fails the last comparison.
  if (Tss2_MU_TPM2B_PUBLIC_Unmarshal(bytes.data(), bytes.size(), &posizione, &out.pubblica) != TSS2_RC_SUCCESS ||
      Tss2_MU_TPM2B_PRIVATE_Unmarshal(bytes.data(), bytes.size(), &posizione, &out.privata) != TSS2_RC_SUCCESS ||
      posizione != bytes.size()) {
    return std::unexpected(fmt::format("il file della chiave {} del TPM e' guasto ({})", nome, file_di(nome)));
  }
  return out;
}

// The private part opens only under the parent that wrapped it, so a file copied from another PC
// fails here although it reads well. The error names both causes because the return code alone
// does not settle which it is.
std::expected<ESYS_TR, std::string> carica_chiave_esys(ConversazioneTpm& tpm, ESYS_TR primaria, const FileDellaChiave& file,
                                           std::string_view nome) {
  ESYS_TR chiave = ESYS_TR_NONE;
  auto rc = Esys_Load(tpm.esys(), primaria, ESYS_TR_PASSWORD, ESYS_TR_NONE, ESYS_TR_NONE, &file.privata, &file.pubblica,
                      &chiave);
  if (rc != TSS2_RC_SUCCESS) {
    return std::unexpected(fmt::format(
        "questo TPM non carica la chiave {}: e' stata fatta da un altro TPM, o il suo file e' guasto ({})", nome,
        rc_testo(rc)));
  }
  tpm.tieni(chiave);
  return chiave;
}

// A key to use for one operation: the conversation opened, the key loaded under the primary, and
// a session that encrypts the operation's parameters on their way to the TPM.
struct ChiaveInUso {
  ESYS_TR chiave = ESYS_TR_NONE;
  ESYS_TR sessione = ESYS_TR_NONE;
};
// The handles returned are valid only while `tpm` lives, so the caller owns the conversation and
// must keep it until the operation is done. The order is fixed: the storage key is needed both to
// load the key and to salt the session. On an early return, the handles made so far are flushed by
// the caller's conversation.
std::expected<ChiaveInUso, std::string> prepara_chiave(ConversazioneTpm& tpm, const std::string& tcti,
                                                       const FileDellaChiave& file, std::string_view nome) {
  if (auto aperto = tpm.apri(tcti); !aperto) return std::unexpected(aperto.error());
  auto primaria = tpm.primaria();
  if (!primaria) return std::unexpected(primaria.error());
  auto chiave = carica_chiave_esys(tpm, *primaria, file, nome);
  if (!chiave) return std::unexpected(chiave.error());
  auto sessione = tpm.sessione_cifrata(*primaria);
  if (!sessione) return std::unexpected(sessione.error());
  return ChiaveInUso{*chiave, *sessione};
}

}  // namespace

TpmEsys::TpmEsys(std::string tcti, std::filesystem::path dati) : tcti_(std::move(tcti)), dati_(std::move(dati)) {}

bool TpmEsys::disponibile() {
  ConversazioneTpm tpm;
  // Opening is not enough: a TPM that answers but cannot make the storage key could not serve any
  // key, so it counts as unavailable. The key made for the test is flushed on return.
  return tpm.apri(tcti_) && tpm.primaria();
}

bool TpmEsys::ha_chiave(std::string_view nome) { return has_entry(dati_, kChiaveTpm, file_di(nome)); }

std::expected<std::vector<std::string>, std::string> TpmEsys::elenca_chiavi() {
  auto nomi = key_names(dati_, kChiaveTpm, kEstensioneEsys);
  if (!nomi) return std::unexpected(fmt::format("le chiavi del TPM non si elencano: {}", nomi.error()));
  return nomi;
}

std::expected<void, std::string> TpmEsys::crea_chiave(std::string_view nome) {
  // Checked before the TPM is opened, so a name already taken costs no key generation, which is
  // slow for RSA.
  if (ha_chiave(nome)) return std::unexpected(fmt::format("la chiave {} c'e' gia' nel TPM", nome));
  ConversazioneTpm tpm;
  if (auto aperto = tpm.apri(tcti_); !aperto) return std::unexpected(aperto.error());
  auto primaria = tpm.primaria();
  if (!primaria) return std::unexpected(primaria.error());
  TPM2B_SENSITIVE_CREATE sensibile{};
  TPM2B_PUBLIC modello{};
  modello.publicArea.type = TPM2_ALG_RSA;
  modello.publicArea.nameAlg = TPM2_ALG_SHA256;
  // Without RESTRICTED, unlike the storage key, because this key has to decrypt data that comes
  // from outside. FIXEDTPM and FIXEDPARENT are the two bits that politica_di_esportazione looks
  // for.
  modello.publicArea.objectAttributes = TPMA_OBJECT_FIXEDTPM | TPMA_OBJECT_FIXEDPARENT | TPMA_OBJECT_SENSITIVEDATAORIGIN |
                                        TPMA_OBJECT_USERWITHAUTH | TPMA_OBJECT_NODA | TPMA_OBJECT_DECRYPT;
  auto& rsa = modello.publicArea.parameters.rsaDetail;
  // Only storage keys have a symmetric cipher; the TPM rejects this template with anything but
  // NULL here.
  rsa.symmetric.algorithm = TPM2_ALG_NULL;
  rsa.scheme.scheme = TPM2_ALG_OAEP;
  rsa.scheme.details.oaep.hashAlg = TPM2_ALG_SHA256;
  rsa.keyBits = 2048;
  // Zero stands for the default exponent, 65537.
  rsa.exponent = 0;
  TPM2B_DATA fuori{};
  TPML_PCR_SELECTION pcr{};
  TPM2B_PRIVATE* privata = nullptr;
  TPM2B_PUBLIC* pubblica = nullptr;
  TPM2B_CREATION_DATA* dati = nullptr;
  TPM2B_DIGEST* impronta = nullptr;
  TPMT_TK_CREATION* biglietto = nullptr;
  // Esys_Create returns the new key without loading it or storing it in the TPM, so there is no
  // handle to record. The file written below is the only place the key exists, and losing it loses
  // the key.
  auto rc = Esys_Create(tpm.esys(), *primaria, ESYS_TR_PASSWORD, ESYS_TR_NONE, ESYS_TR_NONE, &sensibile, &modello, &fuori,
                        &pcr, &privata, &pubblica, &dati, &impronta, &biglietto);
  DaEsys<TPM2B_PRIVATE> tieni_privata(privata);
  DaEsys<TPM2B_PUBLIC> tieni_pubblica(pubblica);
  Esys_Free(dati);
  Esys_Free(impronta);
  Esys_Free(biglietto);
  if (rc != TSS2_RC_SUCCESS) return std::unexpected(fmt::format("il TPM non fa la chiave {}: {}", nome, rc_testo(rc)));
  std::array<std::uint8_t, sizeof(TPM2B_PUBLIC) + sizeof(TPM2B_PRIVATE)> buffer{};
  std::size_t misura = 0;
  // `misura` is both the write position and the running length: the private part starts where the
  // public one ended, in the order leggi_chiave reads them back. Only the first `misura` bytes of
  // the buffer go to the file.
  if (Tss2_MU_TPM2B_PUBLIC_Marshal(pubblica, buffer.data(), buffer.size(), &misura) != TSS2_RC_SUCCESS ||
      Tss2_MU_TPM2B_PRIVATE_Marshal(privata, buffer.data(), buffer.size(), &misura) != TSS2_RC_SUCCESS) {
    return std::unexpected(fmt::format("la chiave {} del TPM non si scrive", nome));
  }
  return crea_file_privato(dati_, kChiaveTpm, file_di(nome), ByteView(buffer.data(), misura));
}

std::expected<std::uint32_t, std::string> TpmEsys::politica_di_esportazione(std::string_view nome) {
  auto file = leggi_chiave(dati_, nome);
  if (!file) return std::unexpected(file.error());
  // A key bound to this TPM and to its parent cannot be duplicated out of it.
  constexpr auto kLegata = TPMA_OBJECT_FIXEDTPM | TPMA_OBJECT_FIXEDPARENT;
  // Both bits must be set to give 0, as they are on keys from crea_chiave; a file whose public
  // part has just one of them gives 1. The answer comes from the file, without asking the TPM.
  return (file->pubblica.publicArea.objectAttributes & kLegata) == kLegata ? 0u : kPuoUscire;
}

std::expected<Bytes, std::string> TpmEsys::cifra(std::string_view nome, ByteView chiaro) {
  auto file = leggi_chiave(dati_, nome);
  if (!file) return std::unexpected(file.error());
  TPM2B_PUBLIC_KEY_RSA messaggio{};
  // This only keeps the copy within the buffer, which is sized for the largest key the library
  // supports. The real limit is OAEP's, 190 bytes for a 2048-bit key with SHA-256, and going over
  // it makes the TPM return an error below.
  if (chiaro.size() > sizeof messaggio.buffer) return std::unexpected("chiaro troppo lungo");
  ConversazioneTpm tpm;
  auto in_uso = prepara_chiave(tpm, tcti_, *file, nome);
  if (!in_uso) return std::unexpected(in_uso.error());
  messaggio.size = static_cast<UINT16>(chiaro.size());
  // Copied only once the key is ready, so the failures above leave no plaintext in this buffer.
  std::copy(chiaro.begin(), chiaro.end(), messaggio.buffer);
  auto schema = oaep_sha256();
  TPM2B_DATA etichetta{};
  TPM2B_PUBLIC_KEY_RSA* cifrato = nullptr;
  // Encrypting needs no authorisation; the session is passed only so that the plaintext, the
  // command's first parameter, is encrypted on its way to the TPM.
  auto rc = Esys_RSA_Encrypt(tpm.esys(), in_uso->chiave, in_uso->sessione, ESYS_TR_NONE, ESYS_TR_NONE, &messaggio,
                             &schema, &etichetta, &cifrato);
  // Wiped before the return code is examined, so that the failure path clears the plaintext too.
  secure_wipe(messaggio.buffer, sizeof messaggio.buffer);
  DaEsys<TPM2B_PUBLIC_KEY_RSA> tieni(cifrato);
  if (rc != TSS2_RC_SUCCESS) return std::unexpected(fmt::format("il TPM non cifra con la chiave {}: {}", nome, rc_testo(rc)));
  return Bytes(cifrato->buffer, cifrato->buffer + cifrato->size);
}

std::expected<SecretBytes, std::string> TpmEsys::decifra(std::string_view nome, ByteView cifrato) {
  auto file = leggi_chiave(dati_, nome);
  if (!file) return std::unexpected(file.error());
  TPM2B_PUBLIC_KEY_RSA dato{};
  if (cifrato.size() > sizeof dato.buffer) return std::unexpected("cifrato troppo lungo");
  ConversazioneTpm tpm;
  auto in_uso = prepara_chiave(tpm, tcti_, *file, nome);
  if (!in_uso) return std::unexpected(in_uso.error());
  dato.size = static_cast<UINT16>(cifrato.size());
  std::copy(cifrato.begin(), cifrato.end(), dato.buffer);
  auto schema = oaep_sha256();
  TPM2B_DATA etichetta{};
  TPM2B_PUBLIC_KEY_RSA* chiaro = nullptr;
  // Here the session does two things: it authorises the use of the key and encrypts the plaintext
  // that comes back.
  auto rc = Esys_RSA_Decrypt(tpm.esys(), in_uso->chiave, in_uso->sessione, ESYS_TR_NONE, ESYS_TR_NONE, &dato, &schema,
                             &etichetta, &chiaro);
  if (rc != TSS2_RC_SUCCESS) {
    return std::unexpected(fmt::format("il cifrato non si svolge con la chiave {} del TPM: e' guasto ({})", nome, rc_testo(rc)));
  }
  SecretBytes out(chiaro->buffer, chiaro->buffer + chiaro->size);
  // The library's buffer holds the plaintext too, and Esys_Free does not promise to clear it. So
  // the order is copy, wipe, free, and the wipe covers the whole buffer, not just the bytes in
  // use.
  secure_wipe(chiaro->buffer, sizeof chiaro->buffer);
  Esys_Free(chiaro);
  return out;
}

std::expected<void, std::string> TpmEsys::cancella_chiave(std::string_view nome) {
  // Checked first so that deleting a missing key is an error, with the same text that reading one
  // gives.
  if (!ha_chiave(nome)) return std::unexpected(fmt::format("la chiave {} non c'e' nel TPM (NTE_BAD_KEYSET)", nome));
  // Removing the file is the whole deletion, since the TPM holds nothing of the key between
  // operations; this works even when the TPM does not answer.
  if (auto tolta = remove_in_row(dati_, kChiaveTpm, file_di(nome)); !tolta) {
    return std::unexpected(fmt::format("la chiave {} del TPM non si toglie: {}", nome, tolta.error()));
  }
  return {};
}

}  // namespace qv::desktop
