// The start of the client, in order: unit initialisations, the single-instance test, the
// preloader (data check, protection library), the named mutex, title and help file, the
// main window and the message loop; then the unit finalisations in reverse order.
#pragma once

int RunClient(int argc, char** argv);
