// One record: the test clock and sleep (null: the machine's clocks) and the
// steady base, taken on the first steady read of the run.
#include "zem_clock.h"

#include <chrono>
#include <ctime>
#include <thread>

#include <sys/time.h>

namespace {

struct ZemClock {
    zem_clock_fn now_us = nullptr;
    zem_sleep_fn sleep = nullptr;
    uint32_t generation = 0;
    bool steady_taken = false;
    std::chrono::steady_clock::time_point steady_base;
};

ZemClock _clock;

}  // namespace

void zem_clock_set(zem_clock_fn now_us, zem_sleep_fn sleep) {
    _clock.now_us = now_us;
    _clock.sleep = sleep;
    _clock.generation++;
}

uint32_t zem_clock_generation() { return _clock.generation; }

int64_t zem_wall_us() {
    if (_clock.now_us) return _clock.now_us();
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return static_cast<int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
}

int64_t zem_wall_seconds() {
    if (!_clock.now_us) return static_cast<int64_t>(time(nullptr));
    int64_t us = _clock.now_us();
    // Floored, as time() counts whole seconds gone by.
    return us >= 0 ? us / 1000000 : -((-us + 999999) / 1000000);
}

int64_t zem_steady_us() {
    if (_clock.now_us) return _clock.now_us();
    using namespace std::chrono;
    auto now = steady_clock::now();
    if (!_clock.steady_taken) {
        _clock.steady_base = now;
        _clock.steady_taken = true;
    }
    return duration_cast<microseconds>(now - _clock.steady_base).count();
}

int64_t zem_ticks() { return zem_steady_us() / 1000; }

void zem_sleep_ms(int ms) {
    if (ms <= 0) return;
    if (_clock.sleep) {
        _clock.sleep(ms);
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
