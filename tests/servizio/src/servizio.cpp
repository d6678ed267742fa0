/*
 * Assembles a running HTTPS service from its options: an optional TURN server, the state, a TLS
 * identity, a signed name list and a listener served by a pool of threads. Impl builds these in
 * member order, because the state takes the TURN server's port and secret, the identity is read
 * through the state, and the TLS context uses the identity's certificate. The accessors give a
 * client what it needs to trust the service. Destruction stops the I/O context and joins the
 * threads before the members they use are destroyed.
 */
#include "qv/servizio/servizio.hpp"

#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/executor_work_guard.hpp>

#include "qv/crypto/curve25519.hpp"
#include "qv/crypto/random.hpp"
#include "qv/protocol/fiducia/identita.hpp"
#include "qv/protocol/json.hpp"
#include "qv/test/test_ca.hpp"
#include "trasporto.hpp"

namespace qv::servizio {
namespace {

constexpr std::uint64_t kTrentaGiorni = 30 * 86400;

asio::ssl::context contesto_tls(const test::IssuedCert& foglia) {
  asio::ssl::context tls(asio::ssl::context::tls_server);
  tls.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                  asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1);
  tls.use_certificate_chain(asio::buffer(foglia.chain_pem));
  tls.use_private_key(asio::buffer(foglia.key_pem), asio::ssl::context::pem);
  return tls;
}

protocol::ElencoDeiNomi elenco(const OpzioniServizio& o, const Key32& impronta, std::uint64_t ora_s) {
  protocol::ElencoDeiNomi out;
  // Above the list built into the client, so that the client takes this one.
  out.versione = protocol::builtin_name_list().versione + 1;
  // Times are in seconds. With ora_s = 1000000 the list is issued at 996400, an hour back so that
  // a client clock slightly behind accepts it, and ends at 3592000.
  out.emesso = ora_s - 3600;
  out.scade = ora_s + kTrentaGiorni;
  out.nomi_di_servizio = o.nomi_di_servizio;
  out.deleghe.push_back({protocol::TipoDelega::spki_sha256(), Bytes(impronta.begin(), impronta.end()), o.macchina,
                         ora_s - 3600, ora_s + kTrentaGiorni});
  return out;
}

// The service's TLS identity and the key of its name list: kept in the service's file, so that a
// client that trusted the service before a restart trusts it after; made afresh otherwise, or when
// the kept one names other hosts.
struct Identita {
  std::string ca_pem;
  test::IssuedCert foglia;
  std::vector<std::string> nomi;
  SecretKey32 radice;
};

}  // namespace
}  // namespace qv::servizio

// The namespaces close above because this specialisation belongs to qv::protocol::json, and it
// must be declared before identita first converts an Identita to or from JSON.
template <>
struct qv::protocol::json::Record<qv::test::IssuedCert> {
  using R = qv::test::IssuedCert;
  static constexpr std::string_view expecting = "struct IssuedCert";
  static constexpr auto fields = Fields{
      field("cert_pem", &R::cert_pem),
      field("chain_pem", &R::chain_pem),
      field("key_pem", &R::key_pem),
      field("spki_sha256", &R::spki_sha256),
  };
};

template <>
struct qv::protocol::json::Record<qv::servizio::Identita> {
  using R = qv::servizio::Identita;
  static constexpr std::string_view expecting = "struct Identita";
  static constexpr auto fields = Fields{
      field("ca_pem", &R::ca_pem),
      field("certificato", &R::foglia),
      field("nomi", &R::nomi),
      field("radice", &R::radice, with<SecretHex32>),
  };
};

