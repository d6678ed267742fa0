#pragma once
// The service's optional file: one SQLite table of typed records (kind, key, JSON value), read
// whole at start and rewritten record by record as the state changes.

#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "qv/store/base/ripulitore.hpp"
#include "qv/store/base/sqlite.hpp"

namespace qv::servizio {

// By kind and key, the record's JSON text.
using Istantanea = std::map<std::pair<std::string, std::string>, std::string>;
// Records changed since the last write, by kind and key: the new text, or none for a record gone.
using Cambi = std::map<std::pair<std::string, std::string>, std::optional<std::string>>;

class Archivio {
 public:
  // Opens the file, or makes it when it is missing or empty. A file that is not one of ours,
  // or whose records cannot be read, is refused and left as it was.
  [[nodiscard]] static std::expected<Archivio, std::string> apri(const std::string& percorso);
  Archivio(Archivio&&) noexcept;
  // Assigned over, the thread's hook would still name the connection that goes.
  Archivio& operator=(Archivio&&) = delete;
  ~Archivio();

  const Istantanea& letta() const { return letta_; }
  // Writes, in one transaction, the records that differ between the two states and the changed ones.
  [[nodiscard]] std::expected<void, std::string> scrivi(const Istantanea& prima, const Istantanea& dopo,
                                                        const Cambi& cambi);

 private:
  Archivio(store::Connection c, std::string percorso, Istantanea letta);
  store::Connection c_;
  std::string percorso_;
  Istantanea letta_;
  bool scritto_ = false;
  // Made at the first write; stopped before the connection closes.
  std::unique_ptr<store::Ripulitore> ripulitore_;
};

}  // namespace qv::servizio
