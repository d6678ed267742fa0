/*
 * Makes an account whose private keys this device holds, and later runs a re-entry that rotates
 * them, both through the engine under test and the service's control paths. The first command
 * registers the account remotely and then saves it in the store; the second starts from the
 * client's own identity, so an account must be there before it. The writer wrapper has to be the
 * engine's export writer before the re-entry, or the last field of the answer is a dash. Service
 * and store errors are converted to ClientError on the way out.
 */
#include "foglio.hpp"

#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "comandi.hpp"
#include "dispositivi/chiave_account.hpp"
#include "dispositivi/rientro.hpp"
#include "qv/client/client.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/crypto/random.hpp"
#include "qv/esecuzione/runtime.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/fiducia/catena.hpp"
#include "qv/protocol/fiducia/device_list.hpp"
#include "qv/protocol/json.hpp"
#include "qv/store/account/identita.hpp"
#include "qv/trasporto/api/richiesta_api.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::e2e {
namespace {

class ScrittoreCheRicorda final : public client::ScrittoreDiEsportazione {
 public:
  // The wrapped writer must not be null: each override goes straight through it.
  explicit ScrittoreCheRicorda(std::shared_ptr<client::ScrittoreDiEsportazione> writer) : writer_(std::move(writer)) {}

  std::expected<Bytes, std::string> write_identity_artefact(const client::IntestazioneArtefatto& header,
                                                            const SecretKey32& key,
                                                            const client::FrameIdentita& frame) override {
    auto written = writer_->write_identity_artefact(header, key, frame);
    // A failed write leaves the earlier key in place, so the key kept belongs to the last artefact
    // that was really written. The lock is taken after the write, so last_key() does not wait for
    // a write in progress.
    if (written) {
      std::lock_guard l(m_);
      key_ = to_hex(key.view());
    }
    return written;
  }
  std::expected<client::ArchivioScritto, client::ClientError> write_account_archive(
      esecuzione::Custodito<store::Store>& store, const client::MediaStore& media,
      const client::ArchivioDaScrivere& archivio, std::uint64_t now_ms,
      const client::AvanzamentoDellArchivio& avanzamento) override {
    return writer_->write_account_archive(store, media, archivio, now_ms, avanzamento);
  }
  std::optional<std::string> missing() const override { return writer_->missing(); }

  // A copy taken under the lock; a dash until an identity artefact has been written, so the
  // printed field is not blank.
  std::string last_key() const {
    std::lock_guard l(m_);
    return key_.value_or("-");
  }

