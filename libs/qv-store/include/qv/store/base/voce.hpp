#pragma once
// One name a program of ours keeps in its data folder: where it sits, what it is, how it is
// opened and the most a read of it takes. Each opening of the name passes its row, so that a
// link, a FIFO or an oversized file found there is refused the same way wherever it is met.

#include <cstddef>
#include <string_view>

namespace qv::store {

enum class Genere {
  file,        // a file of ours, read back
  segno,       // a mark whose presence alone counts
  temporaneo,  // a name written first, then moved or removed
  serratura,   // a file held locked, whose lock alone counts
  cartella,    // a folder; its entries are its owner's
};

// How a name is opened: any of these together.
namespace uso {
enum : unsigned {
  letto = 1,
  scritto_intero = 2,
  aggiunto = 4,
  tolto = 8,
};
}  // namespace uso

// The limit of a name that another program reads within its own bounds (SQLite, the web engine).
inline constexpr std::size_t kLimiteAltrui = 0;

struct Voce {
  std::string_view cartella;  // the folders it sits in below the data folder, "/" between them; "" at the top
  std::string_view nome;      // one entry's name; '*' stands for any run of characters in a family's names
  Genere genere;
  unsigned apertura;  // of `uso`
  std::size_t limite;
};

}  // namespace qv::store
