// The file side both game file writers share: the data written through the safe save (or to a file
// the caller owns), the writer's buffer handed on as it fills, patches into bytes already written, and
// the close that replaces the target only when nothing failed. A writer may name a companion file
// (the side file) that is replaced together with the data file.
#pragma once

#include "Kernel/BufferedExporter.h"
#include "Platform/win32/SafeSave.h"

#include <cstdio>
#include <string>

namespace Zint {

class FileExporter : public BufferedExporter {
public:
    FileExporter(const FileExporter&) = delete;
    FileExporter& operator=(const FileExporter&) = delete;

    // Replaces the target (and the companion) when nothing failed; otherwise reports the target and
    // leaves both as they were. A caller's file is flushed and stays open.
    bool Close() override;
    void Abandon() override;

protected:
    FileExporter(Order order, bool traced);

    // Starts a safe save of the named file (a tool-side name); false, with nothing made, when it
    // cannot be started.
    bool StartFile(const char* name);
    // Writes from the current position of a file the caller owns.
    void StartOnFile(FILE* file);
    // Drops the data file started last (a companion could not be made).
    void DropFile();
    // The file replaced together with the data file, or null.
    virtual SafeSaveFile* Companion() { return nullptr; }

private:
    bool DrainData(const uint8_t* bytes, size_t size) override;
    bool PatchDrained(uint64_t offset, const uint8_t* bytes, size_t size) override;

    SafeSaveFile m_DataFile;
    FILE* m_Output = nullptr;   // m_DataFile's file, or the caller's
    bool m_Owned = false;
    long long m_Start = 0;      // position in m_Output of the first byte written
    uint64_t m_Drained = 0;     // bytes handed to m_Output
    std::string m_Name;
};

} // namespace Zint
