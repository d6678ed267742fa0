// The on-disk format read by a Python reader that shares no code with the store, so a fault
// that the store's writer and reader share cannot pass.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "magazzino_di_prova.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/store/base/keys.hpp"
#include "qv/store/base/sealed_blob.hpp"

namespace qv::store {
namespace {

using test::must;

class OnDiskFormatTest : public test::StoreTest {};

TEST_F(OnDiskFormatTest, AnIndependentReaderOpensAMetaValueAndASealedRow) {
  const std::string address = "realm:tenant:5d1c2a4e-8f0b-4c3e-9a7d-2b6e1f0c9d88/aci:0b5a8a5e-3c35-4bd2-9d2a-5b41f7c54a10";
  const Bytes lists = to_bytes("[\"amici\",\"lavoro\"]");
  const Bytes draft = to_bytes("ciao, a domani");
  {
    auto store = open(0x3c);
    must(meta_put(store, "liste", lists));
    auto key = must(scope_key_get_or_create(store, KeyScope::peer(address)));
    auto stmt = must(store.connection().prepare("INSERT INTO drafts (peer_idx, sealed, at_ms) VALUES (?1, ?2, 1)"));
    must(stmt.bind_all(peer_idx_of(store, address), seal_blob(key.expose(), draft)).run());
  }
  auto command = fmt::format("{} '{}/leggi_magazzino.py' '{}' {} liste '{}' 2>&1", QV_PYTHON, QV_STORE_TEST_DATA,
                             db_path().string(), to_hex(test::root_key(0x3c).view()), address);
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string out;
  char buffer[4096];
  while (auto n = std::fread(buffer, 1, sizeof buffer, pipe.get())) out.append(buffer, n);
  EXPECT_EQ(out, fmt::format("meta {}\nbozza {}\n", to_hex(lists), to_hex(draft)));
}

}  // namespace
}  // namespace qv::store
