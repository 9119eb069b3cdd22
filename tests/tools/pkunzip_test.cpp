// The unpacker stand-in on archives made here with libzip: deflated and
// stored members, members in folders, hostile names, damaged archives, a
// missing one, files replaced, programs kept runnable. It runs as a plain
// host command in the scratch directory (which is then its C:\) and once
// under dospc, as the installer runs it.
#include <sys/stat.h>
#include <zip.h>

#include <cstring>

#include "kit.h"

using namespace kit;

namespace {

struct Member {
    std::string name;
    std::string data;
    bool stored = false;
    int mode = 0644;
};

void makezip(const std::string &path, const std::vector<Member> &members) {
    int err = 0;
    zip_t *z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(z, nullptr);
    for (const Member &m : members) {
        // libzip copies the buffer when the archive is written at close.
        zip_source_t *src = zip_source_buffer(z, m.data.data(), m.data.size(), 0);
        zip_int64_t i = zip_file_add(z, m.name.c_str(), src, ZIP_FL_ENC_RAW);
        ASSERT_GE(i, 0) << m.name;
        zip_set_file_compression(z, (zip_uint64_t)i, m.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 9);
        zip_file_set_external_attributes(z, (zip_uint64_t)i, 0, ZIP_OPSYS_UNIX,
                                         (zip_uint32_t)(0100000 | m.mode) << 16);
    }
    ASSERT_EQ(zip_close(z), 0);
}

Result pkunzip(const Scratch &s, const std::string &archive) {
    return run({bin("pkunzip"), archive}, s.dir());
}

std::string text(int n) {
    std::string t;
    for (int i = 0; i < n; i++)
        t += "line " + std::to_string(i) + " of a sample document\r\n";
    return t;
}

TEST(Pkunzip, ExtractsDeflatedAndStoredMembersIntoTheCurrentDirectory) {
    Scratch s;
    makezip(s.path("T.ZIP"), {{"DEFL.TXT", text(200)},
                              {"STORED.TXT", text(3), true},
                              {"lower.txt", "x"},
                              {"folder/", ""},
                              {"folder/INNER.TXT", "inner"},
                              {"EMPTY.TXT", ""}});
    Result r = pkunzip(s, "T.ZIP");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "Searching ZIP: T.ZIP\n"
                     "   Inflating: DEFL.TXT\n"
                     "  Extracting: STORED.TXT\n"
                     "   Inflating: LOWER.TXT\n"
                     "   Inflating: INNER.TXT\n"
                     "   Inflating: EMPTY.TXT\n");
    EXPECT_EQ(readfile(s.path("DEFL.TXT")), text(200));
    EXPECT_EQ(readfile(s.path("STORED.TXT")), text(3));
    EXPECT_EQ(readfile(s.path("LOWER.TXT")), "x");
    EXPECT_EQ(readfile(s.path("INNER.TXT")), "inner");
    EXPECT_TRUE(exists(s.path("EMPTY.TXT")));
    EXPECT_FALSE(exists(s.path("folder")));
    // The archive's name without .ZIP works too, as with the DOS unpacker.
    EXPECT_EQ(pkunzip(s, "t").status, 0);
}

TEST(Pkunzip, ReplacesFilesWhateverTheirCase) {
    Scratch s;
    s.write("readme.txt", "old and longer than the new one");
    makezip(s.path("T.ZIP"), {{"README.TXT", "new"}});
    EXPECT_EQ(pkunzip(s, "T.ZIP").status, 0);
    EXPECT_EQ(listdir(s.dir()), (std::vector<std::string>{"T.ZIP", "readme.txt"}));
    EXPECT_EQ(readfile(s.path("readme.txt")), "new");
}

