/*
 * Checks who may put this account into a group, with two tables of cases whose rows each run on a
 * new engine and store. A row first writes what the decision depends on: the contact, the cut-off
 * mark, the general choice and any pending request or group record. It then asks one function and
 * compares the yes or no. The first table asks may_add_me_to_group, which is given addresses, an
 * optional group id and the time; the second asks accept_group_addition, which is given the
 * group's record and the verdict on the adder's leaf. Contacts are put in before the store is
 * locked, and the lock then lasts until the row ends.
 */
#include "gruppi/aggiunta_ai_gruppi.hpp"

#include <gtest/gtest.h>

#include "ricezione/prova_elaborazione.hpp"
#include "qv/protocol/gruppi/gruppo.hpp"
#include "qv/store/account/chiamate_e_richieste.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/contatti/recisi.hpp"
#include "qv/store/gruppi/gruppi.hpp"

namespace qv::client {
namespace {

using test::Elaborante;

// In milliseconds, like the test clock, and 64 bits wide: 29 days are 2,505,600,000 ms, already
// beyond a signed 32-bit integer.
constexpr std::uint64_t kMinuto = 60'000;
constexpr std::uint64_t kGiorno = 86'400'000;

// Bloccato, InvitiNo and InvitiSi are contacts with one field changed. Estraneo, Reciso and Io get
// no contact at all; Io takes its address from fratello() instead of mittente().
enum class Mittente : std::uint8_t { Estraneo, Contatto, Bloccato, Reciso, InvitiNo, InvitiSi, Io };
enum class Richiesta : std::uint8_t { Nessuna, Gruppo, GruppoAdAltri, Aula, Riammesso, RiammessoDaAltri };

// A row is one combination of stored facts. fa_ms counts only for Gruppo and Aula, the two
// requests written with an age; the other kinds ignore it.
struct CasoDiRisposta {
  const char* nome;
  Mittente mittente;
  // Left empty, nothing is written and the default applies: a contact may add, a stranger may not.
  // With 0 even a plain contact is refused, with 2 a stranger is admitted.
  std::optional<std::uint8_t> chi_puo;
  Richiesta richiesta;
  std::uint64_t fa_ms;
  bool con_gruppo;
  bool ammesso;
};

TEST(ChiPuoAggiungermi, LaSceltaLeEccezioniEIBloccati) {
  // The rows fix which fact wins. Being blocked or cut off beats choice 2, and for the blocked
  // sender a fresh request too; a contact's own inviti beats the general choice both ways; a
  // recent request beats choice 0. The ages stand on the two sides of each limit, 29 and 31 days
  // for a group, 20 and 40 minutes for an aula.
  const CasoDiRisposta casi[] = {
      {"io stesso, con nessuno", Mittente::Io, 0, Richiesta::Nessuna, 0, true, true},
      {"estraneo, senza scelta", Mittente::Estraneo, std::nullopt, Richiesta::Nessuna, 0, true, false},
      {"estraneo, chiunque", Mittente::Estraneo, 2, Richiesta::Nessuna, 0, true, true},
      {"contatto, senza scelta", Mittente::Contatto, std::nullopt, Richiesta::Nessuna, 0, true, true},
      {"contatto, nessuno", Mittente::Contatto, 0, Richiesta::Nessuna, 0, true, false},
      {"inviti no, chiunque", Mittente::InvitiNo, 2, Richiesta::Nessuna, 0, true, false},
      {"inviti si', nessuno", Mittente::InvitiSi, 0, Richiesta::Nessuna, 0, true, true},
      {"bloccato, chiunque, con la richiesta", Mittente::Bloccato, 2, Richiesta::Gruppo, 0, true, false},
      {"reciso, chiunque", Mittente::Reciso, 2, Richiesta::Nessuna, 0, true, false},
      {"richiesta di 29 giorni", Mittente::Estraneo, 0, Richiesta::Gruppo, 29 * kGiorno, true, true},
      {"richiesta di 31 giorni", Mittente::Estraneo, 0, Richiesta::Gruppo, 31 * kGiorno, true, false},
      {"richiesta fatta ad altri", Mittente::Estraneo, 0, Richiesta::GruppoAdAltri, 0, true, false},
      {"richiesta, senza gruppo", Mittente::Estraneo, 0, Richiesta::Gruppo, 0, false, false},
      {"aula di 20 minuti", Mittente::Estraneo, 0, Richiesta::Aula, 20 * kMinuto, false, true},
      {"aula di 40 minuti", Mittente::Estraneo, 0, Richiesta::Aula, 40 * kMinuto, false, false},
      {"riammesso da un membro", Mittente::Estraneo, 0, Richiesta::Riammesso, 0, true, true},
      {"riammesso da chi non e' membro", Mittente::Estraneo, 0, Richiesta::RiammessoDaAltri, 0, true, false},
      {"riammesso, senza gruppo", Mittente::Estraneo, 0, Richiesta::Riammesso, 0, false, false},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    Elaborante t;
    auto da = c.mittente == Mittente::Io ? t.fratello() : t.mittente();
    const auto testo = protocol::address_to_text(da.io.indirizzo);
    // The same instant dates the request and is passed to the decision, so its age is exactly
    // fa_ms however long the row takes to run.
    const std::uint64_t now = t.noi.orologio->ms;
    switch (c.mittente) {
      case Mittente::Contatto: t.contatto(da, "anna"); break;
      case Mittente::Bloccato: t.contatto(da, "anna", [](protocol::Contact& k) { k.blocked = true; }); break;
      case Mittente::InvitiNo: t.contatto(da, "anna", [](protocol::Contact& k) { k.inviti = false; }); break;
      case Mittente::InvitiSi: t.contatto(da, "anna", [](protocol::Contact& k) { k.inviti = true; }); break;
      default: break;
    }
    auto store = t.engine().store.lock();
    if (c.mittente == Mittente::Reciso) prova::must(store::recisione_applica(*store, da.io.indirizzo, 1, 1, std::nullopt));
    if (c.chi_puo) prova::must(store::meta_put(*store, "chi_puo_aggiungermi_ai_gruppi", ByteView(&*c.chi_puo, 1)));
    // The random identifier gives an address other than the sender's, so a request made to it must
    // not count for him.
    const std::string altri = "realm:PUBLIC/aci:" + Uuid::random().text();
    switch (c.richiesta) {
      case Richiesta::Gruppo: prova::must(store::richiesta_gruppo_put(*store, "g", testo, now - c.fa_ms)); break;
      case Richiesta::GruppoAdAltri: prova::must(store::richiesta_gruppo_put(*store, "g", altri, now)); break;
      case Richiesta::Aula:
        // Unlike a group request, this one is a meta entry under the sender's address, with the
        // time as decimal text. It names no group, which is why the aula row admitted at 20
        // minutes passes none.
        prova::must(store::meta_put(*store, "richiesta_aula:" + testo, as_bytes(std::to_string(now - c.fa_ms))));
        break;
      case Richiesta::Riammesso:
      case Richiesta::RiammessoDaAltri: {
        protocol::GroupInfo g;
        g.id = "g";
        g.da_riammettere = true;
        protocol::MemberRef m;
        m.address = da.io.indirizzo;
        // Only the aci changes and the rest of the address stays the sender's, so a match on the
        // other parts alone would wrongly admit him.
        if (c.richiesta == Richiesta::RiammessoDaAltri) m.address.aci = Uuid::random();
        g.members.push_back(m);
        prova::must(store::group_put(*store, "g", protocol::serialize_group_info(g), 1));
        break;
      }
      case Richiesta::Nessuna: break;
    }
    // Without an id the stored request or record for "g" cannot be tied to this addition, and the
    // rows that rely on one expect a refusal.
    const std::optional<std::string_view> gruppo = c.con_gruppo ? std::optional<std::string_view>("g") : std::nullopt;
    auto ammesso = gruppi::may_add_me_to_group(*store, t.noi.io.indirizzo, da.io.indirizzo, gruppo, now);
    ASSERT_TRUE(ammesso) << error_text(ammesso.error());
    EXPECT_EQ(*ammesso, c.ammesso);
  }
}

// An adder whose own leaf did not check out.
TEST(AggiuntaAccettata, OnlyEveryoneOrAReadmittingMemberWithAGoodLeaf) {
  using V = gruppi::LeafVerdict::Tipo;
  enum class Chi : std::uint8_t { Estraneo, Bloccato, Reciso };
  struct CasoDiAggiunta {
    const char* nome;
    Chi chi;
    std::optional<std::uint8_t> chi_puo;
    bool riammesso;
    // Empty stands for no verdict and reaches the function as a null pointer, which is a different
    // case from Unverified.
    std::optional<V> foglia;
    bool accettata;
  };
  // Choice 2, and the larger 9, accept without a good leaf, while 1 and no choice refuse an
  // unverified one. At choice 0 a readmission passes with Accepted or Deferred, and fails with
  // Refused or with no verdict. Blocked and cut-off adders are refused even with choice 2 and an
  // accepted leaf.
  const CasoDiAggiunta casi[] = {
      {"senza scelta", Chi::Estraneo, std::nullopt, false, V::Unverified, false},
      {"conosciuti", Chi::Estraneo, 1, false, V::Unverified, false},
      {"chiunque", Chi::Estraneo, 2, false, V::Unverified, true},
      {"oltre chiunque", Chi::Estraneo, 9, false, std::nullopt, true},
      {"reciso, chiunque", Chi::Reciso, 2, false, V::Accepted, false},
      {"reciso che riammette", Chi::Reciso, 2, true, V::Accepted, false},
      {"bloccato, chiunque", Chi::Bloccato, 2, false, V::Accepted, false},
      {"riammette con foglia buona", Chi::Estraneo, 0, true, V::Accepted, true},
      {"riammette con foglia rimandata", Chi::Estraneo, 0, true, V::Deferred, true},
      {"riammette con foglia rifiutata", Chi::Estraneo, 0, true, V::Refused, false},
      {"riammette senza verdetto", Chi::Estraneo, 0, true, std::nullopt, false},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    Elaborante t;
    auto da = t.mittente();
    if (c.chi == Chi::Bloccato) t.contatto(da, "anna", [](protocol::Contact& k) { k.blocked = true; });
    auto store = t.engine().store.lock();
    if (c.chi == Chi::Reciso) prova::must(store::recisione_applica(*store, da.io.indirizzo, 1, 1, std::nullopt));
    if (c.chi_puo) prova::must(store::meta_put(*store, "chi_puo_aggiungermi_ai_gruppi", ByteView(&*c.chi_puo, 1)));
    protocol::GroupInfo g;
    g.id = "g";
    g.name = "g";
    g.da_riammettere = c.riammesso;
    protocol::MemberRef m;
    m.address = da.io.indirizzo;
    // The adder is a member in every row, so what separates a readmission from the rest is the
    // flag and not the membership.
    g.members.push_back(m);
    // Declared outside the condition because the call below receives a pointer into it.
    std::optional<gruppi::LeafVerdict> verdetto;
    if (c.foglia) verdetto = gruppi::LeafVerdict{*c.foglia, "", false};
    auto accettata = gruppi::accept_group_addition(*store, da.io.indirizzo, &g, verdetto ? &*verdetto : nullptr);
    ASSERT_TRUE(accettata) << error_text(accettata.error());
    EXPECT_EQ(*accettata, c.accettata);
  }
}

}  // namespace
}  // namespace qv::client
