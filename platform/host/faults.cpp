// The fault hooks that tests arm: a chosen call of an operation fails with
// a chosen errno, once or from then on, counted in the shared state so that
// a child program's calls count too; the full disk and lost writes of a
// drive; and what failed first.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/host/drive.h"
#include "platform/host/testpc.h"
#include "platform/process.h"

namespace hostpc {

namespace {
int faultshold;        // HoldFaults in scope
std::string faultname; // what the first failure was about

// The call about name is one that the fault counts.
bool aimedat(const Fault &f, const char *name) {
    size_t want = std::strlen(f.name), have = name ? std::strlen(name) : 0;
    return want == 0 || (have >= want && strcasecmp(name + have - want, f.name) == 0);
}
} // namespace

void failcall(FaultOp op, int32_t skip, bool sticky, int err, const char *name) {
    if (op >= F_NOPS)
        return;
    Fault &f = pc->faults[op];
    f = Fault{skip < 0 ? -1 : skip, (uint8_t)sticky, (int16_t)err, 0, {}}; // < 0: disarmed
    std::snprintf(f.name, sizeof f.name, "%s", name ? name : "");
}

void losewrites(char letter, bool on) {
    if (int n = driveindex(letter))
        drive(n).losewrites = on;
}

int32_t faultsfired() {
    int32_t n = 0;
    for (const Fault &f : pc->faults)
        n += f.fired;
    return n;
}

std::string firstfault() {
    return faultname;
}

HoldFaults::HoldFaults() {
    faultshold++;
}
HoldFaults::~HoldFaults() {
    faultshold--;
}

void diskfull(char letter, int64_t bytesleft) {
    if (int n = driveindex(letter))
        drive(n).writable = bytesleft < 0 ? -1 : bytesleft;
}

void clearfaults() {
    for (Fault &f : pc->faults)
        f = Fault{-1, 0, 0, 0, {}};
    for (Drive &d : pc->drives) {
        d.writable = -1;
        d.losewrites = 0;
        d.biosfails = 0;
    }
    faultname.clear();
}

bool faulted(FaultOp op, const char *name) {
    Fault &f = pc->faults[op];
    if (f.skip < 0 || faultshold > 0 || !aimedat(f, name))
        return false;
    if (f.skip > 0) {
        f.skip--;
        return false;
    }
    pc_seterrno(f.err);
    if (!f.sticky)
        f.skip = -1;
    if (faultsfired() == 0)
        faultname = name ? name : "";
    f.fired++;
    return true;
}

} // namespace hostpc
