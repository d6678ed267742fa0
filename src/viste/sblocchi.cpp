/*
 * Maps each chat to the moment of its last unlock, with one mutex that recording, querying and
 * draining each hold for their whole body. A caller reads generazione() first, does its slow
 * check, then records with that number; a drain in between changes the counter and the record is
 * refused. Querying never removes an entry, it only measures its age.
 */
#include "viste/sblocchi.hpp"

#include <mutex>
#include <unordered_map>

#include "qv/esecuzione/orologio.hpp"

namespace qv::desktop {

struct Sblocchi::Mappa {
  // Together with std::equal_to<>, the transparent hash lets find take a string_view directly, so
  // a std::string key is built only when a chat is inserted.
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::mutex mutex;
  // Expired entries stay until the next drain or a newer unlock of the same chat.
  std::unordered_map<std::string, Istante, Hash, std::equal_to<>> voci;
};

Sblocchi::Sblocchi(std::shared_ptr<const esecuzione::Orologio> orologio)
    : orologio_(std::move(orologio)),
      mappa_(std::make_shared<Mappa>()),
      generazione_(std::make_shared<std::atomic<std::uint64_t>>(0)) {}

Sblocchi::Istante Sblocchi::adesso() const { return orologio_->adesso(); }

bool sblocco_record(const Sblocchi& sblocchi, std::string_view chat, std::uint64_t generazione_vista) {
  auto& mappa = *sblocchi.mappa_;
  std::lock_guard lock(mappa.mutex);
  // The drain bumps the counter under this same mutex, so an unlock that overlapped it is refused.
  if (sblocchi.generazione_->load() != generazione_vista) return false;
  const auto now = sblocchi.adesso();
  if (auto it = mappa.voci.find(chat); it != mappa.voci.end()) {
    it->second = now;
  } else {
    mappa.voci.emplace(std::string(chat), now);
  }
  return true;
}

bool sblocco_recent(const Sblocchi& sblocchi, std::string_view chat, Sblocchi::Istante now) {
  auto& mappa = *sblocchi.mappa_;
  std::lock_guard lock(mappa.mutex);
  auto it = mappa.voci.find(chat);
  if (it == mappa.voci.end()) return false;
  // An unlock later than now would give a negative span, so it is clamped to zero. An age of 299
  // seconds still passes, one of exactly 300 does not.
  const auto trascorso = now > it->second ? now - it->second : Sblocchi::Istante::duration::zero();
  return trascorso < kDurataDelloSblocco;
}

std::vector<std::string> sblocchi_drain(const Sblocchi& sblocchi) {
  auto& mappa = *sblocchi.mappa_;
  std::lock_guard lock(mappa.mutex);
  sblocchi.generazione_->fetch_add(1);
  std::vector<std::string> chat;
  chat.reserve(mappa.voci.size());
  for (auto& voce : mappa.voci) chat.push_back(voce.first);
  mappa.voci.clear();
  return chat;
}

}  // namespace qv::desktop
