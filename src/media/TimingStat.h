#pragma once
// A named accumulator of measured intervals of the performance counter; when
// asked to, it logs the average on destruction.
#include <cstdint>
#include <string>

class TimingStat {
public:
    TimingStat(std::string name, bool report) : m_report(report), m_name(std::move(name)) {}
    ~TimingStat();
    TimingStat(const TimingStat&) = delete;
    TimingStat& operator=(const TimingStat&) = delete;

    void Reset() { m_total = 0; m_hits = 0; }
    void Add(int64_t interval) { m_total += interval; ++m_hits; }

    int64_t GetTotal() const { return m_total; }
    int32_t GetHits() const { return m_hits; }
    int64_t GetAverage() const { return m_hits ? m_total / m_hits : 0; }
    const std::string& GetName() const { return m_name; }

    // Measures the lifetime of the scope it lives in.
    class Scope {
    public:
        explicit Scope(TimingStat& stat);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        TimingStat& m_stat;
        int64_t m_start;
    };

private:
    int64_t m_total = 0;
    int32_t m_hits = 0;
    bool m_report = false;
    std::string m_name;
};
