/*
 * Turns the service's state into text records keyed by kind and key, and rebuilds the state from
 * them. fotografa and ripristina mirror each other: a kind written by one must have a branch in
 * the other, since an unknown kind stops the reading. The saved structs hold the lasting part of
 * types that also carry live state or are keyed from outside, and the Record specializations give
 * their fields names in JSON. Dati::salva hands the last written snapshot and a new one to the
 * archive, then keeps the new one for the next round.
 */
#include "istantanea.hpp"

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "dati.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/fiducia/catena.hpp"
#include "qv/protocol/fiducia/kt.hpp"
#include "qv/protocol/fiducia/device_list.hpp"
#include "qv/protocol/uno_a_uno/prekeys.hpp"
#include "qv/protocol/servizio/richieste_api.hpp"

namespace qv::servizio {
namespace {

// One held delivery: the message id and the text of its frame, which the live mailbox keeps as a
// pair.
struct ConsegnaSalvata {
  std::string id;
  std::string frame;
};

// A device with its map key brought inside as id. The open session is not part of it, so a
// restored device has none until it connects again.
struct DispositivoSalvato {
  Uuid id;
  std::optional<protocol::SignedPreKey> firmata;
  std::optional<protocol::KemPreKey> kem_riserva;
  std::vector<protocol::OneTimePreKey> una_volta;
  std::vector<protocol::KemPreKey> kem_una_volta;
  std::vector<ConsegnaSalvata> casella;
};

// An account with its devices as a list instead of a map. salvato and servito fill this struct and
// its live counterpart by position, so a member added or moved here must be matched in both.
struct AccountSalvato {
  protocol::IdentityAddress indirizzo;
  Key32 chiave{};
  std::optional<std::string> nome_utente;
  protocol::SignedDeviceList elenco;
  std::vector<DispositivoSalvato> dispositivi;
  std::optional<Accesso> accesso;
  std::uint64_t byte_usati = 0;
  std::vector<std::string> pacchetti;
  std::vector<protocol::AttoCatena> atti;
};

// Two maps of the state, envelopes and phases, share the same keys and are saved as one record.
// Either half may be absent.
struct CollegamentoSalvato {
  std::optional<std::string> busta;
  std::optional<protocol::StatoCollegamento> fase;
};

// The keys the service signs and evaluates with, its message counter and the heads its auditors
// signed last.
struct GeneraleSalvato {
  std::uint64_t prossimo_messaggio = 1;
  std::vector<SecretKey32> auditori;
  SecretKey32 chiave_dei_buoni;
  // A list here, while the state's own container has its size already set; ripristina compares the
  // two sizes before moving the elements over.
  std::vector<CustodeServito> custodi;
  std::vector<protocol::SignedTreeHead> teste;
  std::map<std::string, std::string> invii;
  std::vector<protocol::Segnalazione> segnalazioni;
};

}  // namespace
}  // namespace qv::servizio

