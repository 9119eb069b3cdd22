// Installs the sample database from its own diskette: a tree of four
// subdirectories under the sample directory, the three monthly archives copied
// and unpacked, the indexer's batch file and directory list, and on request
// the first indexing run through a temporary batch file.
#include "installer/samples.h"

#include "installer/autoexec.h"
#include "installer/commands.h"
#include "installer/frame.h"
#include "installer/pathprompt.h"
#include "installer/probes.h"
#include "platform/console.h"
#include "platform/disk.h"
#include "platform/file.h"
#include "platform/keyboard.h"
#include "platform/process.h"
#include "platform/text.h"

namespace {

// A subdirectory path: the sample directory (a 128-byte buffer) with a
// backslash and a name of five letters always fits.
enum { SUBDIR = 136, COMMANDBUF = 200, NAMEBUF = 100 };

// The three months of the sample database, each in a subdirectory of its own.
struct month {
    const char *dir;
    const char *archive;
    const char *copying; // the copy message, 30 characters
};
const month months[3] = {
    {"OCT89", "OCT89.ZIP", "Copying file : OCT89.ZIP      "},
    {"NOV89", "NOV89.ZIP", "Copying file : NOV89.ZIP      "},
    {"DEC89", "DEC89.ZIP", "Copying file : DEC89.ZIP      "},
};

void makedir(int16_t exists, const char *path) {
    if (!exists && pc_mkdir(path) != 0)
        failend("Unable to create directory %s\n", path, ABORTED, 2);
}

void enterdir(char *path) {
    if (changedir(path) != 0)
        failend("Unable to access directory %s\n", path, ABORTED_BARE, 2);
}

void copyfromdisk(char drive, const char *message, const char *name) {
    pc_printf("%s", message);
    copyfromdrive(drive, name);
}

// A text file in the current directory, written line by line. Every write and
// the close are checked: a file that could not be written whole is removed
// and ends the run as a file that could not be created.
struct textfile {
    const char *name;
    int fd;
    bool ok;
};

[[noreturn]] void failfile(const char *name) {
    failend("Unable to open file \"%s\"\n", name, ABORTED_BARE, 1);
}

textfile createfile(const char *name) {
    textfile f = {name, pc_open(name, PC_O_CREATE | PC_O_TEXT), true};
    if (f.fd < 0)
        failfile(name);
    return f;
}

void put(textfile &f, const char *s) {
    if (f.ok && pc_puts(f.fd, s) != 0)
        f.ok = false;
}

void closefile(textfile &f) {
    if (pc_close(f.fd) != 0)
        f.ok = false;
    if (!f.ok) {
        pc_remove(f.name);
        failfile(f.name);
    }
}

// Waits until the Sample Database disk is in the drive; Esc ends the run.
void waitfordisk(char drive) {
    drawframe('Y', 'N');
    for (;;) {
        drawframe('N', 'Y');
        pc_printf("Please insert Sample Database disk in drive %c:.\n", drive);
        pc_printf("Press any key to continue.");
        while (!pc_kbhit()) {
        }
        int key = pc_getch();
        if (key == 27)
            abortinstall();
        if (key == 0)
            pc_getch();
        if (checksampledisk(drive) == 0)
            return;
    }
}

void writereindex() {
    textfile f = createfile("REINDEX.BAT");
    put(f, "@echo off\n");
    put(f, "\n");
    put(f, "REM This batch file indexes the Sample Database\n");
    put(f, "\n");
    put(f, "KORBAN paths.lst /br /nums\n");
    put(f, "TOLVA /new\n");
    put(f, "TOLVA paths.lst\n");
    put(f, "\n");
    put(f, "@echo on\n");
    closefile(f);
}

void writepaths(char sub[][SUBDIR]) {
    textfile f = createfile("PATHS.LST");
    put(f, ";This file contains the directory paths for all the\n");
    put(f, ";subdirectories in the Sample Database\n");
    put(f, "\n");
    put(f, ";To create a comment, use a leading semi-colon\n");
    put(f, "\n");
    for (int i = 0; i < 3; i++) {
        put(f, sub[i]);
        put(f, "\n");
    }
    closefile(f);
}

void runindexing(const char *programdir) {
    textfile f = createfile("TMPINDEX.BAT");
    put(f, "@echo off\n");
    if (f.ok && writepathstatement(f.fd, programdir) != 0)
        f.ok = false;
    put(f, "KORBAN paths.lst /br /nums\n");
    put(f, "TOLVA /new\n");
    put(f, "TOLVA paths.lst\n");
    closefile(f);
    runcommand("TMPINDEX.BAT");
    pc_remove("TMPINDEX.BAT");
}

} // namespace

int16_t checksampledisk(char drive) {
    if (drivenotready((int16_t)(drive - 64)))
        return 1;
    static const char *const files[] = {"EXCLUDE.LST", "PKUNZIP.EXE", "OCT89.ZIP", "NOV89.ZIP",
                                        "DEC89.ZIP"};
    char name[NAMEBUF];
    for (const char *file : files) {
        pc_snprintf(name, sizeof name, "%c:\\%s", drive, file);
        if (filemissing(name))
            return 1;
    }
    return 0;
}

void installsamples(char drive, const char *programdir, char *sampledir) {
    waitfordisk(drive);
    int16_t exists = getsamplepath(sampledir);
    drawframe('Y', 'N');

    // OCT89, NOV89, DEC89, then INDEX.
    char sub[4][SUBDIR];
    for (int i = 0; i < 3; i++)
        pc_snprintf(sub[i], SUBDIR, "%s\\%s", sampledir, months[i].dir);
    pc_snprintf(sub[3], SUBDIR, "%s\\INDEX", sampledir);

    pc_printf("Creating subdirectory %s\n\n", sampledir);
    makedir(exists, sampledir);

    for (int i = 0; i < 4; i++) {
        pc_printf(i == 0 ? "Creating subdirectory %s\n" : "\nCreating subdirectory %s\n", sub[i]);
        makedir(exists, sub[i]);
        enterdir(sub[i]);
        if (i == 3)
            break;
        copyfromdisk(drive, months[i].copying, months[i].archive);
        if (i == 0)
            copyfromdisk(drive, "Copying file : EXCLUDE.LST    ", "EXCLUDE.LST");
    }

    pc_printf("Creating file REINDEX.BAT\n");
    writereindex();
    pc_printf("Creating file PATHS.LST\n");
    writepaths(sub);

    pc_printf("\nUncompressing Sample files.\n");
    char buf[COMMANDBUF];
    for (int i = 0; i < 3; i++) {
        enterdir(sub[i]);
        pc_snprintf(buf, sizeof buf, "%c:\\PKUNZIP.EXE %s", drive, months[i].archive);
        setasidemembers(months[i].archive);
        runcommand(buf);
        checkunpacked(months[i].archive);
        keepresults();
        pc_remove(months[i].archive);
    }
    enterdir(sub[3]);

    drawframe('Y', 'N');
    pc_printf("The following step requires 10 - 20 minutes depending on hardware.\n");
    pc_printf("\n");
    pc_printf("Index sample database now? (Y/N) : ");
    if (!getyesno()) {
        pc_printf("N\n");
        return;
    }
    pc_printf("Y\n");
    runindexing(programdir);
}
