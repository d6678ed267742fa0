#include "archivio.hpp"

#include <sqlite3.h>

#include "qv/crypto/expected.hpp"

namespace qv::servizio {

namespace {

// The key's index holds the keys alone: a search for one key never reads a value on its way,
// as it did when the values sat in the key's own tree (a history's blob of 36 MB was read whole
// by every write that passed it).
constexpr std::string_view kTabella =
    "CREATE TABLE record (specie TEXT NOT NULL, chiave TEXT NOT NULL, valore TEXT NOT NULL, "
    "PRIMARY KEY (specie, chiave))";

// Whether the file holds our table alone; false for an empty file. Reading the schema is the
// first touch of the file, and fails on one that is not a database.
store::Result<bool> nostro(store::Connection& c, bool& estraneo) {
  QV_TRY(auto schema, c.prepare("SELECT sql FROM sqlite_schema"));
  std::size_t oggetti = 0;
  bool tabella = false;
  while (true) {
    QV_TRY(bool riga, schema.step());
    if (!riga) break;
    QV_TRY(auto sql, schema.opt_text(0));
    // The key's index, which SQLite makes itself, has no text of its own.
    if (!sql) continue;
    ++oggetti;
    tabella = tabella || sql == kTabella;
  }
  estraneo = oggetti > 0 && !(tabella && oggetti == 1);
  return tabella;
}

store::Result<Istantanea> leggi(store::Connection& c) {
  QV_TRY(auto tutte, c.prepare("SELECT specie, chiave, valore FROM record"));
  Istantanea out;
  while (true) {
    QV_TRY(bool riga, tutte.step());
    if (!riga) return out;
    QV_TRY(auto specie, tutte.text(0));
    QV_TRY(auto chiave, tutte.text(1));
    QV_TRY(auto valore, tutte.text(2));
    out.emplace(std::pair{std::move(specie), std::move(chiave)}, std::move(valore));
  }
}

store::Result<void> scrivi_differenze(store::Connection& c, const Istantanea& prima, const Istantanea& dopo,
                                     const Cambi& cambi) {
  // The connection caches its statements, the transaction's own among them: preparing one per
  // record, or parsing BEGIN and COMMIT again at each request, costs a lookup. A record
  // kept is changed where it stands: replaced, it moved to the table's end and its key was taken
  // out of the key's index and put back, pages that each commit wrote out again.
  const auto scrivi = [&](const std::pair<std::string, std::string>& chiave, const std::string& valore) -> store::Result<void> {
    QV_TRY(auto s, c.prepare("INSERT INTO record (specie, chiave, valore) VALUES (?1, ?2, ?3) "
                             "ON CONFLICT (specie, chiave) DO UPDATE SET valore = excluded.valore"));
    return s.bind_all(chiave.first, chiave.second, valore).run();
  };
  const auto cancella = [&](const std::pair<std::string, std::string>& chiave) -> store::Result<void> {
    QV_TRY(auto s, c.prepare("DELETE FROM record WHERE specie = ?1 AND chiave = ?2"));
    return s.bind_all(chiave.first, chiave.second).run();
  };
  const auto esegui = [&](std::string_view sql) -> store::Result<void> {
    QV_TRY(auto s, c.prepare(sql));
    return s.run();
  };
  QV_TRY_VOID(esegui("BEGIN IMMEDIATE"));
  for (const auto& [chiave, valore] : dopo) {
    const auto it = prima.find(chiave);
    if (it != prima.end() && it->second == valore) continue;
    QV_TRY_VOID(scrivi(chiave, valore));
  }
  for (const auto& voce : prima) {
    if (!dopo.contains(voce.first)) QV_TRY_VOID(cancella(voce.first));
  }
  for (const auto& [chiave, valore] : cambi) QV_TRY_VOID(valore ? scrivi(chiave, *valore) : cancella(chiave));
  return esegui("COMMIT");
}

}  // namespace

std::expected<Archivio, std::string> Archivio::apri(const std::string& percorso) {
  const auto illeggibile = [&](const store::StoreError& e) {
    return std::unexpected("archivio del servizio illeggibile: " + percorso + ": " + e.text());
  };
  auto c = store::Connection::open(percorso, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  if (!c) return illeggibile(c.error());
  bool estraneo = false;
  const auto tabella = nostro(*c, estraneo);
  if (!tabella) return illeggibile(tabella.error());
  if (estraneo) return std::unexpected("archivio del servizio non riconosciuto: " + percorso);
  if (!*tabella) {
    if (auto ok = c->exec(kTabella); !ok) return illeggibile(ok.error());
    return Archivio(std::move(*c), percorso, {});
  }
  auto letta = leggi(*c);
  if (!letta) return illeggibile(letta.error());
  return Archivio(std::move(*c), percorso, std::move(*letta));
}

Archivio::Archivio(store::Connection c, std::string percorso, Istantanea letta)
    : c_(std::move(c)), percorso_(std::move(percorso)), letta_(std::move(letta)) {}
Archivio::Archivio(Archivio&&) noexcept = default;
Archivio::~Archivio() = default;

std::expected<void, std::string> Archivio::scrivi(const Istantanea& prima, const Istantanea& dopo,
                                                  const Cambi& cambi) {
  if (cambi.empty() && prima == dopo) return {};
  // A burst commits once per request. Write-ahead and syncing at checkpoints only, a commit
  // costs no wait on the disk, and a killed service loses nothing the system had taken. Set at
  // the first write, so that a file refused at start keeps every byte.
  if (!scritto_) {
    const auto non_scritto = [](const store::StoreError& e) {
      return std::unexpected("archivio del servizio non scritto: " + e.text());
    };
    for (const char* pragma : {"PRAGMA journal_mode = WAL", "PRAGMA synchronous = NORMAL"}) {
      if (auto ok = c_.exec(pragma); !ok) return non_scritto(ok.error());
    }
    auto ripulitore = store::Ripulitore::avvia(c_, percorso_, SQLITE_OPEN_READWRITE);
    if (!ripulitore) return non_scritto(ripulitore.error());
    ripulitore_ = std::move(*ripulitore);
    scritto_ = true;
  }
  if (auto ok = scrivi_differenze(c_, prima, dopo, cambi); !ok) {
    if (!c_.autocommit()) (void)c_.exec("ROLLBACK");
    return std::unexpected("archivio del servizio non scritto: " + ok.error().text());
  }
  return {};
}

}  // namespace qv::servizio
