// Test helpers for FXParser: texts served as memory files, and a reader that logs every callback.
#pragma once

#include "Arkive/Arkive.h"
#include "Kernel/FXParser.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace Zint::Test {

// Memory files for the lifetime of the object. Texts are written with "\n" and stored with CR LF.
class FXFiles {
public:
    FXFiles() { VFS_Init(); }
    ~FXFiles()
    {
        for (const std::string& n : m_names)
            VFS_RemoveMemoryFile(n.c_str(), 1);
    }
    // With crlf set, each "\n" gains a "\r", so "a\n" is stored as three bytes. Text that already
    // has CR LF needs crlf set to false.
    void Add(const char* name, const std::string& text, bool crlf = true)
    {
        std::string bytes;
        for (char c : text) {
            if (c == '\n' && crlf)
                bytes += '\r';
            bytes += c;
        }
        // An earlier file of the same name goes first, so adding a name again replaces its text.
        VFS_RemoveMemoryFile(name, 1);
        // An empty text still asks for one byte, so the requested size is never zero. The call
        // returns the buffer to fill, and the copy is skipped when it returns null.
        void* data = VFS_AddMemoryFile(name, static_cast<uint32_t>(bytes.size() ? bytes.size() : 1));
        if (data)
            std::memcpy(data, bytes.data(), bytes.size());
        m_names.emplace_back(name);
    }

private:
    std::vector<std::string> m_names;
};

// The letter in front keeps types apart that would print alike: integer 1 is "i1" and float 1 is
// "f1". A float 0.5 labelled weight becomes "weight:f0.5". Quotes in a string value come from the
// value itself.
inline std::string DescribeParam(const FXParam& p)
{
    char buf[64];
    std::string out = p.Label ? std::string(p.Label) + ":" : "";
    switch (p.Type) {
    case VP_FLOAT:
        std::snprintf(buf, sizeof(buf), "f%g", static_cast<double>(p.ValueF));
        return out + buf;
    case VP_INT:
        return out + "i" + std::to_string(p.ValueI);
    case VP_STRING:
        return out + "s" + p.ValueS;
    case VP_NAME:
        return out + "n" + p.ValueS;
    default:
        return out + "formula" + std::to_string(p.ValueI);
    }
}

// Logs each callback as one line.
class RecordingReader : public IFXParserReader {
public:
    std::string log;
    std::vector<std::string> errors, warnings;
    bool lookup = false;
    // Shared by OnBeginBlock and OnParameter, which log the current number, return it and then
    // step on.
    int nextId = 100;
    int formulaResult = -1;

    int OnBeginBlock(const char* type, const char* name) override
    {
        log += std::string("begin ") + type + " " + (name ? name : "(null)") + " #" + std::to_string(nextId) + "\n";
        return nextId++;
    }
    // Logs the id the parser hands back and not one of its own, so a block closed with the wrong
    // id shows up in the log.
    void OnEndBlock(const char* type, const char* name, int id) override
    {
        log += std::string("end ") + type + " " + (name ? name : "(null)") + " #" + std::to_string(id) + "\n";
    }
    void OnStatement(const char* first, const char* const* words, int count) override
    {
        log += std::string("statement ") + first;
        for (int i = 0; i < count; ++i)
            log += std::string(" ") + words[i];
        log += "\n";
    }
    // A null index means no subscript was written, which keeps "a" distinct from "a[0]".
    // Annotations of this parameter quote the id returned here as their parent.
    int OnParameter(const char* first, const char* second, const int* index, const FXParam* params,
                    int count) override
    {
        log += std::string("param ") + first + " '" + second + "'";
        if (index)
            log += " [" + std::to_string(*index) + "]";
        for (int i = 0; i < count; ++i)
            log += " " + DescribeParam(params[i]);
        log += " #" + std::to_string(nextId) + "\n";
        return nextId++;
    }
    void OnAnnotation(int parent, const char* first, const char* second, int index, const FXParam* params,
                      int count) override
    {
        log += "  annotation #" + std::to_string(parent) + " " + first + " '" + second + "' " +
               std::to_string(index);
        for (int i = 0; i < count; ++i)
            log += " " + DescribeParam(params[i]);
        log += "\n";
    }
    int OnFormula(const char* const* tokens, int count) override
    {
        log += "formula";
        for (int i = 0; i < count; ++i)
            log += std::string(" ") + tokens[i];
        log += "\n";
        return formulaResult;
    }
    void OnError(const char* message) override { errors.emplace_back(message); }
    void OnWarning(const char* message) override { warnings.emplace_back(message); }
    // The return value tells which output was written: 1 for the integer, 0 for the float, and -1
    // for an unknown name, which leaves both untouched.
    int OnResolveSymbol(const char* context, const char* name, float* f, int* i) override
    {
        if (std::strcmp(name, "SEVEN") == 0) {
            *i = 7;
            return 1;
        }
        if (std::strcmp(name, "HALF") == 0) {
            *f = 0.5f;
            return 0;
        }
        return -1;
    }
    bool WantsSymbolLookup() override { return lookup; }
};

} // namespace Zint::Test
