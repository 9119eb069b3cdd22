// TLSETUP's entry and the order of its steps: the start-drive and program
// disk checks, the program directory (an installation found in the current
// directory or along PATH, else C:\TL), new installation or update, the
// programs, the optional sample database and the closing screen.
#include "installer/mainflow.h"

#include "installer/autoexec.h"
#include "installer/frame.h"
#include "installer/pathprompt.h"
#include "installer/probes.h"
#include "installer/programs.h"
#include "installer/samples.h"
#include "platform/console.h"
#include "platform/disk.h"
#include "platform/file.h"
#include "platform/process.h"
#include "platform/text.h"

namespace {

enum {
    DIRBUF = 128,  // a directory, as the flow holds it
    JOINBUF = 132, // a found directory joined with a program name
    FULLNAME = 300 // a place searched by findonpath, with the file name
};

// One place that findonpath searches: dir (n characters of it) joined with
// name, a backslash between them unless dir already ends in one, in '/' or in
// ':'. When the file exists there, directory receives dir without that
// separator (a drive's colon stays: "C:") and the result is true. A place whose
// name would not fit, or whose directory the flow could not hold, is passed over.
bool searchplace(const char *dir, int n, const char *name, char *directory) {
    char full[FULLNAME];
    if (n + 1 + pc_strlen(name) >= (int)sizeof full)
        return false;
    pc_memcpy(full, dir, (size_t)n);
    int cut = n;
    if (n > 0 && (dir[n - 1] == '\\' || dir[n - 1] == '/'))
        cut = n - 1;
    else if (n == 0 || dir[n - 1] != ':')
        full[n++] = '\\';
    pc_strlcpy(full + n, name, (int)sizeof full - n);
    if (cut >= DIRBUF)
        return false;
    uint16_t attr;
    if (pc_getattr(full, &attr) != 0)
        return false;
    pc_memcpy(directory, full, (size_t)cut);
    directory[cut] = 0;
    return true;
}

// The sample directory first proposed: SAMPLE below the program directory,
// unless that would not fit the path field (which would cut it back to the
// program directory itself); then that of a fresh installation.
void proposesample(const char *programpath, char *samplepath) {
    int n = pc_strlen(programpath);
    const char *sep = n > 0 && programpath[n - 1] == '\\' ? "" : "\\";
    if (pc_snprintf(samplepath, DIRBUF, "%s%sSAMPLE", programpath, sep) > PATHFIELD)
        pc_strlcpy(samplepath, "C:\\TL\\SAMPLE", DIRBUF);
}

// The source drive, the first letter of the installer's own path, after the
// first frame: A: or B:, holding the program diskette, else the run ends.
char sourcedrive(int argc, char *argv[]) {
    char drive = argc > 0 && argv[0] ? (char)pc_toupper((unsigned char)argv[0][0]) : 0;
    drawframe('Y', 'N');
    if (drive != 'A' && drive != 'B') {
        pc_printf("This install program must be run from drive \"A\" or \"B\"\n");
        pc_exit(1);
    }
    if (checkprogramdisk(drive)) {
        const char letter[2] = {drive, 0};
        failend("Program Disk not located in drive \"%s\".\n", letter, ABORTED, 1);
    }
    return drive;
}

// The program directory first proposed: that of an installation found, else
// C:\TL.
void proposeprogram(char *programpath) {
    pc_strlcpy(programpath, "C:\\TL", DIRBUF);
    char found[DIRBUF];
    if (findinstalled(found) == 0) {
        pc_strlcpy(programpath, found, DIRBUF);
        // An installation in a drive's root is found as "C:", which the path
        // test refuses: the root is "C:\".
        if (pc_strlen(programpath) == 2 && programpath[1] == ':')
            pc_strlcpy(programpath + 2, "\\", DIRBUF - 2);
    }
}

bool canopen(const char *path) {
    int fd = pc_open(path, PC_O_READ | PC_O_BINARY);
    if (fd < 0)
        return false;
    pc_close(fd);
    return true;
}

// dir holds name too (a joined name that would not fit counts as no).
bool holds(const char *dir, const char *name) {
    char full[JOINBUF];
    return pc_snprintf(full, sizeof full, "%s\\%s", dir, name) < (int)sizeof full && canopen(full);
}

} // namespace

