// The failure report: each known error number gives its title and an
// explanation of the promised shape; every other gives the prompt alone; the
// run always ends with 3 and leaves the key waiting.
#include <gtest/gtest.h>

#include "installer/explain.h"
#include "platform/host/testpc.h"
#include "platform/process.h"
#include "tests/flow/machine.h"

namespace {

struct Entry {
    int number;
    const char *title;
    std::vector<int> paragraphs; // lines in each paragraph
};

const Entry entries[] = {
    {PC_ENOENT, "No such file or directory.", {4}},
    {PC_E2BIG, "Arg list too long.", {3, 2}},
    {PC_ENOEXEC, "Exec format error.", {3}},
    {PC_EBADF, "Bad file number.", {4}},
    {PC_ECHILD, "No child processes.", {3}},
    {PC_EAGAIN, "No more processes.", {4}},
    {PC_ENOMEM, "Not enough core.", {5}},
    {PC_EACCES, "Permission denied.", {5, 6, 3}},
    {PC_EEXIST, "File exists.", {4}},
    {PC_EXDEV, "Cross-device link.", {2}},
    {PC_EINVAL, "Invalid argument.", {4}},
    {PC_EMFILE, "Too many open files.", {2}},
    {PC_ENOSPC, "No space left on device.", {2}},
    {PC_EDOM, "Math argument.", {2}},
    {PC_ERANGE, "Result too large.", {6}},
    {PC_EDEADLOCK, "Resource deadlock would occur.", {2}},
};

int explain(int err) {
    hostpc::reset();
    pc_seterrno(err);
    hostpc::keys("x");
    return hostpc::run([] { explainerror(); });
}

TEST(Explain, EachKnownNumberGivesItsTitleAndExplanation) {
    for (const Entry &e : entries) {
        SCOPED_TRACE(e.title);
        EXPECT_EQ(explain(e.number), 3);
        EXPECT_EQ(hostpc::keysleft(), 1) << "the key stays waiting";
        std::vector<std::string> rows = flow::screen();
        EXPECT_EQ(rows[0], e.title);
        EXPECT_EQ(rows[1], "");
        // Paragraphs from row 3 on, one empty row between them; then the
        // empty row and the prompt.
        size_t r = 2;
        for (size_t p = 0; p < e.paragraphs.size(); p++) {
            if (p > 0) {
                EXPECT_EQ(rows[r++], "") << "between paragraphs";
            }
            for (int i = 0; i < e.paragraphs[p]; i++, r++) {
                EXPECT_NE(rows[r], "") << "row " << r + 1;
                EXPECT_LE(rows[r].size(), 53u) << rows[r];
            }
        }
        EXPECT_EQ(rows[r], "");
        EXPECT_EQ(rows[r + 1], "Press any key to continue.");
        int row, col;
        hostpc::cursor(&row, &col);
        EXPECT_EQ(row, (int)r + 2);
        EXPECT_EQ(col, 27) << "no line end after the prompt";
    }
}

TEST(Explain, OtherNumbersGiveThePromptAlone) {
    for (int err : {0, 1, 3, 6, 14, 35, 37, 200, -1}) {
        SCOPED_TRACE(err);
        EXPECT_EQ(explain(err), 3);
        EXPECT_EQ(flow::line(1), "");
        EXPECT_EQ(flow::line(2), "Press any key to continue.");
        EXPECT_EQ(flow::line(3), "");
    }
}

TEST(Explain, WaitsForAKey) {
    hostpc::reset();
    pc_seterrno(PC_ENOENT);
    EXPECT_EQ(hostpc::run([] { explainerror(); }), 125) << "no key: the key script runs out";
}

} // namespace
