// Internal errors: their description, the hook chain, the fatal report with
// its log file and message box, and the catch sites of threads and tasks.

#include "core/panic.h"

#include <gtest/gtest.h>

#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "app/fatal_report.h"
#include "core/runtime.h"
#include "app_test_util.h"
#include "core/language.h"

namespace qv {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::read_file;
using test::recorded_calls;
using test::ScopedEnv;
using test::TempDir;

// Every hook installed in a test is removed afterwards.
class PanicTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_language_ = ui_language();
        env_.set("HOME", home_.path().string());
        test::write_recording_program(home_ / "dialog", home_ / "dialog.log");
        env_.set("QUORVANE_DIALOG_PROGRAM", (home_ / "dialog").string());
    }
    void TearDown() override {
        set_panic_hook(nullptr);
        set_ui_language(saved_language_);
    }
    fs::path log_file() const { return home_.path() / "Library/Logs/Quorvane/startup-error.log"; }
    std::vector<std::vector<std::string>> boxes() const { return recorded_calls(home_ / "dialog.log"); }

    // Installs a recording hook, then the program's reporting on top of it.
    void install_with_recorder() {
        set_panic_hook([this](const PanicInfo& info) {
            std::lock_guard lock(mutex_);
            earlier_.push_back(describe_panic(info));
        });
        install_panic_reporting();
    }
    std::vector<std::string> earlier() {
        std::lock_guard lock(mutex_);
        return earlier_;
    }

    TempDir home_{"qv-panic"};
    ScopedEnv env_;
    UiLanguage saved_language_{};
    std::mutex mutex_;
    std::vector<std::string> earlier_;
};

TEST(DescribePanic, NamesThePlaceAndTheMessage) {
    PanicInfo info{"src/app/x.cpp", 12, 7, std::string("it broke"), "main"};
    EXPECT_EQ(describe_panic(info), "panicked at src/app/x.cpp:12:7:\nit broke");
    info.message.reset();
    EXPECT_EQ(describe_panic(info), "panicked at src/app/x.cpp:12:7");
    info.file.clear();
    EXPECT_EQ(describe_panic(info), "panicked at an unknown place");
}

TEST_F(PanicTest, PanicRunsTheHookAtItsCallSiteThenUnwinds) {
    std::optional<PanicInfo> seen;
    set_panic_hook([&](const PanicInfo& info) { seen = info; });
    const auto here = std::source_location::current();
    EXPECT_THROW(panic("lost the thread", here), PanicUnwind);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->file, here.file_name());
    EXPECT_EQ(seen->line, here.line());
    EXPECT_EQ(seen->column, here.column());
    EXPECT_EQ(seen->message, std::optional<std::string>("lost the thread"));
    EXPECT_EQ(seen->thread, "main");

    seen.reset();
    EXPECT_NO_THROW(expect_that(true, "fine"));
    EXPECT_FALSE(seen);
    EXPECT_THROW(expect_that(false, "the index is in range"), PanicUnwind);
    EXPECT_EQ(seen->message, std::optional<std::string>("the index is in range"));
}

TEST_F(PanicTest, TakingTheHookLeavesTheDefaultReport) {
    int calls = 0;
    set_panic_hook([&](const PanicInfo&) { ++calls; });
    PanicHook taken = take_panic_hook();
    taken(PanicInfo{});
    EXPECT_EQ(calls, 1);
    // The default report goes to standard error.
    testing::internal::CaptureStderr();
    EXPECT_THROW(panic("to stderr"), PanicUnwind);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(err.rfind("thread 'main' panicked at ", 0), 0u) << err;
    EXPECT_NE(err.find("panic_test.cpp:"), std::string::npos) << err;
    EXPECT_TRUE(test::ends_with(err, ":\nto stderr\n")) << err;
    EXPECT_TRUE(take_panic_hook());
}

