// The updater's figures: reading update descriptions whose DTD defines an entity that
// their attributes and text use many times over (24 KB, 96 KB and 620 KB, refused), the
// largest description accepted (1 MB), and an installer without end fetched from a
// loopback HTTPS server (tests/servers/https_test.py) up to the installer's cap: the time
// until the cap stops it and how far the process's peak memory rose meanwhile. Printed as
// "name: value unit" lines; no targets yet.
#pragma once

namespace bench {

void updateFigures();

} // namespace bench