int16_t findonpath(const char *name, char *directory) {
    directory[0] = 0;
    char cwd[FULLNAME];
    if (pc_getcwd(0, cwd, sizeof cwd) == 0 && searchplace(cwd, pc_strlen(cwd), name, directory))
        return 0;
    // PATH: elements apart by ';', a run of them counting as one.
    const char *p = pc_getenv("PATH");
    while (p && *p) {
        while (*p == ';')
            p++;
        const char *end = p;
        while (*end && *end != ';')
            end++;
        if (end > p && searchplace(p, (int)(end - p), name, directory))
            return 0;
        p = end;
    }
    return 1;
}

int16_t findinstalled(char *directory) {
    char tolva[DIRBUF], korban[DIRBUF];
    if (findonpath("TOLVA.EXE", tolva) != 0)
        return 1;
    if (findonpath("KORBAN.EXE", korban) != 0)
        return 1;
    const char *result;
    if (pc_strcmp(tolva, korban) == 0)
        result = korban;
    else if (holds(tolva, "KORBAN.EXE"))
        result = tolva;
    else if (holds(korban, "TOLVA.EXE"))
        result = korban;
    else
        return 1;
    pc_strlcpy(directory, result, DIRBUF);
    return 0;
}

int16_t checkprogramdisk(char drive) {
    if (drivenotready((int16_t)(drive - 64)))
        return 1;
    char name[DIRBUF];
    pc_snprintf(name, sizeof name, "%c:\\TOLVA.ZIP", drive);
    if (filemissing(name))
        return 1;
    pc_snprintf(name, sizeof name, "%c:\\PKUNZIP.EXE", drive);
    if (filemissing(name))
        return 1;
    return 0;
}

int pc_main(int argc, char *argv[]) {
    bgcolor = 0;
    fgcolor = 7;
    autoexecchanged = 0;
    pc_settextcolor(fgcolor);
    pc_setbkcolor(bgcolor);

    char drive = sourcedrive(argc, argv);
    char programpath[DIRBUF];
    proposeprogram(programpath);

    int16_t direxists = getprogrampath(programpath);
    char samplepath[DIRBUF];
    proposesample(programpath, samplepath);

    if (!direxists && pc_mkdir(programpath) != 0)
        failend("Unable to create directory %s\n", programpath, ABORTED, 2);
    if (changedir(programpath) != 0)
        failend("Unable to access directory %s\n", programpath, ABORTED_BARE, 2);

    bool newinstall = filemissing("KORBAN.EXE") || filemissing("TOLVA.EXE");
    drawframe('Y', 'N');
    if (newinstall) {
        pc_printf("Installing executable files.\n");
    } else {
        pc_printf("%s\n", programpath);
        pc_printf("Update existing Tolvara files? (Y/N) : ");
        if (!getyesno())
            abortinstall();
        drawframe('Y', 'N');
        pc_printf("Updating executable files.\n");
    }
    // The earlier program files are replaced by installprograms, which
    // tests the archive first and removes them once the new ones are in.
    installprograms(drive, programpath);
    pc_printf(newinstall ? "\nInstallation" : "\nUpdate");
    pc_printf(" complete.\n");
    pressanykey();

    drawframe('Y', 'N');
    pc_printf("Install sample database (Y/N) : ");
    if (getyesno()) {
        pc_printf("Y\n");
        installsamples(drive, programpath, samplepath);
    } else {
        pc_printf("N\n");
    }

    drawframe('Y', 'N');
    pc_printf("\nInstallation complete.\n");
    if (autoexecchanged)
        pc_printf("Please reboot system to make changes to autoexec.bat active.\n");
    return 0;
}
