#include "ssh/name_lookup.h"

#include <deque>
#include <mutex>
#include <optional>
#include <utility>

#include <asio/execution/context.hpp>
#include <asio/execution_context.hpp>
#include <asio/io_context.hpp>
#include <asio/query.hpp>
#include <asio/this_coro.hpp>

#include "core/async_channel.h"
#include "core/panic.h"
#include "core/text.h"

namespace qv {

namespace {

using Answer = Result<Endpoints>;

// Where one lookup's answer goes, shared by the lookup's thread and the
// io_context of the waiting coroutine.
class AnswerSlot {
public:
    explicit AnswerSlot(OneShotSender<Answer> sender) : sender_(std::move(sender)) {}

    // Someone still waits for the answer.
    bool wanted() {
        std::lock_guard lock(mutex_);
        return sender_ && !sender_->is_closed();
    }
    void deliver(Answer answer) {
        std::lock_guard lock(mutex_);
        if (sender_) std::move(*sender_).send(std::move(answer));
        sender_.reset();
    }
    // The sender goes now, while its context can still take the wake-up.
    void drop() {
        std::lock_guard lock(mutex_);
        sender_.reset();
    }

private:
    std::mutex mutex_;
    std::optional<OneShotSender<Answer>> sender_;
};

// A lookup thread must not wake a coroutine of an io_context that has gone:
// when the context shuts down, the answers still due there are dropped
// first (a service is shut down before the scheduler it posts to).
class DueAnswers : public asio::execution_context::service {
public:
    using key_type = DueAnswers;
    static inline asio::execution_context::id id;

    explicit DueAnswers(asio::execution_context& context) : asio::execution_context::service(context) {}

    void add(const std::shared_ptr<AnswerSlot>& slot) {
        std::lock_guard lock(mutex_);
        std::erase_if(slots_, [](const std::weak_ptr<AnswerSlot>& w) { return w.expired(); });
        if (shut_down_) {
            slot->drop();
            return;
        }
        slots_.push_back(slot);
    }

private:
    void shutdown() override {
        std::vector<std::weak_ptr<AnswerSlot>> slots;
        {
            std::lock_guard lock(mutex_);
            shut_down_ = true;
            slots.swap(slots_);
        }
        for (auto& weak : slots)
            if (auto slot = weak.lock()) slot->drop();
    }

    std::mutex mutex_;
    std::vector<std::weak_ptr<AnswerSlot>> slots_;
    bool shut_down_ = false;
};

struct Job {
    NameLookup lookup;
    std::string host;
    std::uint16_t port = 0;
    std::shared_ptr<AnswerSlot> slot;
};

}  // namespace

struct LookupPool::State {
    explicit State(std::size_t most) : limit(most == 0 ? 1 : most) {}
    mutable std::mutex mutex;
    const std::size_t limit;
    std::size_t running = 0;
    std::deque<Job> waiting;
};

namespace {

void run_one(Job& job) {
    if (!job.slot->wanted()) return;  // given up before its turn
    Answer answer = fail(std::string(tr("the name lookup failed", "pencarian nama gagal")));
    run_guarded([&] { answer = job.lookup(job.host, job.port); });
    job.slot->deliver(std::move(answer));
}

// A lookup thread: its first job, then whatever waits, until nothing does.
void serve(const std::shared_ptr<LookupPool::State>& state, Job job) {
    for (;;) {
        run_one(job);
        job = Job{};
        std::lock_guard lock(state->mutex);
        if (state->waiting.empty()) {
            --state->running;
            return;
        }
        job = std::move(state->waiting.front());
        state->waiting.pop_front();
    }
}

void submit(const std::shared_ptr<LookupPool::State>& state, Job job) {
    {
        std::lock_guard lock(state->mutex);
        if (state->running >= state->limit) {
            state->waiting.push_back(std::move(job));
            return;
        }
        ++state->running;
    }
    auto shared_job = std::make_shared<Job>(std::move(job));
    auto started = spawn_named_thread("qv-lookup", [state, shared_job] { serve(state, std::move(*shared_job)); });
    if (!started) {
        {
            std::lock_guard lock(state->mutex);
            --state->running;
        }
        shared_job->slot->deliver(std::unexpected(started.error().context(
            std::string(tr("could not start a name lookup", "pencarian nama tidak dapat dimulai")))));
    }
}

}  // namespace

Result<Endpoints> system_name_lookup(const std::string& host, std::uint16_t port) {
    // The synchronous resolver calls getaddrinfo on this thread; the context
    // only carries it.
    asio::io_context context;
    asio::ip::tcp::resolver resolver(context);
    std::error_code ec;
    auto results = resolver.resolve(host, std::to_string(port), ec);
    if (ec) return fail(ec.message());
    Endpoints endpoints;
    for (const auto& r : results) endpoints.push_back(r.endpoint());
    return endpoints;
}

LookupPool::LookupPool(std::size_t limit) : state_(std::make_shared<State>(limit)) {}

LookupPool& LookupPool::shared() {
    static LookupPool* pool = new LookupPool(kLookupThreads);
    return *pool;
}

std::size_t LookupPool::running() const {
    std::lock_guard lock(state_->mutex);
    return state_->running;
}

std::size_t LookupPool::waiting() const {
    std::lock_guard lock(state_->mutex);
    return state_->waiting.size();
}

asio::awaitable<Result<Endpoints>> look_up(NameLookup lookup, std::string host, std::uint16_t port, LookupPool& pool) {
    auto ex = co_await asio::this_coro::executor;
    auto [sender, receiver] = make_oneshot<Answer>();
    auto slot = std::make_shared<AnswerSlot>(std::move(sender));
    asio::use_service<DueAnswers>(asio::query(ex, asio::execution::context)).add(slot);
    submit(pool.state(), Job{std::move(lookup), std::move(host), port, slot});
    slot.reset();
    auto answer = co_await receiver.recv();
    if (!answer)
        co_return fail(std::string(tr("the name lookup ended without an answer", "pencarian nama berakhir tanpa jawaban")));
    co_return std::move(*answer);
}

}  // namespace qv
