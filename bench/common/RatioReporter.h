// Google Benchmark's console table, keeping every run's items per second for a table of ratios printed
// after the runs: one line "| case | ours /s | peer /s | ratio | target |" per pair.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace Zint::Bench {

class RatioReporter final : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            const auto it = run.counters.find("items_per_second");
            if (it != run.counters.end())
                m_Rates[run.benchmark_name()] = it->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // The run's items per second; 0 when it did not run.
    double Rate(const std::string& name) const
    {
        const auto it = m_Rates.find(name);
        return it == m_Rates.end() ? 0.0 : it->second;
    }
    static void PrintHeader()
    {
        std::printf("\n| %-46s | %12s | %12s | %7s | %6s |\n", "case", "ours /s", "peer /s", "ratio", "target");
        std::printf("|---|---|---|---|---|\n");
    }
    // Nothing when either run is missing.
    void PrintRatio(const char* what, const std::string& ours, const std::string& peer, double target) const
    {
        const double a = Rate(ours), b = Rate(peer);
        if (a <= 0.0 || b <= 0.0)
            return;
        if (target > 0.0)
            std::printf("| %-46s | %12.0f | %12.0f | %6.2fx | %5.1fx |\n", what, a, b, a / b, target);
        else   // a figure to read beside the others, without a target
            std::printf("| %-46s | %12.0f | %12.0f | %6.2fx | %6s |\n", what, a, b, a / b, "-");
    }

private:
    std::map<std::string, double> m_Rates;
};

} // namespace Zint::Bench