TEST_F(PanicTest, OnTheMainThreadTheLogIsWrittenAndTheBoxNamesIt) {
    install_with_recorder();
    EXPECT_FALSE(run_guarded([] { panic("broken invariant"); }));
    ASSERT_EQ(earlier().size(), 1u);
    const std::string log = read_file(log_file());
    EXPECT_EQ(log.rfind("Quorvane stopped because of an internal error.\n\npanicked at ", 0), 0u) << log;
    EXPECT_TRUE(test::ends_with(log, ":\nbroken invariant")) << log;
    EXPECT_EQ(log, "Quorvane stopped because of an internal error.\n\n" + earlier()[0]);

    auto shown = boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], (std::vector<std::string>{"--error", "--no-markup",
                                                  "--text=" + log + "\n\nLogged in:\n" + log_file().string(),
                                                  "--title=Quorvane"}));
}

TEST_F(PanicTest, InIndonesianTheTextsFollowTheLanguage) {
    set_ui_language(UiLanguage::Indonesian);
    install_panic_reporting();
    run_guarded([] { panic("x"); });
    const std::string log = read_file(log_file());
    EXPECT_EQ(log.rfind("Quorvane berhenti karena kesalahan internal.\n\npanicked at ", 0), 0u) << log;
    auto shown = boxes();
    ASSERT_EQ(shown.size(), 1u);
    const std::string& text = shown[0].at(2);
    const std::string tail = "\n\nDicatat di:\n" + log_file().string();
    EXPECT_TRUE(test::ends_with(text, tail)) << text;
}

TEST_F(PanicTest, OnABackgroundThreadTheLogIsWrittenWithoutABox) {
    install_with_recorder();
    std::promise<void> done;
    auto started = spawn_named_thread("qv-test-worker", [&] {
        struct Signal {
            std::promise<void>& p;
            ~Signal() { p.set_value(); }
        } signal{done};
        panic("in the background");
    });
    ASSERT_TRUE(started) << started.error().display();
    ASSERT_EQ(done.get_future().wait_for(10s), std::future_status::ready);
    // The hook ran before the thread unwound; give the file write its moment.
    for (int i = 0; i < 100 && earlier().empty(); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(earlier().size(), 1u);
    const std::string log = read_file(log_file());
    EXPECT_NE(log.find("in the background"), std::string::npos) << log;
    EXPECT_TRUE(boxes().empty());
}

TEST_F(PanicTest, TwoReportsLeaveTheSecondInTheLog) {
    install_panic_reporting();
    run_guarded([] { panic("first"); });
    run_guarded([] { throw std::runtime_error("second"); });
    const std::string log = read_file(log_file());
    EXPECT_EQ(log.find("first"), std::string::npos) << log;
    EXPECT_TRUE(test::ends_with(log, ":\nuncaught exception: second")) << log;
    EXPECT_EQ(boxes().size(), 2u);
}

TEST_F(PanicTest, WithoutAHomeNothingIsWrittenAndTheBoxShowsTheTextAlone) {
    env_.unset("HOME");
    report_startup_error("the report");
    EXPECT_FALSE(fs::exists(log_file()));
    auto shown = boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].at(2), "--text=the report");
}

TEST_F(PanicTest, AnUnwritableLogStillNamesItsPath) {
    fs::create_directories(log_file().parent_path().parent_path());
    test::write_file(log_file().parent_path(), "in the way");
    report_startup_error("the report");
    auto shown = boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].at(2), "--text=the report\n\nLogged in:\n" + log_file().string());
}

TEST_F(PanicTest, TheReportIsTheTextExactly) {
    report_startup_error("line one\nline two — ü");
    EXPECT_EQ(read_file(log_file()), "line one\nline two — ü");
}

TEST_F(PanicTest, CatchSitesDescribeForeignExceptionsAtTheirOwnPlace) {
    std::vector<PanicInfo> seen;
    set_panic_hook([&](const PanicInfo& info) { seen.push_back(info); });
    const auto site = std::source_location::current();
    EXPECT_FALSE(run_guarded([] { throw std::logic_error("bad state"); }, site));
    EXPECT_FALSE(run_guarded([] { throw 42; }, site));
    EXPECT_TRUE(run_guarded([] {}, site));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].message, std::optional<std::string>("uncaught exception: bad state"));
    EXPECT_EQ(seen[0].line, site.line());
    EXPECT_EQ(seen[1].message, std::optional<std::string>("uncaught exception of an unknown type"));
    // A panic was described where it was raised: the catch site adds nothing.
    EXPECT_FALSE(run_guarded([] { panic("once"); }));
    EXPECT_EQ(seen.size(), 3u);
}

