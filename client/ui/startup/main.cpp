// The program body of the client; see StartUp.h for the order of the start.
#include "client/ui/startup/StartUp.h"

int main(int argc, char** argv) {
    return RunClient(argc, argv);
}
