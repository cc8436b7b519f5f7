// The certificates' figures: the owner information (GetSubjectInfo) of a certificate with
// 10,000 subject alternative names, decoding included. Printed as "name: value unit".
#pragma once

namespace bench {

// Makes the certificate in memory with the build's libraries beside the program; prints
// the figure.
void certificateFigures();

} // namespace bench
