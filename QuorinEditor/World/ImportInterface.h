// The editor's importers: each kind of foreign file the document's import command offers. An importer
// links itself into the global list while it lives; the import command lists their filters and calls
// the chosen one with a path, showing its error text when the import fails.
#pragma once

#include <string>

namespace Zint {

class IImportInterface {
public:
    IImportInterface();
    virtual ~IImportInterface();
    IImportInterface(const IImportInterface&) = delete;
    IImportInterface& operator=(const IImportInterface&) = delete;

    virtual bool IsAvailable() { return true; }
    // The file dialog's filter text and the extension (without the dot).
    virtual const char* GetFilter() = 0;
    virtual const char* GetExtension() = 0;
    // Imports the file into the open level; false with the error text set when it failed. The import
    // command passes 0 as the flag. An importer that does not import says false.
    virtual bool Import(const char* path, int flag) { (void)path; (void)flag; return false; }
    // Kept in the interface after Import; nothing calls it.
    virtual bool Reserved() { return false; }

    const char* GetErrorText() const { return m_ErrorText.c_str(); }

    // The importers in the order they were made.
    static IImportInterface* GetFirst();
    IImportInterface* GetNext() const { return m_Next; }

protected:
    void SetErrorText(const char* text) { m_ErrorText = text ? text : ""; }

private:
    std::string m_ErrorText = "Bad file";
    IImportInterface* m_Next = nullptr;
    IImportInterface* m_Prev = nullptr;
};

} // namespace Zint
