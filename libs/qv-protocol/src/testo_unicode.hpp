#pragma once
// The Unicode helpers are public; the sources here keep their short include.
#include "qv/protocol/testo_unicode.hpp"