namespace qv::protocol::json {

using namespace qv::servizio;

// The quoted names are what stands in the file, so renaming one changes the stored form even when
// the member stays the same. Each specialization must be declared before to_json or from_json is
// first used with its type.
template <>
struct Record<ConsegnaSalvata> {
  static constexpr std::string_view expecting = "struct ConsegnaSalvata";
  static constexpr auto fields = std::tuple{field("id", &ConsegnaSalvata::id), field("frame", &ConsegnaSalvata::frame)};
};

// The key lists and the mailbox are plain vectors, so their order in the file is the order they
// had in memory.
template <>
struct Record<DispositivoSalvato> {
  using R = DispositivoSalvato;
  static constexpr std::string_view expecting = "struct DispositivoSalvato";
  static constexpr auto fields = std::tuple{
      field("id", &R::id),
      field("firmata", &R::firmata),
      field("kem_riserva", &R::kem_riserva),
      field("una_volta", &R::una_volta),
      field("kem_una_volta", &R::kem_una_volta),
      field("casella", &R::casella),
  };
};

// An account holds an optional Accesso, so this type needs a description of its own for the
// account's record to be written.
template <>
struct Record<Accesso> {
  static constexpr std::string_view expecting = "struct Accesso";
  static constexpr auto fields = std::tuple{
      field("digest", &Accesso::digest), field("chiave", &Accesso::chiave), field("epoca", &Accesso::epoca)};
};

template <>
struct Record<AccountSalvato> {
  using R = AccountSalvato;
  static constexpr std::string_view expecting = "struct AccountSalvato";
  static constexpr auto fields = std::tuple{
      field("indirizzo", &R::indirizzo),
      field("chiave", &R::chiave),
      field("nome_utente", &R::nome_utente),
      field("elenco", &R::elenco),
      field("dispositivi", &R::dispositivi),
      field("accesso", &R::accesso),
      field("byte_usati", &R::byte_usati),
      field("pacchetti", &R::pacchetti),
      field("atti", &R::atti),
  };
};

template <>
struct Record<BlobServito> {
  using R = BlobServito;
  static constexpr std::string_view expecting = "struct BlobServito";
  // The content is raw bytes and can't stand in JSON text as it is, so this field alone names a
  // codec and is kept as hex.
  static constexpr auto fields = std::tuple{
      field("proprietario", &R::proprietario),
      field("dati", &R::dati, with<HexBytes>),
      field("gettone", &R::gettone),
      field("dichiarato", &R::dichiarato),
      field("scade_alle_ms", &R::scade_alle_ms),
  };
};

template <>
struct Record<InvitoServito> {
  using R = InvitoServito;
  static constexpr std::string_view expecting = "struct InvitoServito";
  // The use count is saved with the limit and expiry, so a restart does not give an invitation its
  // uses back.
  static constexpr auto fields = std::tuple{
      field("proprietario", &R::proprietario),
      field("specie", &R::specie),
      field("usi", &R::usi),
      field("usi_massimi", &R::usi_massimi),
      field("scade_ms", &R::scade_ms),
  };
};

template <>
struct Record<DettatoServito> {
  using R = DettatoServito;
  static constexpr std::string_view expecting = "struct DettatoServito";
  // The expiry is the instant worked out at deposit, so the window goes on running while the
  // service is down.
  static constexpr auto fields = std::tuple{
      field("proprietario", &R::proprietario), field("busta", &R::busta), field("scade_ms", &R::scade_ms)};
};

template <>
struct Record<RichiestaServita> {
  using R = RichiestaServita;
  static constexpr std::string_view expecting = "struct RichiestaServita";
  static constexpr auto fields = std::tuple{
      field("digest", &R::digest), field("buste", &R::buste), field("ha_scritto", &R::ha_scritto)};
};

template <>
struct Record<PortaServita> {
  using R = PortaServita;
  static constexpr std::string_view expecting = "struct PortaServita";
  static constexpr auto fields = std::tuple{
      field("proprietario", &R::proprietario),
      field("specie", &R::specie),
      field("usi_massimi", &R::usi_massimi),
      field("scade_ms", &R::scade_ms),
      field("usi", &R::usi),
      field("ritirata", &R::ritirata),
      field("richieste", &R::richieste),
  };
};

template <>
struct Record<PrimoContattoServito> {
  using R = PrimoContattoServito;
  static constexpr std::string_view expecting = "struct PrimoContattoServito";
  static constexpr auto fields = std::tuple{
      field("permessi", &R::permessi),
      field("versione_revoche", &R::versione_revoche),
      field("solo_con_permesso", &R::solo_con_permesso),
  };
};

// Answers are saved whole, with status, body and type, because Ricordata below holds one and must
// be able to give it back after a restart.
template <>
struct Record<Risposta> {
  static constexpr std::string_view expecting = "struct Risposta";
  static constexpr auto fields = std::tuple{
      field("stato", &Risposta::stato), field("corpo", &Risposta::corpo), field("tipo", &Risposta::tipo)};
};

template <>
struct Record<Ricordata> {
  static constexpr std::string_view expecting = "struct Ricordata";
  static constexpr auto fields = std::tuple{
      field("impronta", &Ricordata::impronta), field("risposta", &Ricordata::risposta)};
};

template <>
struct Record<CollegamentoSalvato> {
  static constexpr std::string_view expecting = "struct CollegamentoSalvato";
  static constexpr auto fields = std::tuple{
      field("busta", &CollegamentoSalvato::busta), field("fase", &CollegamentoSalvato::fase)};
};

template <>
struct Record<IscrizioneServita> {
  static constexpr std::string_view expecting = "struct IscrizioneServita";
  static constexpr auto fields = std::tuple{
      field("sessione", &IscrizioneServita::sessione), field("rimasti", &IscrizioneServita::rimasti)};
};

template <>
struct Record<CustodeServito> {
  static constexpr std::string_view expecting = "struct CustodeServito";
  // The secret key names its codec explicitly; the enrolments beside it use the default for their
  // type.
  static constexpr auto fields = std::tuple{
      field("chiave", &CustodeServito::chiave, with<SecretHex32>), field("iscrizioni", &CustodeServito::iscrizioni)};
};

template <>
struct Record<GeneraleSalvato> {
  using R = GeneraleSalvato;
  static constexpr std::string_view expecting = "struct GeneraleSalvato";
  // Secret keys go through SecretHex32, and ListWith applies it to each element of the auditors'
  // list. This record therefore holds key material, and its text should stay out of messages and
  // logs.
  static constexpr auto fields = std::tuple{
      field("prossimo_messaggio", &R::prossimo_messaggio),
      field("auditori", &R::auditori, with<ListWith<SecretHex32>>),
      field("chiave_dei_buoni", &R::chiave_dei_buoni, with<SecretHex32>),
      field("custodi", &R::custodi),
      field("teste", &R::teste),
      field("invii", &R::invii),
      field("segnalazioni", &R::segnalazioni),
  };
};

}  // namespace qv::protocol::json

