#pragma once
// A client's store held by a write transaction of the test's own: the client still reads it, and
// every write it tries waits behind this one, so that the test knows it recorded nothing meanwhile.

#include <filesystem>

struct sqlite3;

namespace qv::e2e {

class ScrittureFerme {
 public:
  explicit ScrittureFerme(const std::filesystem::path& magazzino);
  // Rolls back: the client writes again.
  ~ScrittureFerme();
  ScrittureFerme(const ScrittureFerme&) = delete;
  ScrittureFerme& operator=(const ScrittureFerme&) = delete;

  // Whether the transaction holds the store.
  bool ferme() const { return ferme_; }

 private:
  sqlite3* db_ = nullptr;
  bool ferme_ = false;
};

}  // namespace qv::e2e
