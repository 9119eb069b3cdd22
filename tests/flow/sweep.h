// A fault sweep: call n of one back-end operation fails, once or from then
// on, for n = 0, 1, 2 ... until a run in which no call failed. Each run is
// handed to a check with the DOS name of the call that failed first ("" in
// the last run, where none did), so that it can expect the ending that
// belongs to that call. A run stuck at a prompt (125) fails the sweep.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "platform/host/testpc.h"

namespace flow {

// setup() builds a fresh PC and returns what the run needs (kept alive for
// the run and its check); go(state) runs and returns the exit code (-1: the
// body returned); check(state, code, failed) looks at the outcome.
template <class Setup, class Go, class Check>
void sweep(hostpc::FaultOp op, bool sticky, int err, Setup setup, Go go, Check check) {
    for (int n = 0;; n++) {
        ASSERT_LT(n, 5000) << "the run never stops meeting the fault";
        SCOPED_TRACE(testing::Message()
                     << "op " << (int)op << (sticky ? ", from call " : ", call ") << n);
        auto state = setup();
        hostpc::failcall(op, n, sticky, err);
        int code = go(state);
        bool fired = hostpc::faultsfired() > 0;
        std::string failed = fired ? hostpc::firstfault() : "";
        hostpc::clearfaults();
        SCOPED_TRACE(fired ? "failed: " + failed : std::string("no call failed"));
        EXPECT_NE(code, 125) << "stuck at a prompt";
        check(state, code, failed);
        if (!fired)
            return;
    }
}

} // namespace flow
