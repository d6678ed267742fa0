#include "scritture_ferme.hpp"

#include <sqlite3.h>

namespace qv::e2e {

ScrittureFerme::ScrittureFerme(const std::filesystem::path& magazzino) {
  if (sqlite3_open_v2(magazzino.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) return;
  // A write the client has under way ends first.
  sqlite3_busy_timeout(db_, 30'000);
  ferme_ = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
}

ScrittureFerme::~ScrittureFerme() {
  if (ferme_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(db_);
}

}  // namespace qv::e2e
