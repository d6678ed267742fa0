/*
 * Decides whether the certificate a TLS server presents is accepted. A host name on the configured
 * list is judged by the SHA-256 of its public key alone; other names and IP addresses go through
 * the usual chain check, against the given roots and then the system's. installa hooks this into
 * an SSL_CTX, and each connection must be tied to its EsitoTls with lega_esito before the
 * handshake, because the callback reads the name and the clock from it and leaves the refusal
 * there.
 */
#include "qv/trasporto/fiducia/verificatore.hpp"

#include <arpa/inet.h>

#include <algorithm>

#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include "fiducia/esito_tls.hpp"
#include "qv/crypto/hash.hpp"

namespace qv::trasporto {

namespace {

std::string openssl_text() {
  // Takes the earliest queued error and discards the rest, so that a later call does not report a
  // leftover.
  auto code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "errore del livello TLS";
  char buf[256];
  ERR_error_string_n(code, buf, sizeof buf);
  return buf;
}

bool is_ip_address(const std::string& host) {
  unsigned char buf[16];
  return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

struct LiberaX509 {
  void operator()(X509* x) const { X509_free(x); }
};
using X509Ptr = std::unique_ptr<X509, LiberaX509>;

X509Ptr parse_der(ByteView der) {
  const unsigned char* p = der.data();
  X509Ptr x(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  // d2i_X509 moves p past what it has read; bytes left over after the certificate make it
  // unreadable.
  if (x && p != der.data() + der.size()) x.reset();
  return x;
}

Bytes to_der(X509* x) {
  unsigned char* buf = nullptr;
  // With a null buffer i2d_X509 allocates one, which has to go back through OPENSSL_free. A
  // failure gives empty bytes, which parse_der then rejects.
  int len = i2d_X509(x, &buf);
  if (len <= 0) return {};
  Bytes out(buf, buf + len);
  OPENSSL_free(buf);
  return out;
}

int indice_esito() {
  // One slot for the whole process, reserved on first use, so lega_esito and the callback look in
  // the same place.
  static const int indice = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return indice;
}

}  // namespace

namespace detail {
// Stores the bare pointer: the record stays the caller's and must outlive the handshake.
void lega_esito(SSL* ssl, EsitoTls* esito) { SSL_set_ex_data(ssl, indice_esito(), esito); }
}  // namespace detail

// The roots given in the settings, apart from the system's; none outside tests.
struct Verificatore::Radici {
  X509_STORE* prova = nullptr;
  ~Radici() { X509_STORE_free(prova); }
};

namespace {

// The system's bundle, read once for the process on the first certificate that is not pinned:
// the service's own names never need it, and reading it was most of what opening a client cost.
X509_STORE* system_roots() {
  // The static is initialised once even with concurrent handshakes, and the store is kept until
  // the process ends. If the default paths give nothing, the store stays empty and chains end as
  // issuer unknown.
  static X509_STORE* const roots = [] {
    X509_STORE* store = X509_STORE_new();
    if (store) (void)X509_STORE_set_default_paths(store);
    return store;
  }();
  return roots;
}

// A chain that reached none of the roots of a store; any other failure is the chain's own.
bool issuer_unknown(int code) {
  // These codes let check_server_certificate go on to the system's roots. An expired certificate
  // or a wrong host name is not among them, so it is final at the first store.
  return code == X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY || code == X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT ||
         code == X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE || code == X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN ||
         code == X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT;
}

// The web-PKI check of the chain against one store: 0 when it holds, else the library's code.
int verify_chain(X509_STORE* roots, X509* leaf, STACK_OF(X509) * catena, const std::string& nome,
                 std::uint64_t adesso_s) {
  X509_STORE_CTX* ctx = X509_STORE_CTX_new();
  // Stays in place when the context or the store is missing or the setup fails, so such a case
  // counts as a refusal.
  int code = X509_V_ERR_UNSPECIFIED;
  if (ctx && roots && X509_STORE_CTX_init(ctx, roots, leaf, catena) == 1) {
    auto* param = X509_STORE_CTX_get0_param(ctx);
    // Validity dates are judged by the caller's clock, not by the machine's.
    X509_VERIFY_PARAM_set_time(param, static_cast<time_t>(adesso_s));
    X509_VERIFY_PARAM_set_purpose(param, X509_PURPOSE_SSL_SERVER);
    // An address is matched against the certificate's IP entries and a name against its DNS names;
    // the library has a separate setting for each.
    if (is_ip_address(nome)) {
      X509_VERIFY_PARAM_set1_ip_asc(param, nome.c_str());
    } else {
      X509_VERIFY_PARAM_set1_host(param, nome.c_str(), nome.size());
    }
    code = X509_verify_cert(ctx) == 1 ? X509_V_OK : X509_STORE_CTX_get_error(ctx);
  }
  X509_STORE_CTX_free(ctx);
  return code;
}

}  // namespace

Verificatore::Verificatore(Fiducia fiducia, std::unique_ptr<Radici> radici)
    : fiducia_(std::move(fiducia)), normale_(std::move(radici)) {}
Verificatore::~Verificatore() = default;

std::expected<std::shared_ptr<const Verificatore>, std::string> Verificatore::build(Fiducia fiducia) {
  // Each handshake looks names and keys up by binary search, whoever built the settings.
  std::ranges::sort(fiducia.nomi);
  // Names are sorted here but not normalized, so they must arrive in the form normalize_host_name
  // gives, or lookups will miss them.
  fiducia.nomi.erase(std::unique(fiducia.nomi.begin(), fiducia.nomi.end()), fiducia.nomi.end());
  std::ranges::sort(fiducia.impronte);
  fiducia.impronte.erase(std::unique(fiducia.impronte.begin(), fiducia.impronte.end()), fiducia.impronte.end());
  auto radici = std::make_unique<Radici>();
  if (!fiducia.radici_di_prova.empty()) {
    radici->prova = X509_STORE_new();
    if (!radici->prova) return std::unexpected(openssl_text());
  }
  for (const auto& der : fiducia.radici_di_prova) {
    auto x = parse_der(der);
    // One unreadable root fails the whole build. The store takes its own reference, so x can be
    // released at the end of the turn.
    if (!x || X509_STORE_add_cert(radici->prova, x.get()) != 1) return std::unexpected(openssl_text());
  }
  return std::shared_ptr<const Verificatore>(new Verificatore(std::move(fiducia), std::move(radici)));
}

std::expected<void, Guasto> Verificatore::check_server_certificate(ByteView certificato,
                                                                   std::span<const Bytes> intermedi,
                                                                   std::string_view server_name,
                                                                   std::uint64_t adesso_s) const {
  std::string nome(server_name);
  auto leaf = parse_der(certificato);
  // An IP address takes the chain check even if it appears in the list.
  const bool pinned = !is_ip_address(nome) && is_trusted_name(fiducia_, nome);
  if (!leaf) return std::unexpected(Guasto::certificato_non_valido("certificato non leggibile: " + openssl_text()));

  if (pinned) {
    unsigned char* spki = nullptr;
    // Hashes the encoded public key rather than the certificate, so a renewed certificate with the
    // same key still matches. For these names neither dates nor issuer are examined.
    int len = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(leaf.get()), &spki);
    if (len <= 0) return std::unexpected(Guasto::certificato_non_valido("chiave non leggibile: " + openssl_text()));
    auto digest = crypto::sha256(ByteView(spki, static_cast<std::size_t>(len)));
    OPENSSL_free(spki);
    Key32 impronta;
    std::copy(digest.begin(), digest.end(), impronta.begin());
    // A miss ends here: a listed name does not fall back to the chain check, even if a public
    // authority signed its certificate.
    if (!std::binary_search(fiducia_.impronte.begin(), fiducia_.impronte.end(), impronta))
      return std::unexpected(Guasto::non_delegata());
    return {};
  }

  STACK_OF(X509)* catena = sk_X509_new_null();
  // catena only borrows the pointers and tenuti owns them, so tenuti must live until the checks
  // are over. Intermediates that do not parse are skipped.
  std::vector<X509Ptr> tenuti;
  for (const auto& der : intermedi) {
    if (auto x = parse_der(der)) {
      sk_X509_push(catena, x.get());
      tenuti.push_back(std::move(x));
    }
  }
  // The given roots first, so that the system's bundle is read only for a chain they do not end.
  int code = normale_->prova ? verify_chain(normale_->prova, leaf.get(), catena, nome, adesso_s)
                             : X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY;
  // Without given roots the code starts as issuer unknown, so this line runs the only check.
  if (issuer_unknown(code)) code = verify_chain(system_roots(), leaf.get(), catena, nome, adesso_s);
  sk_X509_free(catena);
  // The checks can leave errors in the thread's queue, and the TLS calls that follow on this
  // thread would take them for their own.
  ERR_clear_error();
  if (code == X509_V_OK) return {};
  return std::unexpected(Guasto::certificato_non_valido(X509_verify_cert_error_string(code)));
}

void Verificatore::installa(ssl_ctx_st* ctx) const {
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set1_sigalgs_list(ctx, std::string(kSchemiDiFirma).c_str());
  // Replaces the library's own verification, so the answer of check_server_certificate is the only
  // one. The context keeps a bare pointer to this object, which must therefore outlive its
  // handshakes.
  SSL_CTX_set_cert_verify_callback(
      ctx,
      [](X509_STORE_CTX* sctx, void* arg) -> int {
        const auto* self = static_cast<const Verificatore*>(arg);
        auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(sctx, SSL_get_ex_data_X509_STORE_CTX_idx()));
        auto* esito = ssl ? static_cast<detail::EsitoTls*>(SSL_get_ex_data(ssl, indice_esito())) : nullptr;
        auto* leaf = X509_STORE_CTX_get0_cert(sctx);
        // A connection without its record is refused, since there is no name to check against.
        if (!esito || !leaf) {
          X509_STORE_CTX_set_error(sctx, X509_V_ERR_APPLICATION_VERIFICATION);
          return 0;
        }
        std::vector<Bytes> intermedi;
        if (auto* catena = X509_STORE_CTX_get0_untrusted(sctx)) {
          for (int i = 0; i < sk_X509_num(catena); ++i) {
            auto* x = sk_X509_value(catena, i);
            // The list the server sent includes the leaf itself, which is not an intermediate.
            if (x != leaf) intermedi.push_back(to_der(x));
          }
        }
        auto adesso_s = esito->orologio->unix_ms() / 1000;
        auto esame = self->check_server_certificate(to_der(leaf), intermedi, esito->server_name, adesso_s);
        if (esame) return 1;
        // The handshake reports only a generic verification error; the detailed reason travels
        // through the record.
        esito->rifiuto = std::move(esame).error();
        X509_STORE_CTX_set_error(sctx, X509_V_ERR_APPLICATION_VERIFICATION);
        return 0;
      },
      const_cast<Verificatore*>(this));
}

std::string Verificatore::debug_form() const {
  return fmt::format("Verificatore {{ fiducia: {}, normale: WebPkiServerVerifier {{ .. }}, algoritmi: [{}] }}",
                     trasporto::debug_form(fiducia_), kSchemiDiFirma);
}

}  // namespace qv::trasporto