 private:
  std::shared_ptr<client::ScrittoreDiEsportazione> writer_;
  mutable std::mutex m_;
  std::optional<std::string> key_;
};

// Each call draws 32 fresh bytes. The callers use the result both as an Ed25519 seed and as an
// X25519 private key.
SecretKey32 random_seed() {
  SecretKey32 out;
  system_random().fill(out.mut());
  return out;
}

// One of the test service's controls, by POST; the answer's body.
Esito control(client::Client& c, const std::string& percorso, const std::string& corpo) {
  trasporto::ApiRequest r;
  r.richiesta.method = trasporto::HttpMethod::Post;
  // The path arrives with its query already in it and is appended as it stands to the address the
  // engine itself talks to.
  r.richiesta.url = test_engine(c).net->base_url() + percorso;
  r.richiesta = trasporto::with_json_body(std::move(r.richiesta), "application/json", Bytes(corpo.begin(), corpo.end()));
  auto reply = esecuzione::block_on(c.runtime(), trasporto::api_request(*test_engine(c).net, std::move(r)));
  if (!reply) return std::unexpected(client::client_error_from_api(reply.error()));
  // The text is read before the status is checked because the error for a refused request is built
  // from it too. Any status but 200 counts as a refusal.
  const std::string testo = trasporto::reply_text(*reply);
  if (reply->status != 200) return std::unexpected(client::client_error_from_api(trasporto::api_error_from_reply(reply->status, testo)));
  return testo;
}

// "account-proprio NAME": an account whose key is this device's identity, registered at the
// service with a list of this device alone; its address.
Esito own_account(client::Client& c, std::string nome) {
  const SecretKey32 seed = random_seed();
  const SecretKey32 dh = random_seed();
  const protocol::IdentityAddress address{protocol::RealmId::public_realm(), Uuid::random()};
  const Uuid device = Uuid::random();
  const protocol::IdentityPublic identity{crypto::ed25519_public_from_seed(seed), crypto::x25519_public(dh)};
  const std::uint64_t now = adesso_ms();
  // Signed with the seed whose public half is in the device's entry, so the account key and the
  // device's signing key are the same.
  const auto list = protocol::sign_device_list(address, 1, {{device, identity, "portatile", now, std::nullopt, 0, 0}},
                                               now, seed);
  // The service comes first: when it refuses, nothing has been written to the store.
  if (auto made = control(c, "/prova/account-proprio?utente=" + nome, protocol::json::to_json(list)); !made) {
    return std::unexpected(made.error());
  }
  // Locked after the blocking request has ended, so the store is not held during network work; one
  // lock covers both writes.
  auto store = test_engine(c).store.lock();
  if (auto saved = store::identity_save(*store, address, nome, seed, dh); !saved) {
    return std::unexpected(client::client_error_from_store(saved.error()));
  }
  // This must be the id in the signed list, or the device would not find itself there.
  if (auto put = store::device_id_put(*store, device); !put) {
    return std::unexpected(client::client_error_from_store(put.error()));
  }
  return protocol::address_to_text(address);
}

// "rientra-col-foglio PIN": the sheet made as the account's chain is armed (a fresh reserve, a
// recovery key and the service's voucher binding it), then the re-entry with it. The outcome,
// the account key and this device after it, and the key the deposit was sealed under.
Esito reenter_with_sheet(client::Client& c, std::string pin) {
  auto identity = client::load_own_identity(c);
  if (!identity) return std::unexpected(identity.error());
  const auto& a = identity->address;
  const SecretKey32 reserve = random_seed();
  // Built on the chain start derived from the current address and verifying key, and given the
  // signing seed as it is before the rotation.
  const auto arming = protocol::make_chain_act(a, 0, protocol::catena_partenza(a, identity->keys.verifying).head,
                                               protocol::SpecieAtto::Armamento,
                                               protocol::identity_public_keys(identity->keys), adesso_ms(), nullptr,
                                               nullptr, identity->keys.signing_seed, reserve);
  if (auto armed = control(c, "/prova/catena", protocol::json::to_json(arming)); !armed) {
    return std::unexpected(armed.error());
  }
  const SecretKey32 recovery = random_seed();
  // The query carries the public half alone; the recovery seed stays here for the sheet.
  auto voucher = control(c, "/prova/buono?custode=0&pseudonimo=recupero&sessione=" +
                                to_hex(crypto::ed25519_public_from_seed(recovery)), "");
  if (!voucher) return std::unexpected(voucher.error());
  auto buono = protocol::json::from_json<protocol::BuonoCustode>(*voucher);
  if (!buono) return std::unexpected(client::client_error_from_api(trasporto::ErroreApi::rete("buono illeggibile: " + buono.error().text())));

  client::MaterialeDelRientro sheet;
  sheet.proof_kind = 0;
  // The reserve must be the one given to the arming act, and the recovery key below the one named
  // in the voucher request; newly drawn seeds would match neither.
  sheet.riserva = client::ed25519_from_seed(reserve);
  sheet.pin = SecretString(pin.begin(), pin.end());
  sheet.buono_di_recupero = std::move(*buono);
  sheet.chiave_di_recupero = client::ed25519_from_seed(recovery);
  auto esito = esecuzione::block_on(c.runtime(), client::run_rientro_scoped(test_engine(c), sheet, false));
  if (!esito) return std::unexpected(esito.error());
  // Read after the run, since the re-entry can change both the account key and the device id.
  auto account = client::account_key_pair_for_reentry(test_engine(c));
  if (!account) return std::unexpected(account.error());
  auto device = client::this_device_id(c);
  if (!device) return std::unexpected(device.error());
  // Null when the engine's writer is of another type; the answer then shows a dash, as it does
  // when nothing has been sealed yet.
  const auto* writer = dynamic_cast<const ScrittoreCheRicorda*>(test_engine(c).dispositivi.export_writer().get());
  return fmt::format("esito={} chiave_account={} dispositivo={} chiave_del_deposito={}", esito->nome(),
                     *account ? to_hex((*account)->verifying) : "-", device->text(),
                     writer ? writer->last_key() : "-");
}

}  // namespace

std::shared_ptr<client::ScrittoreDiEsportazione> writer_keeping_artefact_key(
    std::shared_ptr<client::ScrittoreDiEsportazione> writer) {
  return std::make_shared<ScrittoreCheRicorda>(std::move(writer));
}

// emplace keeps an entry that already has the same name, so the first registration wins.
void add_sheet_commands(std::map<std::string, Azione, std::less<>>& tabella) {
  tabella.emplace("account-proprio", own_account);
  tabella.emplace("rientra-col-foglio", reenter_with_sheet);
}

}  // namespace qv::e2e
