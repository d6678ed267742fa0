#pragma once
// The fault reports as the program drives them: their service, consent and sending pass. They
// sit beneath every area of the engine, which reaches them on a panic, and take no client
// handle: the program reaches them here, as it reaches everything else of the engine.

#include "qv/client/guasti/servizio.hpp"