TEST(Pkunzip, ProgramsStayExecutable) {
    Scratch s;
    makezip(s.path("T.ZIP"), {{"TOOL.EXE",
                               "\x7f"
                               "ELF",
                               false, 0644},
                              {"SCRIPT", "#!/bin/sh\n", false, 0755},
                              {"DATA.DBF", "d", false, 0644}});
    EXPECT_EQ(pkunzip(s, "T.ZIP").status, 0);
    EXPECT_TRUE(isexecutable(s.path("TOOL.EXE")));
    EXPECT_TRUE(isexecutable(s.path("SCRIPT")));
    struct stat st;
    ASSERT_EQ(stat(s.path("DATA.DBF").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0111, 0u);
}

TEST(Pkunzip, RefusesMembersWhoseNamesLeadOutOfTheCurrentDirectory) {
    struct Case {
        const char *name;
        const char *why;
    } cases[] = {
        {"../EVIL.TXT", "\"..\" in its name"},  {"a/../../EVIL.TXT", "\"..\" in its name"},
        {"..\\EVIL.TXT", "\"..\" in its name"}, {"/tmp/EVIL.TXT", "an absolute name"},
        {"\\EVIL.TXT", "an absolute name"},     {"C:\\EVIL.TXT", "a drive in its name"},
        {"C:EVIL.TXT", "a drive in its name"},  {"EVIL\x01.TXT", "a control character in its name"},
    };
    for (const Case &c : cases) {
        Scratch s;
        std::string inner = s.path("in");
        s.write("in/.keep", "");
        makezip(s.path("in/H.ZIP"), {{"GOOD.TXT", "good"}, {c.name, "evil"}, {"AFTER.TXT", "a"}});
        Result r = run({bin("pkunzip"), "H.ZIP"}, inner);
        EXPECT_EQ(r.status, 5) << c.name;
        EXPECT_NE(r.out.find(std::string("  Refused: ") + c.name + " (" + c.why + ")"),
                  std::string::npos)
            << r.out;
        // The good members are extracted; nothing lands anywhere else.
        EXPECT_EQ(readfile(inner + "/GOOD.TXT"), "good");
        EXPECT_EQ(readfile(inner + "/AFTER.TXT"), "a");
        EXPECT_EQ(listdir(inner),
                  (std::vector<std::string>{".keep", "AFTER.TXT", "GOOD.TXT", "H.ZIP"}))
            << c.name;
        EXPECT_EQ(listdir(s.dir()), std::vector<std::string>{"in"}) << c.name;
        EXPECT_FALSE(exists("/tmp/EVIL.TXT"));
    }
}

TEST(Pkunzip, MissingAndDamagedArchives) {
    Scratch s;
    Result r = pkunzip(s, "NONE.ZIP");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "PKUNZIP: archive not found: NONE.ZIP\n");

    s.write("JUNK.ZIP", "this is no archive at all");
    r = pkunzip(s, "JUNK.ZIP");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out.rfind("PKUNZIP: JUNK.ZIP is damaged or no ZIP archive (", 0), 0u) << r.out;

    // Cut short: the central directory is gone.
    makezip(s.path("T.ZIP"), {{"A.TXT", text(100)}});
    std::string whole = readfile(s.path("T.ZIP"));
    s.write("CUT.ZIP", whole.substr(0, whole.size() / 2));
    r = pkunzip(s, "CUT.ZIP");
    EXPECT_EQ(r.status, 3) << r.out;
    EXPECT_FALSE(exists(s.path("A.TXT")));

    // A member whose data was changed fails its check and is not left half
    // written; the members after it are still extracted.
    makezip(s.path("B.ZIP"), {{"BAD.TXT", text(300), true}, {"OK.TXT", "ok"}});
    std::string b = readfile(s.path("B.ZIP"));
    size_t at = b.find("line 150");
    ASSERT_NE(at, std::string::npos);
    b[at] = 'L';
    s.write("B.ZIP", b);
    r = pkunzip(s, "B.ZIP");
    EXPECT_EQ(r.status, 3) << r.out;
    EXPECT_NE(r.out.find("PKUNZIP: BAD.TXT: "), std::string::npos) << r.out;
    EXPECT_FALSE(exists(s.path("BAD.TXT")));
    EXPECT_EQ(readfile(s.path("OK.TXT")), "ok");

    r = run({bin("pkunzip")}, s.dir());
    EXPECT_EQ(r.status, 1);
    r = run({bin("pkunzip"), "-x", "B.ZIP"}, s.dir());
    EXPECT_EQ(r.status, 1);
}

TEST(Pkunzip, UnderDospcFromADisketteIntoTheCurrentDirectory) {
    Scratch s;
    s.write("A/PKUNZIP.EXE", readfile(bin("pkunzip")), 0755);
    makezip(s.path("A/TOLVA.ZIP"), {{"KORBAN.EXE", readfile(bin("korban"))}});
    s.write("C/TL/.keep", "");
    Dospc d =
        dospc(s, {"--drive", "A=" + s.path("A"), "--drive", "C=" + s.path("C"), "--cd", "C:\\TL"},
              {"A:\\pkunzip.exe", "A:\\tolva.zip"});
    EXPECT_EQ(d.result.status, 0) << d.result.err;
    EXPECT_EQ(d.rows[0], "Searching ZIP: A:\\TOLVA.ZIP");
    EXPECT_EQ(d.rows[1], "   Inflating: KORBAN.EXE");
    EXPECT_TRUE(isexecutable(s.path("C/TL/KORBAN.EXE")));
    d = dospc(s, {"--drive", "C=" + s.path("C"), "--cd", "C:\\TL"}, {"C:\\TL\\KORBAN.EXE", "go"});
    EXPECT_EQ(d.rows[0], "KORBAN (placeholder indexer): asked to run with go");
}

} // namespace
