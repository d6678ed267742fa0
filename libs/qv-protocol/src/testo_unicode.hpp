#pragma once
// The library's own sources name the helpers by this header; they are public for the store.

#include "qv/protocol/testo_unicode.hpp"
