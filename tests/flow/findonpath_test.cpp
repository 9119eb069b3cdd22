// Finding an installation: the current directory first, then each PATH
// element; the directory cut from the full name; and which directory
// findinstalled proposes when the two programs lie apart.
#include <gtest/gtest.h>

#include <cstring>

#include "installer/mainflow.h"
#include "platform/host/testpc.h"
#include "tests/flow/machine.h"

namespace {

using flow::Machine;

struct Found {
    int16_t result;
    std::string dir;
};

// The buffer starts full of '#', so neither the expected directory nor the expected "" can be
// there by chance. A failed search must therefore store an empty string itself. The bounded
// strnlen keeps the copy inside the 128 bytes if no terminator was written.
Found find(const char *name) {
    char dir[128];
    std::memset(dir, '#', sizeof dir);
    Found f;
    hostpc::run([&] { f.result = findonpath(name, dir); });
    f.dir = std::string(dir, strnlen(dir, sizeof dir));
    return f;
}

TEST(FindOnPath, Places) {
    // A directory name that the flow's 128-byte buffers could not hold.
    std::string deep = "C:";
    // Each part adds 9 characters, so with the drive the name has 2 + 15 * 9 = 137, more than a
    // 128-byte buffer takes.
    for (int i = 0; i < 15; i++)
        deep += "\\DEEPDIR" + std::to_string(i % 10);
    // The overlong element comes first, so the search passes only if it steps over it and still
    // reaches C:\OLD.
    const std::string longpath = std::string(400, 'E') + ";C:\\OLD";
    const std::string deeppath = deep + ";C:\\OLD";
    struct Case {
        const char *what;
        const char *cwd;
        const char *path;                 // nullptr: unset
        std::vector<std::string> holders; // directories holding TOLVA.EXE
        int16_t result;
        // The directory comes back without its last backslash: C:\OLD\TOLVA.EXE gives C:\OLD, and
        // C:\TOLVA.EXE gives C: for the root.
        const char *dir;
    } cases[] = {
        {"current directory", "C:\\CUR", "C:\\OLD", {"C:\\CUR", "C:\\OLD"}, 0, "C:\\CUR"},
        {"root as current directory", "C:\\", "C:\\OLD", {"C:\\", "C:\\OLD"}, 0, "C:"},
        {"first PATH element that holds it",
         "C:\\",
         "C:\\DOS;C:\\OLD;C:\\NEW",
         {"C:\\OLD", "C:\\NEW"},
         0,
         "C:\\OLD"},
        {"runs of separators", "C:\\", ";;C:\\DOS;;;C:\\OLD;", {"C:\\OLD"}, 0, "C:\\OLD"},
        {"element ending in a backslash", "C:\\", "C:\\OLD\\", {"C:\\OLD"}, 0, "C:\\OLD"},
        {"root element", "C:\\DOS", "C:\\", {"C:\\"}, 0, "C:"},
        {"drive element", "A:\\", "C:", {"C:\\"}, 0, "C:"},
        {"too long an element is passed over", "C:\\", longpath.c_str(), {"C:\\OLD"}, 0, "C:\\OLD"},
        {"too deep a directory is passed over",
         "C:\\",
         deeppath.c_str(),
         {deep, "C:\\OLD"},
         0,
         "C:\\OLD"},
        {"too deep a current directory is passed over",
         deep.c_str(),
         "C:\\OLD",
         {deep, "C:\\OLD"},
         0,
         "C:\\OLD"},
        {"nowhere", "C:\\", "C:\\DOS;C:\\OLD", {}, 1, ""},
        {"PATH unset", "C:\\", nullptr, {"C:\\OLD"}, 1, ""},
        {"PATH empty", "C:\\", "", {"C:\\OLD"}, 1, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new machine for each case, so that a TOLVA.EXE from an earlier row cannot satisfy a
        // later one.
        Machine m;
        for (const char *d : {"C:\\CUR", "C:\\OLD", "C:\\NEW", "C:\\DOS\\SUB"})
            m.mkdir(d);
        m.mkdir(deep.c_str());
        // A root already ends in a backslash: "C:\" becomes C:\TOLVA.EXE, while "C:\OLD" needs one
        // put in between.
        for (const std::string &h : c.holders)
            m.write(((h.back() == '\\' ? h : h + "\\") + "TOLVA.EXE").c_str(), "T\r\n");
        hostpc::setcurrent(c.cwd);
        // Machine sets PATH to C:\DOS, so the row without a PATH has to remove it; an empty PATH
        // is a case of its own.
        if (c.path)
            hostpc::setdosenv("PATH", c.path);
        else
            hostpc::unsetdosenv("PATH");
        Found f = find("TOLVA.EXE");
        EXPECT_EQ(f.result, c.result);
        EXPECT_EQ(f.dir, c.dir);
    }
}

TEST(FindInstalled, TheDirectoryThatHoldsBoth) {
    struct Case {
        const char *what;
        const char *path;
        std::vector<std::string> tolva, korban; // directories holding each
        int16_t result;
        const char *dir;
    } cases[] = {
        {"both together", "C:\\DOS;C:\\OLD", {"C:\\OLD"}, {"C:\\OLD"}, 0, "C:\\OLD"},
        {"the search program's directory holds both",
         "C:\\TOOLS;C:\\OLD",
         {"C:\\OLD"},
         {"C:\\TOOLS", "C:\\OLD"},
         0,
         "C:\\OLD"},
        {"the indexer's directory holds both",
         "C:\\OLD;C:\\TOOLS",
         {"C:\\OLD", "C:\\TOOLS"},
         {"C:\\TOOLS"},
         0,
         "C:\\TOOLS"},
        {"neither holds both", "C:\\OLD;C:\\TOOLS", {"C:\\OLD"}, {"C:\\TOOLS"}, 1, ""},
        {"no indexer", "C:\\OLD", {"C:\\OLD"}, {}, 1, ""},
        {"no search program", "C:\\OLD", {}, {"C:\\OLD"}, 1, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Machine m;
        m.mkdir("C:\\OLD");
        m.mkdir("C:\\TOOLS");
        for (const std::string &d : c.tolva)
            m.write((d + "\\TOLVA.EXE").c_str(), "T\r\n");
        for (const std::string &d : c.korban)
            m.write((d + "\\KORBAN.EXE").c_str(), "K\r\n");
        hostpc::setdosenv("PATH", c.path);
        // Both start with values that no row expects from a finished search: 9 is neither 0 nor 1,
        // and the text shows whether the buffer was touched.
        char dir[128] = "unchanged";
        int16_t result = 9;
        hostpc::run([&] { result = findinstalled(dir); });
        EXPECT_EQ(result, c.result);
        // On failure the caller's buffer must keep its contents, unlike findonpath, which empties
        // it. The dir of a failing row is therefore not compared.
        EXPECT_EQ(std::string(dir), c.result == 0 ? c.dir : "unchanged");
    }
}

} // namespace
