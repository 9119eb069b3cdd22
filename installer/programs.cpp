// Installs the package's programs into the program directory: TOLVA.ZIP is
// tested first when earlier programs are there to be replaced, then
// unpacked there with PKUNZIP from the program diskette, the loose files are
// copied when the diskette holds them, and the directory goes on the PATH.
// Every file replaced is moved aside until its replacement is proven.
#include "installer/programs.h"

#include "installer/autoexec.h"
#include "installer/commands.h"
#include "installer/explain.h"
#include "installer/frame.h"
#include "installer/mainflow.h"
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
    copyfromdrive(drive, name);
}

// Before earlier programs are replaced, the archive is tested by the
// unpacker itself, run directly so that its exit code counts whatever the
// interpreter would answer, its listing sent to NUL; a damaged archive ends
// the run with the installed files as they were.
void testarchive(char drive) {
    bool earlier = false;
    for (const char *file : programfiles)
        earlier = earlier || !filemissing(file);
    if (!earlier)
        return;
    char program[COMMANDBUF], args[COMMANDBUF];
    pc_snprintf(program, sizeof program, "%c:\\PKUNZIP.EXE", drive);
    pc_snprintf(args, sizeof args, "-t %c:\\TOLVA.ZIP", drive);
    pc_seterrno(0);
    int result = pc_spawn(program, args, PC_OUT_NUL);
    if (result < 0)
        explainerror(); // the unpacker could not be started
    if (result != 0) {
        pc_printf("\nTOLVA.ZIP on drive %c: is damaged. The installed files are kept.\n", drive);
        pressanykey();
        pc_exit(3);
    }
}

} // namespace

const char *const programfiles[NPROGRAMFILES] = {"KORBAN.EXE", "TOLVA.EXE",  "VELTRI.EXE",
                                                 "DRENNO.EXE", "MORVEL.EXE", "PARIDO.EXE",
                                                 "FERNIK.EXE"};

void installprograms(char drive, char *programdir) {
    if (changedir(programdir) != 0)
        failhere("Unable to access directory %s\n", programdir, ABORTED, 1);
    // The diskette may have been changed since the start: the unpacker is
    // never run from another diskette, which would read inconsistent data
    // (DOSBox's drive loops for ever loading a program from an image changed
    // beneath it).
    if (checkprogramdisk(drive)) {
        const char letter[2] = {drive, 0};
        failhere("Program Disk not located in drive \"%s\".\n", letter, ABORTED, 1);
    }
    testarchive(drive);
    // The earlier programs go only once the new ones are in place.
    for (const char *file : programfiles)
        setaside(file);
    char buf[COMMANDBUF];
    pc_snprintf(buf, sizeof buf, "%c:\\pkunzip.exe %c:\\tolva.zip", drive, drive);
    runcommand(buf);
    checkpresent(programfiles, NPROGRAMFILES);
    keepresults();
    copyloose(drive, "TOLVA.TPG", "\nCopying file : %s   ");
    copyloose(drive, "README.1ST", "Copying file : %s  ");
    pressanykey();
    drawframe('Y', 'N');
    updateautoexec(programdir);
}
