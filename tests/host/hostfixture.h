// A fresh emulated PC over a temporary directory tree, for the back-end tests:
// support::TempPc under the names these tests use.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/host/testpc.h"
#include "tests/support/pc.h"

class HostPc : public ::testing::Test {
  protected:
    std::string tmp;

    void SetUp() override {
        pc_ = std::make_unique<support::TempPc>("hostpc");
        tmp = pc_->dir();
    }
    void TearDown() override { pc_.reset(); }
    std::string dir(const std::string &rel) { return pc_->mkdir(rel); }
    void write(const std::string &rel, const std::string &bytes) { pc_->write(rel, bytes); }
    std::string read(const std::string &rel) { return pc_->read(rel); }
    bool exists(const std::string &rel) { return pc_->exists(rel); }

  private:
    std::unique_ptr<support::TempPc> pc_;
};
