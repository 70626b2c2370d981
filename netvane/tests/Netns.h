// Kernel-real tests: each test moves its process into a fresh network namespace with only
// loopback, builds what it needs there with ip(8), and compares the library with ip -j.
#pragma once

#include "NetnsFixture.h"

#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "netvane/NetCtx.h"

namespace netvane::test {

class Netns : public NetnsFixture {
  protected:
    void SetUp() override {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root: the test runs in a network namespace of its own";
        ASSERT_EQ(unshare(CLONE_NEWNET), 0) << strerror(errno);
        run("ip link set lo up");
        NetCtl::_ctx = std::make_unique<NetlinkCtx>(8192);
        ctx = dynamic_cast<NetlinkCtx*>(NetCtl::_ctx.get());
    }
    void TearDown() override { NetCtl::_ctx.reset(); }

    NetlinkCtx* ctx = nullptr;
};

}  // namespace netvane::test
