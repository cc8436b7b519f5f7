// The storages' figures: opening a folder of 10,000 certificates (and reading it again
// unchanged), a CRL of 100,000 entries (made, taken into the CRL storage) and 100,000
// revocation look-ups in it. Printed as "name: value unit" lines; no targets yet.
#pragma once

namespace bench {

// Makes the folder and the CRL in a temporary folder (removed afterwards) with the build's
// libraries beside the program; prints the figures.
void storageFigures();

} // namespace bench
