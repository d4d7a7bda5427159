#pragma once

#include <functional>
#include <optional>
#include <utility>
#include <vector>

// One long piece of work at a time: a scan, building the results list, or a
// Step 3 command. Such work lets events run while it goes on, so a second
// piece started from one of those events (a scan that empties the grid a
// command is walking) is refused here, in one place.
class BusyGate {
public:
    enum class Work { None, Scan, BuildList, Command };

    // Held for as long as the work runs; the gate opens again when it is
    // destroyed, on every path out of the work, exceptions included.
    class Hold {
    public:
        Hold(Hold&& other) noexcept : m_gate(std::exchange(other.m_gate, nullptr)) {}
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        Hold& operator=(Hold&&) = delete;
        ~Hold() {
            if (m_gate)
                m_gate->release();
        }

    private:
        friend class BusyGate;
        explicit Hold(BusyGate* gate) : m_gate(gate) {}
        BusyGate* m_gate;
    };

    // A hold on the gate, or nothing when other work runs.
    [[nodiscard]] std::optional<Hold> tryEnter(Work work) {
        if (m_work != Work::None)
            return std::nullopt;
        m_work = work;
        return Hold(this);
    }

    bool busy() const { return m_work != Work::None; }
    Work current() const { return m_work; }

    // Runs `action` once the running work has ended, at once when none runs.
    void whenIdle(std::function<void()> action) {
        if (!busy()) {
            action();
            return;
        }
        m_whenIdle.push_back(std::move(action));
    }

private:
    void release() {
        m_work = Work::None;
        std::vector<std::function<void()>> actions = std::move(m_whenIdle);
        m_whenIdle.clear();
        for (auto& action : actions)
            action();
    }

    Work m_work = Work::None;
    std::vector<std::function<void()>> m_whenIdle;
};
