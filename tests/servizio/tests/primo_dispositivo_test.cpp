// The primary device links a new device the way the new device's side expects to find it.
#include "servizio_di_prova.hpp"

#include "qv/crypto/cursor.hpp"
#include "qv/protocol/nomi_e_link/messa_in_servizio.hpp"
#include "qv/servizio/primo_dispositivo.hpp"

namespace qv::servizio {
namespace {

// Plays the new device's side of linking: it makes its own keys, packs the public ones into the
// link code, and signs the request that collects its envelope. The member initializers run before
// the constructor body, so the keys exist when the code is filled.
struct NuovoDispositivo {
  prova::DispositivoDiProva identita = prova::nuovo_dispositivo();
  // Kept for the whole test, because the envelope can be opened only with this secret; its public
  // half travels in the code.
  SecretKey32 segreto = prova::seme_casuale();
  protocol::DeviceLinkCode codice{};

  NuovoDispositivo() {
    const Key32 pubblica = crypto::x25519_public(segreto);
    // The layout is fixed by offset: the verifying key at 0, the identity's dh key at 32, and the
    // public half of segreto at 64.
    std::copy(identita.identita.verifying.begin(), identita.identita.verifying.end(), codice.begin());
    std::copy(identita.identita.dh.begin(), identita.identita.dh.end(), codice.begin() + 32);
    std::copy(pubblica.begin(), pubblica.end(), codice.begin() + 64);
  }

  std::string ritiro() const {
    // The mailbox is named by the device's verifying key and the proof is made with the matching
    // signing key, so the request shows that the sender owns the mailbox it asks for.
    const std::string casella = to_hex(identita.identita.verifying);
    ByteWriter testo;
    testo.text("qv-collegamento-ritiro-v1").framed_text(casella);
    return fmt::format(R"({{"casella":"{}","proof":"{}"}})", casella,
                       to_hex(crypto::ed25519_sign(identita.firma, testo.view())));
  }
};

struct Ritirata {
  std::optional<std::string> busta;
};

}  // namespace
}  // namespace qv::servizio

// A specialization cannot be declared inside the test's own namespace, which is why that namespace
// closes above and reopens below. It must also come before the first leggi_record of Ritirata.
template <>
struct qv::protocol::json::Record<qv::servizio::Ritirata> {
  static constexpr std::string_view expecting = "struct RitiraCollegamentoResponse";
  static constexpr auto fields = Fields{field("busta", &qv::servizio::Ritirata::busta, defaulted)};
};

namespace qv::servizio {
namespace {

TEST_F(ServizioTest, ALinkedDeviceFindsItsEnvelopeAndItselfInTheDeviceList) {
  PrimoDispositivo primo(servizio.stato(), "carla");
  ASSERT_TRUE(primo.pubblica_prechiavi(3));
  NuovoDispositivo nuovo;
  // Asking before the link finds nothing, and must not stop the later request from finding the
  // envelope.
  EXPECT_FALSE(leggi_record<Ritirata>(cliente.chiedi("POST", "/v1/collegamento/ritira", nuovo.ritiro())).busta);

  // The code is passed as text, the form in which a person would carry it from one device to the
  // other.
  const auto id = primo.collega(protocol::device_link_code_text(nuovo.codice));
  ASSERT_TRUE(id) << id.error();
  const auto ritirata = leggi_record<Ritirata>(cliente.chiedi("POST", "/v1/collegamento/ritira", nuovo.ritiro()));
  ASSERT_TRUE(ritirata.busta);
  const auto busta = protocol::open_provisioning_envelope(nuovo.segreto, nuovo.codice, *ritirata.busta);
  ASSERT_TRUE(busta) << busta.error().text();
  EXPECT_EQ(busta->address, primo.indirizzo());
  EXPECT_EQ(busta->username, "carla");
  // The id inside the envelope must be the one collega returned, so that both sides know the new
  // device by the same name.
  EXPECT_EQ(busta->device, *id);
  EXPECT_EQ(std::string_view(busta->chiave_account), to_hex(primo.chiave_account()));
  // A new account's privacy: its contacts may add it to groups and call it.
  EXPECT_EQ(busta->chi_puo_aggiungermi_ai_gruppi, 1);
  EXPECT_EQ(busta->chi_puo_chiamarmi, 1);

  const auto elenco = leggi_record<protocol::SignedDeviceList>(
      cliente.chiedi("GET", "/v1/devices", "", {{"x-qv-utente", "carla"}}));
  EXPECT_TRUE(protocol::verify_device_list(elenco, primo.chiave_account()));
  // The signature alone would also hold for a list without the new device, so its presence as an
  // active entry is checked separately.
  EXPECT_TRUE(protocol::device_list_entry_active(elenco, nuovo.identita.identita));
  EXPECT_FALSE(leggi_record<Ritirata>(cliente.chiedi("POST", "/v1/collegamento/ritira", nuovo.ritiro())).busta)
      << "the envelope is handed over once";

  const auto chiavi = leggi_record<protocol::KeyBundleResponse>(
      cliente.chiedi("GET", "/v1/keys/-", "", {{"x-qv-utente", "carla"}}));
  // The account now has two devices, but only primo called pubblica_prechiavi, so the linked one
  // has no bundle to offer yet.
  ASSERT_EQ(chiavi.bundles.size(), 1u) << "only the primary device has published prekeys";
  EXPECT_TRUE(protocol::verify_prekey_bundle(chiavi.bundles[0]));
}

}  // namespace
}  // namespace qv::servizio
