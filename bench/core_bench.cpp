// Shared helpers on hot paths: UTF-8 checks run over every chunk of shell
// output and server text; the event channel carries every chunk to the UI.
#include <benchmark/benchmark.h>

#include <string>
#include <thread>

#include "core/event_channel.h"
#include "core/unicode.h"
#include "core/utf8.h"

namespace {

std::string mixed_text(std::size_t size) {
    const std::string piece = "ls -la /srv/ünïcödé → ✓ ═══ plain ascii output line\r\n";
    std::string s;
    while (s.size() < size) s += piece;
    // The loop overshoots by up to one piece. This cuts to exactly `size` bytes, not characters,
    // so the end can fall inside a multi-byte sequence.
    s.resize(size);
    return s;
}

void BM_ValidUtf8Ascii(benchmark::State& state) {
    std::string s(1 << 20, 'a');
    // DoNotOptimize keeps the compiler from dropping a call whose result is otherwise unused.
    for (auto _ : state) benchmark::DoNotOptimize(qv::is_valid_utf8(s));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s.size()));
}
BENCHMARK(BM_ValidUtf8Ascii);

void BM_ValidUtf8Mixed(benchmark::State& state) {
    std::string s = mixed_text(1 << 20);
    for (auto _ : state) benchmark::DoNotOptimize(qv::is_valid_utf8(s));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s.size()));
}
BENCHMARK(BM_ValidUtf8Mixed);

void BM_DecodeLossyInvalid(benchmark::State& state) {
    std::string s = mixed_text(1 << 20);
    // 0xFF occurs nowhere in UTF-8, so each one is an error. It may also overwrite part of a
    // multi-byte character and leave the rest of its bytes stray.
    for (std::size_t i = 0; i < s.size(); i += 97) s[i] = static_cast<char>(0xFF);
    for (auto _ : state) benchmark::DoNotOptimize(qv::decode_utf8_lossy(s));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s.size()));
}
BENCHMARK(BM_DecodeLossyInvalid);

void BM_LowerFull(benchmark::State& state) {
    std::string s = mixed_text(64);
    for (auto _ : state) benchmark::DoNotOptimize(qv::to_lower_full(s));
}
BENCHMARK(BM_LowerFull);

// One producer thread, the receiver draining the whole queue at once.
void BM_EventChannelSendDrain(benchmark::State& state) {
    constexpr int kBatch = 10000;
    for (auto _ : state) {
        // A new channel and thread for each iteration, so their setup is part of the measured
        // time.
        auto [tx, rx] = qv::make_event_channel<std::string>();
        std::thread producer([tx = std::move(tx)] {
            for (int i = 0; i < kBatch; ++i) tx.send(std::string(64, 'x'));
        });
        // The receiver spins: an empty drain adds 0 and the loop tries again, ending only once all
        // 10000 messages have arrived.
        int got = 0;
        while (got < kBatch) got += static_cast<int>(rx.drain().size());
        // Must come before `producer` leaves scope, as destroying a joinable std::thread
        // terminates the program.
        producer.join();
    }
    // Counts messages, not batches.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kBatch);
}
BENCHMARK(BM_EventChannelSendDrain);

}  // namespace

BENCHMARK_MAIN();
