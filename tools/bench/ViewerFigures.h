// The dialogs' long lists, opened headless: the CRL viewer on a CRL of 100,000 and of
// 1,000,000 entries, and the certificate list of the storage windows on 1,000 and 10,000
// stored certificates; the time until the list has painted its first screen and the
// memory the process took for it. Then the certificates window itself
// (CertificateWindowFigures.h). Printed as "name: value unit" lines, the two sizes side
// by side so that growth shows.
#pragma once

namespace bench {

// Makes the CRLs and the certificate folder (in a temporary folder, removed afterwards) with
// the build's libraries beside the program; prints the figures.
void viewerFigures();

} // namespace bench
