// Every case of tests/data/json_goldens.jsonl: the record read from the input in the given
// form gives exactly the expected error text, or reads and writes back to the expected text.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>

#include "json_golden_run.hpp"
#include "json_records.hpp"
#include "qv/test/vectors.hpp"

namespace json = qv::protocol::json;
namespace samples = qv::protocol::json::samples;

namespace {

using qv::protocol::json::goldens::run;
using qv::protocol::json::goldens::run_value;

using Runner = std::function<std::string(const std::string&, const std::string&)>;

const std::map<std::string, Runner>& runners() {
  static const std::map<std::string, Runner> table = {
      {"Campione", run<samples::Campione>},
      {"Cornice", run<samples::Cornice>},
      {"Chiuso", run<samples::Chiuso>},
      {"IdentityAddress", run<qv::protocol::IdentityAddress>},
      {"RealmId", run<qv::protocol::RealmId>},
      {"Evento", run<samples::Evento>},
      {"Comando", run<samples::Comando>},
      {"Sigillo", run<samples::Sigillo>},
      {"Esito", run<samples::Esito>},
      {"Impostazioni", run<samples::Impostazioni>},
      {"Rigido", run<samples::Rigido>},
      {"Etichetta", run<samples::Etichetta>},
      {"Vec<Esito>", run<std::vector<samples::Esito>>},
      {"Colore", run<samples::Colore>},
      {"Vec<u8>", run<qv::Bytes>},
      {"Vec<Uuid>", run<std::vector<qv::Uuid>>},
      {"Vec<String>", run<std::vector<std::string>>},
      {"Option<u32>", run<std::optional<std::uint32_t>>},
      {"i32", run<std::int32_t>},
      {"u64", run<std::uint64_t>},
      {"String", run<std::string>},
      {"Value", run_value},
  };
  return table;
}

TEST(JsonGoldens, EveryCaseGivesTheExpectedTextAndPosition) {
  std::istringstream lines(qv::test::read_text(QV_JSON_GOLDENS));
  std::string line;
  while (std::getline(lines, line)) {
    auto c = nlohmann::json::parse(line);
    const std::string record = c["record"];
    const std::string form = c["form"];
    const std::string input = c["input"];
    const std::string expect = c["expect"];
    auto runner = runners().find(record);
    ASSERT_NE(runner, runners().end()) << record;
    EXPECT_EQ(runner->second(form, input), expect) << record << " " << form << ": " << input;
  }
}

}  // namespace
