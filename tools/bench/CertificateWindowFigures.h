// The certificates window over a storage folder of 1,000 and of 10,000 certificates, run
// headless through the dialogs library as the protection library calls it, the storages
// not yet open (the first show of a session): the time until the window is on the screen
// and the time until its list holds every row (the storages read and the list filled).
// Printed as "name: value unit" lines, the two sizes side by side.
#pragma once

#include "TestPki.h"

#include <vector>

namespace bench {

// Within a running application (ViewerFigures.cpp): makes the folders (in temporary
// folders, removed afterwards) and a private registry with the engine and the test PKI
// given; prints the figures.
void certificateWindowFigures(testca::Environment& env, const std::vector<testca::Entity>& pki);

} // namespace bench