namespace qv::servizio {
namespace {

constexpr std::string_view kIdentita = "identita";

Identita identita(Stato& stato, const OpzioniServizio& o) {
  if (const auto tenuta = stato.tenuto(std::string(kIdentita))) {
    auto letta = protocol::json::from_json<Identita>(*tenuta);
    // An unreadable kept identity stops the start: replacing it would silently break the trust of
    // clients that hold the old keys.
    if (!letta) throw std::runtime_error("archivio del servizio illeggibile: identita: " + letta.error().text());
    // The comparison is of whole vectors, so the same names in another order also lead to a new
    // identity.
    if (letta->nomi == o.nomi_di_servizio) return std::move(*letta);
  }
  test::TestCa ca;
  Identita out{ca.cert_pem(), ca.issue(test::LeafRequest(o.nomi_di_servizio, {"127.0.0.1"})), o.nomi_di_servizio, {}};
  system_random().fill(out.radice.mut());
  stato.tieni(std::string(kIdentita), protocol::json::to_json(out));
  return out;
}

Impostazioni with_turn(Impostazioni impostazioni, const ServerTurn* turn) {
  if (turn != nullptr) impostazioni.turn = RelayDelServizio{turn->porta(), turn->segreto()};
  return impostazioni;
}

}  // namespace

struct Servizio::Impl {
  explicit Impl(OpzioniServizio o)
      : opzioni(std::move(o)),
        turn(opzioni.turn ? std::make_unique<ServerTurn>() : nullptr),
        stato(with_turn(opzioni.stato, turn.get())),
        io(identita(stato, opzioni)),
        tls(contesto_tls(io.foglia)),
        lavoro(asio::make_work_guard(contesto)) {
    std::copy(io.foglia.spki_sha256.begin(), io.foglia.spki_sha256.end(), impronta.begin());
    // The list is rebuilt at each start, with a new validity period, but signed with the kept
    // root, so chiave_dell_elenco() stays the same for as long as the identity does.
    stato.imposta_elenco(elenco(opzioni, impronta, stato.ora_ms() / 1000), {io.radice});
    porta = ascolta(contesto, tls, stato, Vista::Principale, opzioni.porta);
    for (unsigned i = 0; i < std::max(1u, opzioni.fili); ++i) fili.emplace_back([this] { contesto.run(); });
  }

  ~Impl() {
    lavoro.reset();
    // Dropping the work guard alone would leave run() going while connections are open; stop()
    // makes the threads return, so the joins can finish.
    contesto.stop();
    for (auto& f : fili) f.join();
  }

  OpzioniServizio opzioni;
  // Stopped after the service that names it.
  std::unique_ptr<ServerTurn> turn;
  Stato stato;
  Identita io;
  asio::ssl::context tls;
  // Declared after the state and the TLS context, hence destroyed before them: coroutines still
  // suspended in it hold references to both.
  asio::io_context contesto;
  asio::executor_work_guard<asio::io_context::executor_type> lavoro;
  Key32 impronta{};
  std::uint16_t porta = 0;
  std::uint16_t porta_divisa = 0;
  std::vector<std::thread> fili;
};

Servizio::Servizio(OpzioniServizio opzioni) : impl_(std::make_unique<Impl>(std::move(opzioni))) {}
Servizio::~Servizio() = default;

Stato& Servizio::stato() { return impl_->stato; }
std::uint16_t Servizio::porta() const { return impl_->porta; }
std::string Servizio::indirizzo() const { return "https://127.0.0.1:" + std::to_string(impl_->porta); }

std::string Servizio::indirizzo_della_vista_divisa() {
  // Zero means not opened yet: the first call starts a second listener on the same state, and
  // later calls return its port.
  if (impl_->porta_divisa == 0) {
    impl_->porta_divisa = ascolta(impl_->contesto, impl_->tls, impl_->stato, Vista::Divisa, 0);
  }
  return "https://127.0.0.1:" + std::to_string(impl_->porta_divisa);
}

const std::string& Servizio::ca_pem() const { return impl_->io.ca_pem; }
Key32 Servizio::chiave_dell_elenco() const { return crypto::ed25519_public_from_seed(impl_->io.radice); }
Key32 Servizio::impronta_tls() const { return impl_->impronta; }

const std::string& Servizio::destinatario_guasti() { return stato().guasti().destinatario(); }

const ServerTurn* Servizio::turn() const { return impl_->turn.get(); }

}  // namespace qv::servizio
