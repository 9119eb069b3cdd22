// Installs the package's programs into the program directory: TOLVA.ZIP is
// unpacked there with PKUNZIP from the program diskette, the loose files are
// copied when the diskette holds them, and the directory goes on the PATH.
#include "installer/programs.h"

#include "installer/autoexec.h"
#include "installer/commands.h"
#include "installer/frame.h"
#include "installer/probes.h"
#include "platform/console.h"
#include "platform/process.h"
#include "platform/text.h"

namespace {

enum { COMMANDBUF = 150 };

// Copies one loose file from the diskette's root into the current directory
// when the diskette holds it; message is printed with the bare file name.
void copyloose(char drive, const char *name, const char *message) {
    char buf[COMMANDBUF];
    pc_snprintf(buf, sizeof buf, "%c:\\%s", drive, name);
    if (filemissing(buf))
        return;
    pc_printf(message, buf + 3);
    pc_snprintf(buf, sizeof buf, "COPY %c:\\%s", drive, name);
    runcommand(buf);
    checkcopy(drive, name);
}

} // namespace

const char *const programfiles[NPROGRAMFILES] = {"KORBAN.EXE", "TOLVA.EXE",  "VELTRI.EXE",
                                                 "DRENNO.EXE", "MORVEL.EXE", "PARIDO.EXE",
                                                 "FERNIK.EXE"};

void installprograms(char drive, char *programdir) {
    if (changedir(programdir) != 0)
        failhere("Unable to access directory %s\n", programdir, ABORTED, 1);
    char buf[COMMANDBUF];
    pc_snprintf(buf, sizeof buf, "%c:\\pkunzip.exe %c:\\tolva.zip", drive, drive);
    runcommand(buf);
    checkpresent(programfiles, NPROGRAMFILES);
    copyloose(drive, "TOLVA.TPG", "\nCopying file : %s   ");
    copyloose(drive, "README.1ST", "Copying file : %s  ");
    pressanykey();
    drawframe('Y', 'N');
    updateautoexec(programdir);
}
