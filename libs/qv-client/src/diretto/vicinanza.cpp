/*
 * Keeps our own proximity key and those of our contacts as two JSON records in the store's
 * metadata, and decides when a key is made, replaced or adopted. The functions that take a record
 * by reference change it in memory alone, so the caller must write it back with the matching put;
 * current_own_key reads and writes by itself. Replacements of our key go through replace_own_key,
 * which keeps the outgoing one as the previous key with an expiry. Generations are millisecond
 * times pushed forward where needed, so that a later key compares as newer even when the clock has
 * gone back.
 */
#include "diretto/vicinanza.hpp"

#include <algorithm>

#include "qv/client/satura.hpp"
#include "qv/crypto/bytes.hpp"
#include "qv/store/base/meta.hpp"

namespace qv::client {
namespace {

constexpr std::string_view kMia = "consegna-diretta-mia";
constexpr std::string_view kDeiContatti = "consegna-diretta-contatti";


// A failed store read, an absent or empty record and text that does not parse all give T{}, so the
// caller cannot tell them apart.
template <class T>
T read_or_default(store::Store& store, std::string_view key) {
  auto raw = store::meta_get(store, key);
  if (!raw || !*raw) return T{};
  auto parsed = protocol::json::from_json<T>(as_text(ByteView((*raw)->data(), (*raw)->size())));
  return parsed ? std::move(*parsed) : T{};
}

template <class T>
store::Result<void> write(store::Store& store, std::string_view key, const T& value) {
  const std::string text = protocol::json::to_json(value);
  return store::meta_put(store, key, as_bytes(text));
}

protocol::ChiaveDiVicinanza fresh_key(RandomSource& random, std::uint64_t generazione, std::vector<std::string> esclusi) {
  protocol::ChiaveDiVicinanza k;
  k.generazione = generazione;
  random.fill(k.chiave);
  k.esclusi = std::move(esclusi);
  return k;
}

std::vector<std::string> excluded_peers(const protocol::Mia& mia) {
  std::vector<std::string> esclusi;
  for (const auto& [chi, quando] : mia.esclusi) esclusi.push_back(chi);
  return esclusi;
}

// The sibling's exclusions we did not know, but those we readmitted after its key was made.
bool merge_sibling_exclusions(protocol::Mia& mia, const protocol::ChiaveDiVicinanza& vista, std::uint64_t now_ms) {
  bool cambiati = false;
  for (const std::string& chi : vista.esclusi) {
    if (mia.esclusi.contains(chi)) continue;
    // A readmission outweighs the sibling's list when it is later than that key: readmitted at
    // 2000 beats generation 1500, while generation 2000 or above excludes the peer again.
    if (const auto r = mia.riammessi.find(chi); r != mia.riammessi.end() && r->second > vista.generazione) continue;
    mia.esclusi[chi] = now_ms;
    mia.riammessi.erase(chi);
    cambiati = true;
  }
  return cambiati;
}

// The current key must be copied out before it is overwritten. There is one previous slot: a
// second replacement within the hour drops the older key early.
void replace_own_key(protocol::Mia& mia, protocol::ChiaveDiVicinanza nuova, std::uint64_t now_ms) {
  if (mia.corrente) mia.precedente = protocol::Precedente{*mia.corrente, saturating_add(now_ms, kPrecedenteNostra)};
  mia.corrente = std::move(nuova);
}

}  // namespace

protocol::Mia mia_get(store::Store& store) { return read_or_default<protocol::Mia>(store, kMia); }
store::Result<void> mia_put(store::Store& store, const protocol::Mia& mia) { return write(store, kMia, mia); }
protocol::DeiContatti dei_contatti_get(store::Store& store) { return read_or_default<protocol::DeiContatti>(store, kDeiContatti); }
store::Result<void> dei_contatti_put(store::Store& store, const protocol::DeiContatti& contatti) {
  return write(store, kDeiContatti, contatti);
}

store::Result<protocol::ChiaveDiVicinanza> current_own_key(store::Store& store, RandomSource& random, std::uint64_t now_ms) {
  protocol::Mia mia = mia_get(store);
  if (mia.corrente && !own_key_dated_ahead(mia, now_ms)) return *mia.corrente;
  // The floor of 1 keeps generation 0 out even when the clock reads 0.
  replace_own_key(mia, fresh_key(random, std::max<std::uint64_t>(now_ms, 1), excluded_peers(mia)), now_ms);
  // Provisional means that a sibling's key may replace this one even when older; take_sibling_view
  // clears the mark on adoption.
  mia.provvisoria = true;
  if (auto put = mia_put(store, mia); !put) return std::unexpected(put.error());
  return *mia.corrente;
}

void rotate_own_key(protocol::Mia& mia, const std::optional<std::string>& peer, RandomSource& random, std::uint64_t now_ms) {
  // Recorded before the fresh key is made, since that key carries the exclusion list as it stands
  // then.
  if (peer) {
    mia.esclusi[*peer] = now_ms;
    mia.riammessi.erase(*peer);
  }
  // A key dated ahead is no key: the fresh one takes the current time, which the peers accept.
  const std::uint64_t dopo =
      mia.corrente && !own_key_dated_ahead(mia, now_ms) ? saturating_add(mia.corrente->generazione, 1) : 1;
  // With generation 5000 held and the clock at 4000 the new key gets 5001, because contacts refuse
  // a generation that is not above the one they hold.
  replace_own_key(mia, fresh_key(random, std::max(now_ms, dopo), excluded_peers(mia)), now_ms);
  mia.provvisoria = true;
  mia.da_ridare.clear();
}

bool take_sibling_view(protocol::Mia& mia, const protocol::ChiaveDiVicinanza& vista, const std::string& device,
                       RandomSource& random, std::uint64_t now_ms) {
  // The merge comes first, so that the coverage test and the lists built below see the exclusions
  // of both sides.
  const bool cambiati = merge_sibling_exclusions(mia, vista, now_ms);
  const std::uint64_t limite = saturating_add(now_ms, kGiornoDiVicinanza);
  const auto& mia_chiave = mia.corrente;
  // On equal generations the greater key wins, so two devices comparing the same pair choose the
  // same one.
  const bool piu_nuova = vista.generazione <= limite &&
                         (!mia_chiave || vista.generazione > mia_chiave->generazione ||
                          (vista.generazione == mia_chiave->generazione && vista.chiave > mia_chiave->chiave));
  const bool stessa = mia_chiave && mia_chiave->chiave == vista.chiave;
  const bool copre = std::ranges::all_of(mia.esclusi, [&](const auto& e) {
    return std::ranges::find(vista.esclusi, e.first) != vista.esclusi.end();
  });
  const std::uint64_t eta = now_ms > vista.generazione ? now_ms - vista.generazione : 0;
  // A provisional key of ours also yields to an older one: ours at 9000 gives way to a sibling's
  // at 4000 if that is within the age limit and its list holds every exclusion we have after the
  // merge.
  const bool adottata = piu_nuova || (!stessa && vista.generazione <= limite && eta <= kEtaMassimaDellaChiave &&
                                      copre && mia.provvisoria);
  if (adottata) {
    protocol::ChiaveDiVicinanza nuova{vista.generazione, vista.chiave, excluded_peers(mia)};
    replace_own_key(mia, std::move(nuova), now_ms);
    mia.provvisoria = false;
    mia.da_ridare.erase(device);
    return true;
  }
  if (cambiati) {
    // New exclusions without an adoption call for a key above both generations: ours 7000, the
    // sibling's 6000 and the clock at 5000 give 7001.
    const std::uint64_t base =
        !mia.corrente || mia.corrente->generazione < vista.generazione ? vista.generazione : mia.corrente->generazione;
    replace_own_key(mia, fresh_key(random, std::max(now_ms, saturating_add(base, 1)), excluded_peers(mia)), now_ms);
    mia.provvisoria = true;
    return true;
  }
  if (stessa) return false;
  // The device holds a different key that we did not take. A repeat of the same view inserts
  // nothing and returns false, which spares a write.
  return mia.da_ridare.insert(device).second;
}

// The first comparison keeps the unsigned subtraction from wrapping when the key is dated after
// now. A key exactly at the limit is still good, as it is in take_sibling_view.
bool own_key_too_old(const protocol::Mia& mia, std::uint64_t now_ms) {
  return mia.corrente && now_ms > mia.corrente->generazione &&
         now_ms - mia.corrente->generazione > kEtaMassimaDellaChiave;
}

bool own_key_dated_ahead(const protocol::Mia& mia, std::uint64_t now_ms) {
  return mia.corrente && mia.corrente->generazione > saturating_add(now_ms, kGiornoDiVicinanza);
}

bool readmit(protocol::Mia& mia, const std::string& peer, std::uint64_t at_ms) {
  const bool era_escluso = mia.esclusi.erase(peer) > 0;
  const auto found = mia.riammessi.find(peer);
  const std::uint64_t prima = found == mia.riammessi.end() ? 0 : found->second;
  if (!era_escluso && prima >= at_ms) return false;
  // The readmission time does not move back: with 500 recorded and 300 given, an excluded peer is
  // readmitted and 500 stays.
  mia.riammessi[peer] = std::max(at_ms, prima);
  return true;
}

bool take_contact_key(protocol::DiUnContatto& contatto, const protocol::ChiaveDiVicinanza& vista, std::uint64_t now_ms) {
  if (vista.generazione > saturating_add(now_ms, kGiornoDiVicinanza)) return false;
  // An equal generation is refused too, so a repeated message neither renews the previous key's
  // expiry nor pushes the current key into its place.
  if (contatto.corrente && contatto.corrente->generazione >= vista.generazione) return false;
  if (contatto.corrente) {
    contatto.precedente = protocol::Precedente{*contatto.corrente, saturating_add(now_ms, kPrecedenteDelContatto)};
  }
  contatto.corrente = vista;
  return true;
}

}  // namespace qv::client
