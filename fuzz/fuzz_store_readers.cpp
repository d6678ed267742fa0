// What the store reads back from its own meta values, which a damaged or altered file may hold
// anything in: a conversation's discretion record, read tolerantly and repaired where it can be,
// and the slots of every conversation's records. A record read writes text that reads back to
// the same record; the slots that read are written again and read back to the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "qv/store/contatti/discrezione.hpp"
#include "seeds.hpp"

std::vector<qv::Bytes> qv::fuzz::seeds() {
  protocol::Discrezione hidden;
  hidden.nascosta = true;
  store::DiscrezioniLocali locali;
  locali.voci.emplace(std::string(64, 'a'), hidden);
  locali.voci.emplace(std::string(64, 'b'), protocol::Discrezione{});
  std::vector<Bytes> out;
  for (const auto& record : {protocol::Discrezione{}, hidden}) {
    if (auto text = store::discrezione_to_json(record)) out.push_back(to_bytes(*text));
  }
  for (const auto& slots : {store::DiscrezioniLocali{}, locali}) {
    if (auto bytes = store::locali_encode(slots)) out.push_back(std::move(*bytes));
  }
  return out;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace store = qv::store;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto record = store::discrezione_from_text(text)) {
    if (auto written = store::discrezione_to_json(*record)) {
      auto again = store::discrezione_from_text(*written);
      if (!again || !(*again == *record)) std::abort();
    }
  }
  if (auto locali = store::locali_decode({data, size}); locali && locali->illeggibili.empty()) {
    if (auto written = store::locali_encode(*locali)) {
      auto again = store::locali_decode(*written);
      if (!again || !(*again == *locali)) std::abort();
    }
  }
  return 0;
}
