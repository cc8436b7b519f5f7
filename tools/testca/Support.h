// Small pieces every part of the test PKI uses (a reference released at scope end, a check
// that throws with a text, Blob views and copies of byte vectors): declared once, in
// TestPki.h, and defined in ReadPki.cpp.
#pragma once

#include "TestPki.h"
