/*
 * Constructs the client application from the process arguments and returns 0.
 */
#include "client/ui/StartUp.h"

#include "client/ui/ClientApplication.h"

int RunClient(int argc, char** argv) {
    TClientApplication app(argc, argv);
    return 0;
}
