// Preprocesses a generated 20,000-line effect file (defines, conditionals, includes) with FXParser and
// with GNU "cpp -P" on the very same files, and prints lines per second for both.
#include "Arkive/Arkive.h"
#include "Kernel/FXParser.h"
#include "ScratchFolder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Each include is asked for a tenth of the target, 2000 lines, and overshoots to 2005, so the four
// take 8020 and leave 11,980 to ask of main.fx.
constexpr int kIncludes = 4;
constexpr int kTargetLines = 20000;

struct Generated
{
    std::string main;
    int lines = 0;
};

// One include: defines and conditional defines. Lines end in CR LF as effect files do.
int WriteInclude(const std::filesystem::path& path, int index, int lines)
{
    // Binary mode writes the CR LF bytes as given on each platform.
    std::ofstream out(path, std::ios::binary);
    int n = 0;
    auto line = [&](const std::string& s) {
        out << s << "\r\n";
        ++n;
    };
    line("// common definitions " + std::to_string(index));
    // A group of six lines is finished once begun, so the file can run past the request: 1 + 6 *
    // 333 = 1999 is still below 2000, and one more group makes 2005. The true count is returned
    // for the total.
    for (int k = 0; n < lines; ++k) {
        const std::string id = std::to_string(index) + "_" + std::to_string(k);
        line("#define FEATURE_" + id + " " + std::to_string(k % 3));
        // The test asks only whether the name is defined, which the line above has just ensured,
        // so the first SIZE line is kept even where k % 3 gives the value 0, and the other branch
        // is text to skip.
        line("#ifdef FEATURE_" + id);
        line("#define SIZE_" + id + " " + std::to_string(k * 4));
        line("#else");
        line("#define SIZE_" + id + " 0");
        line("#endif");
    }
    return n;
}

Generated WriteMain(const std::filesystem::path& dir, int bodyLines)
{
    Generated g;
    std::ofstream out(dir / "main.fx", std::ios::binary);
    auto line = [&](const std::string& s) {
        out << s << "\r\n";
        ++g.lines;
    };
    line("// generated effect description");
    line("#define QUALITY 3");
    line("#define USE_FOG 1");
    // Full paths let both preprocessors find the includes without a search path.
    for (int i = 0; i < kIncludes; ++i)
        line("#include \"" + (dir / ("common_" + std::to_string(i) + ".fxh")).string() + "\"");
    // Each round adds 14 lines, counted by the lambda, and is finished once begun: after the 7
    // opening lines, 856 rounds reach 11,991 for the 11,980 asked.
    for (int k = 0; g.lines < bodyLines; ++k) {
        const std::string n = std::to_string(k);
        // With QUALITY 3 and USE_FOG 1 this branch is taken each time, so the two below measure
        // the cost of skipping text.
        line("#if QUALITY > 2 && USE_FOG");
        line("technique High" + n + " = {");
        line("  pass P0 = { CullMode = None; Alpha = " + n + "; };");
        line("  FogColor = { 0.5, 0.5, 1.0 };");
        line("};");
        line("#elif QUALITY > 1");
        line("technique Mid" + n + " = { pass P0 = { Alpha = 1; }; };");
        line("#else");
        line("technique Low" + n + " = { };");
        line("#endif");
        // No generated line defines this name, so the declaration is kept.
        line("#ifndef NO_PARAM_" + n);
        line("float4 tint" + n + " = { 1, 0, 0, 1 };");
        line("#endif");
        line("// comment line " + n);
    }
    return g;
}

// Sorts its own copy, which must not be empty. An even count gives the upper of the two middle
// values: for 30 runs, index 15.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Wall time of the whole command, shell and process start included. The first failure ends the
// runs with -1, which main checks before using the result.
double TimeCommand(const std::string& cmd, int runs)
{
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        const auto a = Clock::now();
        if (std::system(cmd.c_str()) != 0) {
            std::fprintf(stderr, "command failed: %s\n", cmd.c_str());
            return -1;
        }
        t.push_back(std::chrono::duration<double>(Clock::now() - a).count());
    }
    return Median(t);
}

