#include "app/interrupt.h"

#include <array>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr std::array<int, 2> interrupt_signals{SIGINT, SIGTERM};

// Written by the handler, so it must be lock-free to be safe there.
std::atomic<int> received_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

void record_interrupt(int signal)
{
    received_signal.store(signal, std::memory_order_relaxed);
}

void set_action(int signal, void (*handler)(int), int flags)
{
    struct sigaction action{};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    sigaction(signal, &action, nullptr);
}

} // namespace

void catch_interrupts()
{
    // SDL installs its own handlers, which do not restart system calls,
    // only over the default action: it leaves these alone.
    for (int signal : interrupt_signals) {
        struct sigaction current{};
        if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_IGN)
            set_action(signal, record_interrupt, SA_RESTART);
    }
}

int take_interrupt()
{
    return received_signal.exchange(0, std::memory_order_relaxed);
}

const char* interrupt_name(int signal)
{
    return signal == SIGINT ? "SIGINT" : "SIGTERM";
}

void end_by_signal(int signal)
{
    fflush(stdout);
    set_action(signal, SIG_DFL, 0);
    raise(signal);
    // Not reached: the default action of both signals ends the process.
    std::_Exit(128 + signal);
}
