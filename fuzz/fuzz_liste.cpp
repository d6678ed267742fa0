// The lists of people as the interface sends them: the strict and the lenient reader take any
// text, and what they keep is normal already: written and read back it is the same.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "seeds.hpp"
#include "viste/liste.hpp"

std::vector<qv::Bytes> qv::fuzz::seeds() {
  std::vector<Bytes> out;
  for (std::string_view testo : {R"([{"id":"a","nome":"Amici","membri":["p1","p2"]}])", R"([["b","B",["x"]],5,{"id":""}])",
                                 R"([{"id":"a","id":"b"},{"id":"c","nome":"\u200b"}])", "[]", "{}"}) {
    out.push_back(to_bytes(testo));
  }
  return out;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view testo(reinterpret_cast<const char*>(data), size);
  auto stretto = qv::desktop::parse_liste(testo);
  auto largo = qv::desktop::parse_liste_lenient(std::string(testo));
  if (stretto && *stretto != largo) std::abort();
  if (auto scritto = qv::desktop::liste_to_json(largo)) {
    auto riletto = qv::desktop::parse_liste(*scritto);
    if (!riletto || *riletto != largo) std::abort();
  } else if (!largo.empty()) {
    std::abort();
  }
  return 0;
}
