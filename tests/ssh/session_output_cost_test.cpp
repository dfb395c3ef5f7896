// What a running session costs per turn of shell output: no exception is
// thrown while output streams (each one costs microseconds of unwinding on a
// runtime thread). Its own executable: it counts every C++ throw in the
// process by standing in for the unwinder's entry.

#include <dlfcn.h>
#include <unwind.h>

#include <atomic>

#include "engine_harness.h"

namespace {
std::atomic<long> g_throws{0};
}

// Every throw, and every rethrow of a stored exception (which is how a
// coroutine's awaited failure reaches it), starts here.
extern "C" _Unwind_Reason_Code _Unwind_RaiseException(_Unwind_Exception* exception) {
    using Raise = _Unwind_Reason_Code (*)(_Unwind_Exception*);
    static const auto real = reinterpret_cast<Raise>(dlsym(RTLD_NEXT, "_Unwind_RaiseException"));
    g_throws.fetch_add(1, std::memory_order_relaxed);
    return real(exception);
}

namespace qv::test {
namespace {

class SessionOutputCostTest : public EngineTest {};

TEST_F(SessionOutputCostTest, StreamingOutputThrowsNoExceptionPerTurn) {
    SshdFixture sshd;
    trust(sshd);
    TestTab tab(runtime_, session_for(sshd), sshd.password());
    ASSERT_NE(tab.wait_for<SessionEvent::Connected>(), nullptr) << tab.describe();
    const long before = g_throws.load();
    // 16 MB: hundreds of read turns.
    tab.type("stty -echo; yes | head -c 16000000; exit 0\n");
    EXPECT_EQ(tab.wait_end(60s), "");
    const std::string out = tab.output();
    EXPECT_GE(out.size(), 16000000u);
    // The end of the session throws a few (the side that lost the race is
    // cancelled, rethrown through its layers); a turn of output must not.
    EXPECT_LE(g_throws.load() - before, 16) << "exceptions thrown while the shell streamed output";
}

}  // namespace
}  // namespace qv::test
