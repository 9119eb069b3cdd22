// dospc's options: what the command line asks for, checked as far as can
// be before the PC exists.
#include "tools/dospc/options.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "platform/host/names.h"
#include "platform/host/pcstate.h"

using namespace hostpc;

namespace dospc {

namespace {

// Goes to standard output, and only for -h or --help; a bad command line gets the short message of
// usage() instead. An option described here also needs its entry in KNOWN and its branch in
// take().
const char USAGE[] =
    "usage: dospc [OPTION...] [--] PROGRAM [ARG...]\n"
    "Runs the DOS program PROGRAM on an emulated PC. PROGRAM is named as on DOS's command\n"
    "line: A:\\TLSETUP.EXE, A:TLSETUP, or a name looked for in the current directory and\n"
    "along the PC's PATH (.COM, then .EXE, then .BAT when it has no extension).\n"
    "  --drive X=DIR[,DIR...]  map drive X: to host directory DIR; A: and B: take a list of\n"
    "                          diskettes, the first inserted ('-' is no diskette);\n"
    "                          an unmapped B: is an empty diskette drive\n"
    "  --set NAME=VALUE        a DOS environment variable (default: COMSPEC=C:\\COMMAND.COM)\n"
    "  --cd X:\\PATH            current drive and directory (default: C:\\, else A:\\)\n"
    "  --free X=BYTES          drive X: reports BYTES free bytes\n"
    "  --keys FILE             keystrokes from a key script instead of the keyboard\n"
    "  --screen FILE           write the final screen to FILE\n"
    "  --trace FILE            write the screen before each keystroke, and the final one\n"
    "  --png FILE              write the final screen to FILE as a PNG picture\n"
    "  --png-trace PREFIX      write each screen of the trace as PREFIX-N.png\n"
    "\n"
    "In the terminal (80 x 25; at 80 x 24 the screen follows the cursor; smaller pauses):\n"
    "  Ctrl-F4 or Ctrl-F5      put the next diskette into A: (and B:)\n"
    "  Ctrl-F9                 end the run\n"
    "  Ctrl-C                  a key for the PC's program (03h), as on DOS\n"
    "\n"
    "A key script is a text of keystrokes: every character is its key, line ends are\n"
    "ignored, and {...} names a key, in any case:\n"
    "  {Enter} {Esc} {Tab} {Backspace} {Space} {Up} {Down} {Left} {Right} {Home} {End}\n"
    "  {PgUp} {PgDn} {Ins} {Del} {F1}..{F12}, each also with Shift-, Ctrl- or Alt-\n"
    "  ({Shift-Tab}, {Ctrl-Left}, {Alt-F4})\n"
    "  {0xNN}     one raw key code ({0x00}{0x3B} is F1 spelt out)\n"
    "  {AltHeld}  the next poll of the Alt key finds it held, with no key waiting\n"
    "  {Swap X}   the next diskette goes into drive X: at this point\n"
    "\n"
    "Exit status: the program's own exit code, or\n"
    "  125    the program waited for a key after the key script was used up\n"
    "         (or, without a terminal and --keys, for any key)\n"
    "  126    a bad command line, or the PC could not be set up\n"
    "  127    PROGRAM cannot be found or started\n"
    "  128+N  the program, or dospc, was ended by signal N (143: Ctrl-F9 or SIGTERM,\n"
    "         130: SIGINT, 129: SIGHUP or the terminal went away)\n";

} // namespace

// The one line that matters, and where the rest is: the whole usage text
// would scroll it out of sight.
[[noreturn]] void usage(const std::string &msg) {
    // Callers rely on this never returning: they use the checked value right after the call, with
    // no return of their own.
    std::fprintf(stderr, "dospc: %s\ndospc --help lists the options\n", msg.c_str());
    std::exit(EXIT_USAGE);
}

// stat follows symbolic links, so a link to a directory counts; a path that cannot be examined
// gives false, the same as a missing one.
bool isdir(const std::string &p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string absolute(const std::string &p) {
    if (p.empty() || p[0] == '/')
        return p;
    char cwd[HOSTPATH];
    if (!getcwd(cwd, sizeof cwd))
        return p;
    // Joined as text only, with nothing resolved: ../x in /home/u becomes /home/u/../x.
    return std::string(cwd) + "/" + p;
}

namespace {

// Checks just the letter and the '=', so the rest may be empty; callers read it from index 2. The
// letter comes back in upper case, which lets c= and C= count as the same drive.
char driveletter(const std::string &v, const char *opt) {
    if (v.size() < 2 || v[1] != '=' || !std::isalpha((unsigned char)v[0]))
        usage(std::string(opt) + " wants X=..., X a drive letter: " + v);
    return (char)std::toupper((unsigned char)v[0]);
}

// --drive X=DIR[,DIR...]
void adddrive(Options &o, const std::string &value) {
    char x = driveletter(value, "--drive");
    Options::DriveMap m{x, {}};
    std::stringstream list(value.substr(2));
    std::string dir;
    // An empty piece between commas is kept and then fails the directory check below, while a
    // comma at the very end adds nothing: A=d1,,d2 is refused, A=d1, is one diskette.
    while (std::getline(list, dir, ','))
        m.dirs.push_back(dir);
    if (m.dirs.empty())
        usage("--drive " + std::string(1, x) + "= names no directory");
    for (const std::string &d : m.dirs) {
        // The dash stays in the list as an entry of its own, so it keeps its place among the
        // diskettes. For other drives it is an ordinary directory name.
        if (d == "-" && (x == 'A' || x == 'B'))
            continue;
        if (!isdir(d))
            usage("--drive " + std::string(1, x) + ": no such directory: " + d);
        // The length is tested on the absolute form, though the list keeps d as typed; >= leaves
        // room for the terminating zero.
        if (absolute(d).size() >= HOSTPATH)
            usage("--drive " + std::string(1, x) + ": the path is too long: " + d);
    }
    if (m.dirs.size() > 1 && x != 'A' && x != 'B')
        usage("only the diskette drives A: and B: take several directories");
    if (m.dirs.size() > MAXDISKETTES)
        usage("at most " + std::to_string((int)MAXDISKETTES) + " diskettes a drive");
    for (Options::DriveMap &old : o.drives)
        if (old.letter == x)
            usage("drive " + std::string(1, x) + ": is mapped twice");
    o.drives.push_back(m);
}

// --set NAME=VALUE: the name upper case, as DOS keeps it.
void addvariable(Options &o, const std::string &value) {
    // The first '=' splits, so a value may hold more of them: A=B=C sets A to B=C. An empty value
    // is accepted, an empty name is not.
    size_t e = value.find('=');
    if (e == 0 || e == std::string::npos)
        usage("--set wants NAME=VALUE: " + value);
    o.env.push_back({hostpc::upper(value.substr(0, e)), value.substr(e + 1)});
}

// --free X=BYTES
void addfree(Options &o, const std::string &value) {
    char x = driveletter(value, "--free");
    char *end = nullptr;
    // strtoll reports overflow through errno but never clears it, so an older error would
    // otherwise reject a good number.
    errno = 0;
    long long n = std::strtoll(value.c_str() + 2, &end, 10);
    // The size test is needed because strtoll turns the empty text of "C=" into 0 with *end at the
    // terminator, which would pass as zero bytes. *end catches trailing text such as 12k.
    if (value.size() == 2 || *end || n < 0 || errno)
        usage("--free wants X=BYTES: " + value);
    o.free.push_back({x, (int64_t)n});
}

// One option with its value, its name one of KNOWN.
void take(Options &o, const std::string &name, const std::string &value) {
    if (name == "--drive") {
        adddrive(o, value);
    } else if (name == "--set") {
        addvariable(o, value);
    } else if (name == "--cd") {
        // Only the drive prefix is checked here, so a bare C: passes and the directory itself is
        // not looked up.
        if (value.size() < 2 || value[1] != ':' || !std::isalpha((unsigned char)value[0]))
            usage("--cd wants X:\\PATH: " + value);
        o.cd = value;
    } else if (name == "--free") {
        addfree(o, value);
    } else if (name == "--keys") {
        o.keys = value;
    } else if (name == "--screen") {
        o.screen = value;
    } else if (name == "--png") {
        o.png = value;
    } else if (name == "--png-trace") {
        o.pngtrace = value;
    } else {
        // Reached by --trace alone, as long as every other name in KNOWN has a branch above.
        o.trace = value;
    }
}

const char *const KNOWN[] = {"--drive",  "--set",   "--cd",  "--free",     "--keys",
                             "--screen", "--trace", "--png", "--png-trace"};

} // namespace

// Works from left to right and stops at the first bad option, so whatever comes back has passed
// every check here.
Options parseoptions(int argc, char **argv) {
    Options o;
    int i = 1;
    for (; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--") {
            i++;
            break;
        }
        if (a == "-h" || a == "--help") {
            std::fputs(USAGE, stdout);
            std::exit(0);
        }
        // The first word that is no option is PROGRAM, a lone dash included; later words are left
        // for the program even when they start with a dash.
        if (a.size() < 2 || a[0] != '-')
            break;
        std::string name = a, value;
        size_t eq = a.find('=');
        // Splits at the first '=' only: --drive=C=/dos gives the name --drive and the value
        // C=/dos.
        bool inline_value = a.compare(0, 2, "--") == 0 && eq != std::string::npos;
        if (inline_value) {
            name = a.substr(0, eq);
            value = a.substr(eq + 1);
        }
        bool known = false;
        for (const char *k : KNOWN)
            known |= name == k;
        if (!known)
            usage("unknown option " + name);
        if (!inline_value) {
            // The next word is taken whatever it looks like, so --keys --screen reads keys from a
            // file named --screen.
            if (i + 1 >= argc)
                usage(name + " wants a value");
            value = argv[++i];
        }
        take(o, name, value);
    }
    // Also reached when -- is the last word, since i has already moved past it.
    if (i >= argc)
        usage("no PROGRAM given");
    o.program = argv[i++];
    for (; i < argc; i++)
        o.args.push_back(argv[i]);
    return o;
}

} // namespace dospc
