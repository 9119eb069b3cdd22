// The sandbox of a run. Landlock (Linux 5.13 and later) limits what the
// programs may do to the host's files, to what each ABI of it can say: the
// rules are made in dospc before the first program starts, and its first
// child enters the domain just before that program's exec, so every program
// of the run (all of them descend from it) shares the one domain and its
// rules. Landlock's TCP rules (ABI 4) and its scopes for abstract sockets and
// signals (ABI 6) keep the network and the rest of the host's processes out
// of reach where the kernel has them; a small seccomp filter refuses every
// new socket, whatever the kernel: Landlock's TCP rules see bind and connect,
// not the port that listen() on an unbound socket takes by itself.
//
// Programs reach the PC's state, the trace files and the terminal through
// descriptors that they inherit, which Landlock does not look at again.
#include "tools/dospc/sandbox.h"

#include <fcntl.h>
#include <link.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace dospc {

namespace {

// ---- Landlock's interface --------------------------------------------------------

// As the kernel defines it, spelt out here: the system's headers may be
// older than the kernel.
struct RulesetAttr {
    uint64_t fs, net, scoped; // the access rights handled: denied unless a rule allows them
};
struct __attribute__((packed)) PathBeneath {
    uint64_t allowed;
    int32_t parentfd;
};
constexpr unsigned RULESET_VERSION = 1; // landlock_create_ruleset: give the ABI
constexpr int RULE_PATH_BENEATH = 1;

enum : uint64_t {
    FS_EXECUTE = 1 << 0,
    FS_WRITE_FILE = 1 << 1,
    FS_READ_FILE = 1 << 2,
    FS_READ_DIR = 1 << 3,
    FS_REMOVE_DIR = 1 << 4,
    FS_REMOVE_FILE = 1 << 5,
    FS_MAKE_DIR = 1 << 7,
    FS_MAKE_REG = 1 << 8,
    FS_ABI1 = (1 << 13) - 1, // every right of ABI 1: the above and making links, FIFOs, devices
    FS_REFER = 1 << 13,      // ABI 2: moving an entry to another directory
    FS_TRUNCATE = 1 << 14,   // ABI 3
    FS_IOCTL_DEV = 1 << 15,  // ABI 5
    // The rights that a rule on a file (not a directory) may hold.
    FS_OFFILE = FS_EXECUTE | FS_WRITE_FILE | FS_READ_FILE | FS_TRUNCATE | FS_IOCTL_DEV,
};
enum : uint64_t { NET_BIND_TCP = 1, NET_CONNECT_TCP = 2 };     // ABI 4
enum : uint64_t { SCOPE_ABSTRACT_UNIX = 1, SCOPE_SIGNAL = 2 }; // ABI 6

int ruleset = -1; // the rules made for the run, -1: none (no Landlock)

// ---- the rules --------------------------------------------------------------------

uint64_t handledfs(int abi) {
    uint64_t fs = FS_ABI1;
    if (abi >= 2)
        fs |= FS_REFER;
    if (abi >= 3)
        fs |= FS_TRUNCATE;
    if (abi >= 5)
        fs |= FS_IOCTL_DEV;
    return fs;
}

// Allows rights beneath path (or on it, for a file), of those the ruleset
// handles. A path the host does not have needs no rule.
bool allow(const std::string &path, uint64_t rights, uint64_t handled, std::string *error) {
    int fd = open(path.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0)
        return true;
    struct stat st;
    bool ok = fstat(fd, &st) == 0;
    PathBeneath rule{rights & handled & (ok && S_ISDIR(st.st_mode) ? ~0ull : (uint64_t)FS_OFFILE),
                     fd};
    ok = ok && syscall(SYS_landlock_add_rule, ruleset, RULE_PATH_BENEATH, &rule, 0) == 0;
    if (!ok)
        *error = "a rule for " + path + ": " + std::strerror(errno);
    close(fd);
    return ok;
}

// The dynamic loader of this build, which runs every dynamically linked
// program of it: the interpreter that dospc itself was started with.
int interpreter(struct dl_phdr_info *info, size_t, void *out) {
    for (int i = 0; i < info->dlpi_phnum; i++)
        if (info->dlpi_phdr[i].p_type == PT_INTERP)
            *static_cast<const char **>(out) =
                reinterpret_cast<const char *>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
    return 1; // the first object is the program itself
}

// The sanitizer builds' run-time reads /proc/self (the memory map) as every
// program starts, and runs the symbolizer from the library directories for
// its reports.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif
#else
constexpr bool SANITIZED = false;
#endif

bool addrules(const std::vector<std::string> &drives, uint64_t handled, std::string *error) {
    const uint64_t READ = FS_READ_FILE | FS_READ_DIR;
    const uint64_t DRIVE = READ | FS_WRITE_FILE | FS_EXECUTE | FS_MAKE_REG | FS_MAKE_DIR |
                           FS_REMOVE_FILE | FS_REMOVE_DIR | FS_REFER | FS_TRUNCATE;
    for (const std::string &d : drives)
        if (!allow(d, DRIVE, handled, error))
            return false;
    for (const char *lib : {"/lib", "/lib32", "/lib64", "/libx32", "/usr/lib", "/usr/lib32",
                            "/usr/lib64", "/usr/libx32", "/usr/local/lib"})
        if (!allow(lib, READ | (SANITIZED ? (uint64_t)FS_EXECUTE : 0), handled, error))
            return false;
    const char *loader = nullptr;
    dl_iterate_phdr(interpreter, &loader);
    if (loader && !allow(loader, FS_READ_FILE | FS_EXECUTE, handled, error))
        return false;
    return allow("/etc/ld.so.cache", FS_READ_FILE, handled, error) &&
           allow("/etc/localtime", FS_READ_FILE, handled, error) &&
           allow("/usr/share/zoneinfo", READ, handled, error) &&
           allow("/dev/null", FS_READ_FILE | FS_WRITE_FILE, handled, error) &&
           (!SANITIZED || allow("/proc", READ, handled, error));
}

// ---- the socket filter ------------------------------------------------------------

#if defined(__x86_64__)
#define FILTER_ARCH AUDIT_ARCH_X86_64
#elif defined(__aarch64__)
#define FILTER_ARCH AUDIT_ARCH_AARCH64
#endif

// The low 32 bits of a system call's argument n.
constexpr uint32_t arg(int n) {
    return (uint32_t)(offsetof(struct seccomp_data, args) + 8 * n +
                      (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? 4 : 0));
}

constexpr sock_filter stmt(uint16_t code, uint32_t k) {
    return sock_filter{code, 0, 0, k};
}
constexpr sock_filter jeq(uint32_t k, uint8_t yes, uint8_t no) {
    return sock_filter{BPF_JMP | BPF_JEQ | BPF_K, yes, no, k};
}

// No program of the PC has a use for a socket: socket() is refused,
// socketpair() but for a local pair, and io_uring, which could make sockets
// past the filter, is not there. Nor may a program type into a terminal it
// inherited (TIOCSTI, and TIOCLINUX's paste on a console): what it typed
// would run in the user's shell, off every drive.
int installfilter() {
#ifdef FILTER_ARCH
    const uint32_t ALLOW = SECCOMP_RET_ALLOW, REFUSE = SECCOMP_RET_ERRNO | EACCES,
                   NOSYS = SECCOMP_RET_ERRNO | ENOSYS;
    const uint16_t LOAD = BPF_LD | BPF_W | BPF_ABS, RET = BPF_RET | BPF_K;
    std::vector<sock_filter> code = {
        stmt(LOAD, offsetof(struct seccomp_data, arch)),
        jeq(FILTER_ARCH, 1, 0),
        stmt(RET, SECCOMP_RET_KILL_PROCESS), // another machine's system calls
        stmt(LOAD, offsetof(struct seccomp_data, nr)),
#ifdef __x86_64__
        sock_filter{BPF_JMP | BPF_JGE | BPF_K, 0, 1, 0x40000000}, // the x32 calls
        stmt(RET, NOSYS),
#endif
        jeq(__NR_io_uring_setup, 0, 1),
        stmt(RET, NOSYS),
        jeq(__NR_ioctl, 0, 5),
        stmt(LOAD, arg(1)),
        jeq(TIOCSTI, 2, 0),
        jeq(TIOCLINUX, 1, 0),
        stmt(RET, ALLOW),
        stmt(RET, REFUSE),
        jeq(__NR_socketpair, 0, 4),
        stmt(LOAD, arg(0)),
        jeq(AF_UNIX, 0, 1),
        stmt(RET, ALLOW),
        stmt(RET, REFUSE),
        jeq(__NR_socket, 1, 0),
        stmt(RET, ALLOW),
        stmt(RET, REFUSE),
    };
    sock_fprog prog{(unsigned short)code.size(), code.data()};
    return prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog, 0, 0) == 0 ? 0 : errno;
#else
    return 0; // no filter for this machine: Landlock's rules alone
#endif
}

} // namespace

int landlockabi() {
    long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, RULESET_VERSION);
    return abi > 0 ? (int)abi : 0;
}

bool makesandbox(const std::vector<std::string> &drives, std::string *error) {
    int abi = landlockabi();
    if (abi == 0) {
        std::fputs("dospc: this kernel has no Landlock: the programs on the PC can reach every "
                   "file the user can (sockets stay refused)\n",
                   stderr);
        return true;
    }
    RulesetAttr attr{handledfs(abi), 0, 0};
    if (abi >= 4)
        attr.net = NET_BIND_TCP | NET_CONNECT_TCP;
    if (abi >= 6)
        attr.scoped = SCOPE_ABSTRACT_UNIX | SCOPE_SIGNAL;
    ruleset = (int)syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0);
    if (ruleset < 0) {
        *error = std::string("the Landlock rules: ") + std::strerror(errno);
        return false;
    }
    fcntl(ruleset, F_SETFD, FD_CLOEXEC);
    return addrules(drives, attr.fs, error);
}

int entersandbox() {
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return errno;
    if (int e = installfilter())
        return e;
    if (ruleset >= 0 && syscall(SYS_landlock_restrict_self, ruleset, 0) != 0)
        return errno;
    return 0;
}

} // namespace dospc
