// The CRLs window over a storage folder that holds one CRL of 100,000 and of 1,000,000
// entries (CrlWindowFigures.cpp): the time from the storage's opening (as the window's
// first opening in a session does it) until the list has painted, the time of opening the
// window again on the open storage, the first revocation look-up (which checks the CRL's
// signature and makes its index), and the memory of the process: its peak, and the heap the
// open storage holds, before and after that look-up. Each size is measured in a process of
// its own (bench started again with kCrlWindowChild), so that the peak is this window's
// alone and not the CRL's making. Printed as "name: value unit" lines, the two sizes side by
// side.
#pragma once

namespace bench {

inline constexpr char kCrlWindowChild[] = "--crl-window";

// Makes the folders (in a temporary folder, removed afterwards) and runs the child for each.
void crlWindowFigures();

// The child: argv[2] the storage folder, argv[3] the number of entries of its CRL; prints
// the figures, 0 when the window showed the CRL.
int crlWindowChild(char** argv);

} // namespace bench
