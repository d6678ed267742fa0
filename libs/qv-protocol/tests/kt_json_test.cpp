#include <gtest/gtest.h>

#include "qv/protocol/records/kt.hpp"
#include "wire_samples.hpp"

namespace qv::protocol {
namespace {

namespace json = qv::protocol::json;
using namespace qv::protocol::test;

TEST(ConsistencyProofJson, BothFormsAndPathErrors) {
  const ConsistencyProof proof{4, 9, {bytes32(1), bytes32(2)}};
  const std::string text = R"({"old_size":4,"new_size":9,"path":[")" + hex_run("01", 32) + R"(",")" +
                           hex_run("02", 32) + R"("]})";
  EXPECT_EQ(json::to_json(proof), text);
  expect_reads_as(text, proof, text);
  expect_reads_as(array_form(text), proof, text);
  expect_reads_as(R"({"path":[],"new_size":1,"old_size":0})", ConsistencyProof{0, 1, {}},
                  R"({"old_size":0,"new_size":1,"path":[]})");
  const Malformed cases[] = {
      {R"({"old_size":4,"new_size":9,"path":[")" + hex_run("01", 31) + R"("]})", "attesi 32 byte"},
      {R"({"old_size":4,"new_size":9,"path":[1]})", "invalid type: integer `1`, expected a string"},
      {R"({"old_size":4,"new_size":9})", "missing field `path`"},
      {"[4,9]", "invalid length 2, expected struct ConsistencyProof with 3 elements"},
  };
  for (const auto& c : cases) expect_fails<ConsistencyProof>(c);
}

}  // namespace
}  // namespace qv::protocol