TEST_F(PanicTest, NamedThreadsCarryTheirName) {
    std::promise<std::string> name;
    ASSERT_TRUE(spawn_named_thread("pembaruan", [&] { name.set_value(current_thread_name()); }));
    auto f = name.get_future();
    ASSERT_EQ(f.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(f.get(), "pembaruan");
    EXPECT_TRUE(is_main_thread());
    EXPECT_EQ(current_thread_name(), "main");
}

// Tasks with state take it as parameters, which live in the coroutine frame:
// the captures of a lambda called in place are gone once the task first runs.
asio::awaitable<void> name_the_thread_later(std::promise<std::string>& later, Runtime* runtime) {
    asio::steady_timer t(runtime->executor(), 50ms);
    co_await t.async_wait(asio::use_awaitable);
    later.set_value(current_thread_name());
}

asio::awaitable<void> wait_an_hour(std::shared_ptr<std::atomic<bool>> ended, Runtime* runtime) {
    struct OnEnd {
        std::shared_ptr<std::atomic<bool>> flag;
        ~OnEnd() { *flag = true; }
    } on_end{std::move(ended)};
    asio::steady_timer t(runtime->executor(), std::chrono::hours(1));
    co_await t.async_wait(asio::use_awaitable);
}

TEST_F(PanicTest, AFailingRuntimeTaskEndsAloneAndTheRuntimeGoesOn) {
    install_with_recorder();
    auto rt = Runtime::start(2);
    ASSERT_TRUE(rt) << rt.error().display();
    EXPECT_EQ((*rt)->worker_count(), 2);
    std::promise<std::string> later;
    (*rt)->spawn([]() -> asio::awaitable<void> {
        throw std::runtime_error("task failed");
        co_return;
    }());
    (*rt)->spawn([]() -> asio::awaitable<void> {
        panic("task panicked");
        co_return;
    }());
    // A plain handler that throws: the worker reports it and serves on.
    asio::post((*rt)->executor(), [] { throw std::runtime_error("handler failed"); });
    (*rt)->spawn(name_the_thread_later(later, rt->get()));
    auto f = later.get_future();
    ASSERT_EQ(f.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(f.get().rfind("qv-worker-", 0), 0u);
    for (int i = 0; i < 100 && earlier().size() < 3; ++i) std::this_thread::sleep_for(10ms);
    auto seen = earlier();
    ASSERT_EQ(seen.size(), 3u);
    std::sort(seen.begin(), seen.end(), [](const std::string& a, const std::string& b) {
        return a.substr(a.find('\n')) < b.substr(b.find('\n'));
    });
    EXPECT_NE(seen[0].find("\ntask panicked"), std::string::npos) << seen[0];
    EXPECT_NE(seen[1].find("\nuncaught exception: handler failed"), std::string::npos) << seen[1];
    EXPECT_NE(seen[2].find("\nuncaught exception: task failed"), std::string::npos) << seen[2];
    EXPECT_TRUE(boxes().empty());
}

TEST_F(PanicTest, DroppingTheRuntimeEndsItsTasks) {
    auto rt = Runtime::start(2);
    ASSERT_TRUE(rt);
    auto ended = std::make_shared<std::atomic<bool>>(false);
    (*rt)->spawn(wait_an_hour(ended, rt->get()));
    std::this_thread::sleep_for(50ms);
    rt->reset();
    EXPECT_TRUE(*ended);
}

TEST_F(PanicTest, TerminateIsReportedBeforeTheProcessEnds) {
    // The default "fast" style forks this process, so the child writes into
    // this test's home.
    EXPECT_EXIT(
        {
            install_panic_reporting();
            std::thread([] { throw std::runtime_error("nobody caught me"); }).join();
        },
        ::testing::KilledBySignal(SIGABRT), "");
    const std::string log = read_file(log_file());
    EXPECT_EQ(log,
              "Quorvane stopped because of an internal error.\n\npanicked at an unknown place:\n"
              "uncaught exception: nobody caught me");
    EXPECT_TRUE(boxes().empty());  // it happened on another thread
}

}  // namespace
}  // namespace qv