namespace qv::servizio {
namespace {

namespace json = protocol::json;

// Kinds of record. The log's entries are keyed by their index, padded so that the keys sort as the
// entries stand.
constexpr std::string_view kGenerale = "generale";
// The kind is the first half of a record's key in the file. Changing one of these strings makes
// ripristina refuse the files that hold the earlier one.
constexpr std::string_view kAccount = "account";
constexpr std::string_view kVoce = "voce";
constexpr std::string_view kBlob = "blob";
constexpr std::string_view kCollegamento = "collegamento";
constexpr std::string_view kAccessoDispositivo = "accesso_dispositivo";
constexpr std::string_view kInvito = "invito";
constexpr std::string_view kDettato = "dettato";
constexpr std::string_view kPorta = "porta";
constexpr std::string_view kPrimoContatto = "primo_contatto";
constexpr std::string_view kPolicy = "policy";
constexpr std::string_view kIdempotenza = "idempotenza";
constexpr std::string_view kTenuto = "tenuto";

// Index 7 gives 000000000007 and index 10 gives 000000000010. Without the padding, 10 would sort
// before 2 and the reading would take it for a gap.
std::string chiave_della_voce(std::size_t indice) { return fmt::format("{:012}", indice); }

// emplace keeps the record already there, so a kind and key given twice would silently lose the
// second value; callers have to pass distinct keys.
template <class T>
void metti(Istantanea& out, std::string_view specie, std::string chiave, const T& valore) {
  out.emplace(std::pair{std::string(specie), std::move(chiave)}, json::to_json(valore));
}

// Serves the maps whose key is already a string and can be the record's key unchanged.
template <class T>
void metti_tutti(Istantanea& out, std::string_view specie, const std::map<std::string, T>& valori) {
  for (const auto& [chiave, valore] : valori) metti(out, specie, chiave, valore);
}

AccountSalvato salvato(const AccountServito& a) {
  // The empty braces hold the place of the devices, which the loop below adds one at a time.
  AccountSalvato out{a.indirizzo, a.chiave, a.nome_utente, a.elenco, {}, a.accesso, a.byte_usati, a.pacchetti, a.atti};
  for (const auto& [id, d] : a.dispositivi) {
    DispositivoSalvato s{id, d.firmata, d.kem_riserva, {d.una_volta.begin(), d.una_volta.end()},
                         {d.kem_una_volta.begin(), d.kem_una_volta.end()}, {}};
    // The mailbox is copied front to back, so the frames come back in the order they were held.
    for (const auto& [messaggio, frame] : d.casella) s.casella.push_back({messaggio, frame});
    out.dispositivi.push_back(std::move(s));
  }
  return out;
}

// The inverse of salvato. It takes its argument by value so that the lists and frames can be moved
// out instead of copied.
AccountServito servito(AccountSalvato s) {
  AccountServito out{s.indirizzo, s.chiave, s.nome_utente, std::move(s.elenco), {}, s.accesso, s.byte_usati,
                     std::move(s.pacchetti), std::move(s.atti)};
  for (auto& d : s.dispositivi) {
    // Indexing creates the device with its other members at their defaults; only the saved members
    // are then set.
    DispositivoServito& t = out.dispositivi[d.id];
    t.firmata = d.firmata;
    t.kem_riserva = d.kem_riserva;
    // The one-time keys go back in their saved order, so the next one to be handed out is the same
    // as before the restart.
    t.una_volta.assign(d.una_volta.begin(), d.una_volta.end());
    t.kem_una_volta.assign(d.kem_una_volta.begin(), d.kem_una_volta.end());
    for (auto& c : d.casella) t.casella.emplace_back(std::move(c.id), std::move(c.frame));
  }
  return out;
}

// The record read into `out`, or the error that names it.
template <class T>
std::expected<void, std::string> leggi(const std::pair<std::string, std::string>& chiave, const std::string& valore,
                                       T& out) {
  // On failure `out` keeps what it had. The error names the kind and key but leaves out the value,
  // which may hold secret keys.
  auto letto = json::from_json<T>(valore);
  if (!letto) {
    return std::unexpected(fmt::format("record {} {} illeggibile: {}", chiave.first, chiave.second,
                                       letto.error().text()));
  }
  out = std::move(*letto);
  return {};
}

}  // namespace

// Takes the whole state each time, changed or not. Anything left out here is lost at a restart,
// and anything added needs its branch in ripristina.
Istantanea fotografa(const Dati& d) {
  Istantanea out;
  // There is a single general record, so its key is empty. The values are positional and follow
  // the members of GeneraleSalvato.
  GeneraleSalvato generale{d.prossimo_messaggio, d.imp.auditori, d.chiave_dei_buoni,
                           {d.custodi.begin(), d.custodi.end()}, d.kt.osservate(), d.invii, d.segnalazioni};
  metti(out, kGenerale, "", generale);
  const auto& voci = d.kt.voci();
  // An entry's index becomes its key, which lets ripristina notice a missing entry.
  for (std::size_t i = 0; i < voci.size(); ++i) metti(out, kVoce, chiave_della_voce(i), voci[i]);
  // The JSON text of the address only keeps these keys distinct: reading takes the address from
  // inside the record.
  for (const auto& [indirizzo, a] : d.account) metti(out, kAccount, json::to_json(indirizzo), salvato(a));
  metti_tutti(out, kBlob, d.blob);
  metti_tutti(out, kInvito, d.inviti);
  metti_tutti(out, kDettato, d.dettati);
  metti_tutti(out, kPorta, d.porte);
  metti_tutti(out, kIdempotenza, d.idempotenza);
  // Policies and the held values below are already text and are stored as they are. ripristina
  // must copy them back without parsing.
  for (const auto& [realm, testo] : d.policy) out.emplace(std::pair{std::string(kPolicy), realm}, testo);
  for (const auto& [nome, valore] : d.tenuti) out.emplace(std::pair{std::string(kTenuto), nome}, valore);
  // Here the address stands only in the key, so ripristina has to parse the key to get it back.
  for (const auto& [account, p] : d.primo_contatto) metti(out, kPrimoContatto, json::to_json(account), p);
  for (const auto& [id, accesso] : d.accessi) metti(out, kAccessoDispositivo, id.text(), accesso);
  // The two maps are joined by key: a key with an envelope but no phase still gives one record,
  // with the phase left unset.
  std::map<std::string, CollegamentoSalvato> collegamenti;
  for (const auto& [casella, busta] : d.caselle) collegamenti[casella].busta = busta;
  for (const auto& [casella, fase] : d.fasi_collegamento) collegamenti[casella].fase = fase;
  metti_tutti(out, kCollegamento, collegamenti);
  return out;
}

// The state is filled as the records are read, so after an error it is partly restored and must be
// thrown away.
std::expected<void, std::string> ripristina(Dati& d, const Istantanea& letta) {
  std::vector<protocol::LogEntry> voci;
  std::optional<GeneraleSalvato> generale;
  // The snapshot is ordered by kind and then key, so the entries of the log come by rising index.
  for (const auto& [chiave, valore] : letta) {
    const std::string& specie = chiave.first;
    std::expected<void, std::string> ok;
    if (specie == kGenerale) {
      ok = leggi(chiave, valore, generale.emplace());
    } else if (specie == kVoce) {
      // The next entry must carry the index equal to the number read so far: with entries 0, 1 and
      // 3, the third is checked against 2 and the reading stops there.
      if (chiave.second != chiave_della_voce(voci.size())) {
        return std::unexpected("registro senza la voce " + std::to_string(voci.size()));
      }
      ok = leggi(chiave, valore, voci.emplace_back());
    } else if (specie == kAccount) {
      AccountSalvato a;
      ok = leggi(chiave, valore, a);
      if (ok) {
        // The index by name is not saved but rebuilt from the accounts. emplace keeps the first
        // account if two carry the same name.
        if (a.nome_utente) d.per_nome.emplace(*a.nome_utente, a.indirizzo);
        // The address is copied out first because the account is moved from in the same call that
        // uses it as the key.
        const auto indirizzo = a.indirizzo;
        d.account.insert_or_assign(indirizzo, servito(std::move(a)));
      }
    } else if (specie == kBlob) {
      ok = leggi(chiave, valore, d.blob[chiave.second]);
    } else if (specie == kInvito) {
      ok = leggi(chiave, valore, d.inviti[chiave.second]);
    } else if (specie == kDettato) {
      ok = leggi(chiave, valore, d.dettati[chiave.second]);
    } else if (specie == kPorta) {
      ok = leggi(chiave, valore, d.porte[chiave.second]);
    } else if (specie == kIdempotenza) {
      ok = leggi(chiave, valore, d.idempotenza[chiave.second]);
    } else if (specie == kPolicy) {
      d.policy[chiave.second] = valore;
    } else if (specie == kTenuto) {
      d.tenuti[chiave.second] = valore;
    } else if (specie == kPrimoContatto) {
      protocol::IdentityAddress account;
      // The key's own text is parsed as if it were a value, so a bad address is reported with the
      // same message as a bad record.
      ok = leggi({specie, chiave.second}, chiave.second, account);
      if (ok) ok = leggi(chiave, valore, d.primo_contatto[account]);
    } else if (specie == kAccessoDispositivo) {
      protocol::AccessoDispositivo accesso;
      ok = leggi(chiave, valore, accesso);
      // The device comes from the record, not from the key it was filed under.
      if (ok) d.accessi[accesso.device] = accesso;
    } else if (specie == kCollegamento) {
      CollegamentoSalvato c;
      ok = leggi(chiave, valore, c);
      // Each half goes back to its own map only if it was saved, so an absent half does not turn
      // into an empty entry.
      if (ok && c.busta) d.caselle[chiave.second] = *c.busta;
      if (ok && c.fase) d.fasi_collegamento[chiave.second] = *c.fase;
    } else {
      ok = std::unexpected("record di specie sconosciuta: " + specie);
    }
    if (!ok) return ok;
  }
  // A file with nothing in it is a new one: the state keeps the keys it was made with.
  if (!generale) return {};
  // The elements are moved onto those already in place and nothing is resized, so a different
  // count would run past the end or leave some with their fresh keys.
  if (generale->custodi.size() != d.custodi.size()) return std::unexpected("record generale: custodi attesi 3");
  // Each auditor needs its signed head, and a log with no auditor at all is refused as well.
  if (generale->auditori.empty() || generale->teste.size() != generale->auditori.size()) {
    return std::unexpected("record generale: una testa firmata per auditore attesa");
  }
  d.prossimo_messaggio = generale->prossimo_messaggio;
  d.imp.auditori = generale->auditori;
  d.chiave_dei_buoni = generale->chiave_dei_buoni;
  std::move(generale->custodi.begin(), generale->custodi.end(), d.custodi.begin());
  d.invii = std::move(generale->invii);
  d.segnalazioni = std::move(generale->segnalazioni);
  // The registry is built last because it takes the auditors' keys assigned above, along with the
  // gathered entries and heads.
  d.kt = RegistroKt(d.imp.auditori, std::move(voci), std::move(generale->teste));
  return {};
}

// Does nothing when the state has no archive, so a service without a file runs in memory only.
void Dati::salva() {
  if (!archivio) return;
  // The snapshot is taken in full before anything is written, and scritta still holds what the
  // file had after the last success.
  Istantanea adesso = fotografa(*this);
  // A service whose file silently fell behind would serve a past after its restart: stop loudly.
  if (auto ok = archivio->scrivi(scritta, adesso); !ok) {
    fmt::print(stderr, "servizio: {}\n", ok.error());
    std::abort();
  }
  // Moved only after a successful write, so the next comparison starts from what the file really
  // holds.
  scritta = std::move(adesso);
}

}  // namespace qv::servizio
