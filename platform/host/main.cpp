// main() of every host program: attach to the emulated PC, run the program's
// pc_main, end through pc_exit so that open files are written out.
#include "platform/host/internal.h"
#include "platform/process.h"

int main(int argc, char *argv[]) {
    if (!hostpc::startup())
        return 126;
    pc_exit(pc_main(argc, argv));
}