// The count keeps growing across parses, so main divides it by the number of runs.
class CountingReader : public Zint::IFXParserReader {
public:
    int items = 0;
    int OnBeginBlock(const char*, const char*) override { return ++items; }
    int OnParameter(const char*, const char*, const int*, const Zint::FXParam*, int) override
    {
        ++items;
        return -1;
    }
    void OnError(const char* m) override { std::fprintf(stderr, "error: %s\n", m); }
    void OnWarning(const char* m) override { std::fprintf(stderr, "warning: %s\n", m); }
};

} // namespace

int main(int argc, char** argv)
{
    // Text that is no number gives 0 and is raised to 1, since Median needs a value.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    const Zint::Bench::ScratchFolder scratch(nullptr, "zint-fxpre-bench");
    const std::filesystem::path& dir = scratch.Path();

    int includeLines = 0;
    // The includes come first because their real line count decides how much main.fx has to fill.
    for (int i = 0; i < kIncludes; ++i)
        includeLines += WriteInclude(dir / ("common_" + std::to_string(i) + ".fxh"), i, kTargetLines / 10);
    const Generated g = WriteMain(dir, kTargetLines - includeLines);
    const int totalLines = g.lines + includeLines;
    // The temporary stream closes at the end of this statement, so the file is complete before cpp
    // reads it.
    std::ofstream(dir / "empty.fx", std::ios::binary) << "\r\n";
    const std::string mainPath = (dir / "main.fx").string();

    VFS_Init();
    Zint::FXParser parser;
    int outLines = 0;
    std::vector<double> pre, full;
    for (int i = 0; i < runs; ++i) {
        const auto a = Clock::now();
        if (!parser.PreprocessFile(mainPath.c_str(), nullptr)) {
            std::fprintf(stderr, "FXParser failed on %s\n", mainPath.c_str());
            return 1;
        }
        pre.push_back(std::chrono::duration<double>(Clock::now() - a).count());
        outLines = parser.GetNumOutputLines();
    }
    CountingReader reader;
    for (int i = 0; i < runs; ++i) {
        const auto a = Clock::now();
        parser.ParseFile(mainPath.c_str(), &reader);
        full.push_back(std::chrono::duration<double>(Clock::now() - a).count());
    }

    const std::string cppCmd = "cpp -P \"" + mainPath + "\" -o /dev/null";
    const std::string cppEmpty = "cpp -P \"" + (dir / "empty.fx").string() + "\" -o /dev/null";
    // Half as many runs as for the parser, but at least five: 30 gives 15.
    const int cppRuns = std::max(5, runs / 2);
    const double tCpp = TimeCommand(cppCmd, cppRuns);
    const double tStart = TimeCommand(cppEmpty, cppRuns);
    if (tCpp < 0 || tStart < 0)
        return 1;
    const double tPre = Median(pre), tFull = Median(full);
    // Timing noise could make the difference zero or negative, so a floor of one nanosecond keeps
    // the divisions below valid.
    const double tCppWork = std::max(tCpp - tStart, 1e-9);

    std::printf("input: %d lines (%d in main.fx, %d in %d includes); FXParser: %d output lines, %d defines, "
                "%d blocks and parameters per parse\n",
                totalLines, g.lines, includeLines, kIncludes, outLines, parser.GetOwnDefines().Size(),
                reader.items / runs);
    std::printf("%-44s %10s %14s\n", "run (median)", "ms", "lines/s");
    // Rates are based on input lines, each include counted once, so the rows share one numerator
    // and differ only by time.
    auto row = [&](const char* name, double t) {
        std::printf("%-44s %10.3f %14.0f\n", name, t * 1e3, totalLines / t);
    };
    row("FXParser preprocess", tPre);
    row("FXParser preprocess + statements", tFull);
    row("cpp -P (whole process)", tCpp);
    row("cpp -P (minus its start-up on an empty file)", tCppWork);
    std::printf("ratio FXParser preprocess / cpp -P: %.2fx (whole process), %.2fx (minus start-up)\n",
                tCpp / tPre, tCppWork / tPre);
    return 0;
}
