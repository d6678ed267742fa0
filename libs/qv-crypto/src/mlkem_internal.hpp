#pragma once
// The inner steps of ML-KEM-768 with the seeds rho and sigma already derived; the draft
// vectors derive them from d without the trailing parameter byte that the final text adds.

#include "qv/crypto/mlkem.hpp"

namespace qv::crypto::mlkem {

KeyPair keygen_from_rho_sigma(ByteView rho, ByteView sigma, const SecretKey32& z);

}  // namespace qv::crypto::mlkem
