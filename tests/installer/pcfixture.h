// A fresh emulated PC over a temporary host tree for the installer's unit
// tests: C: and D: fixed disks, A: and B: diskette drives, all empty until a
// test fills them.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/console.h"
#include "platform/disk.h"
#include "platform/host/testpc.h"
#include "platform/process.h"
#include "tests/support/pc.h"

struct PcFixture : ::testing::Test {
    support::TempPc pc{"tlunit"};
    std::filesystem::path root = pc.dir();

    void SetUp() override {
        for (const char *d : {"c", "d", "a", "b"})
            pc.mkdir(d);
        hostpc::mapdrive('C', (root / "c").string());
        hostpc::mapdrive('D', (root / "d").string());
        hostpc::mapdiskettes('A', {(root / "a").string()});
        hostpc::mapdiskettes('B', {"-"});
        hostpc::setcurrent("C:\\");
    }
    // A directory or file under a drive's host tree ("c", "TL/SAMPLE").
    void dir(const char *drive, const char *rel) {
        std::filesystem::create_directories(root / drive / rel);
    }
    void file(const char *drive, const char *rel, const std::string &text = "x") {
        std::ofstream(root / drive / rel) << text;
    }
    static std::string cwd(int16_t drive = 0) {
        char buf[400];
        if (pc_getcwd(drive, buf, sizeof buf) != 0)
            return "?";
        return buf;
    }
    static std::string text(int r) { return support::row(r); }
};
