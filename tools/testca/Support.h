// The small pieces every part of the test PKI uses (Ref, need, view, take) live in
// TestPki.h; this header stays for the files that include it.
#pragma once

#include "TestPki.h"
