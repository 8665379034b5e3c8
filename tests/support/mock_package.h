// Sealed sample packages for tests: the staged mock incident and one package per trigger code, each sealed
// with a fresh key and made once per test program. Needs corvane_sim (and corvane_agent) linked into the
// test program; see sim/fixtures.h.
#pragma once

#include "sim/fixtures.h"
