// A fresh emulated PC over a temporary directory tree, for the back-end tests.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/host/testpc.h"

class HostPc : public ::testing::Test {
  protected:
    std::string tmp;

    void SetUp() override {
        char templ[] = "/tmp/hostpcXXXXXX";
        tmp = mkdtemp(templ);
        hostpc::reset();
    }
    void TearDown() override {
        hostpc::reset();
        std::string cmd = "chmod -R u+w '" + tmp + "' && rm -rf '" + tmp + "'";
        (void)std::system(cmd.c_str());
    }
    std::string dir(const std::string &rel) {
        std::string p = tmp + "/" + rel;
        std::string cmd = "mkdir -p '" + p + "'";
        (void)std::system(cmd.c_str());
        return p;
    }
    void write(const std::string &rel, const std::string &bytes) {
        std::ofstream(tmp + "/" + rel, std::ios::binary) << bytes;
    }
    std::string read(const std::string &rel) {
        std::ifstream f(tmp + "/" + rel, std::ios::binary);
        std::ostringstream s;
        s << f.rdbuf();
        return s.str();
    }
    bool exists(const std::string &rel) {
        struct stat st;
        return lstat((tmp + "/" + rel).c_str(), &st) == 0;
    }
};
