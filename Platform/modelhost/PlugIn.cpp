/*
 * Keeps the process-wide list of class descriptors that plug-in libraries hand over, and answers
 * lookups in it by id or by name. LoadPlugin passes a library's descriptors to AddClass, which
 * asks Find before it stores a pointer, so the first descriptor of an id pair stays. The list
 * holds raw pointers, so a descriptor must outlive its entry.
 */
#include "Platform/modelhost/PlugIn.h"

#include <cstring>

#include "Platform/win32/AsciiCase.h"

namespace Zint::Host {

const ParamBlockDesc2* ClassDesc2::GetParamBlockDescByID(BlockID id) const
{
    for (const ParamBlockDesc2& d : m_blockDescs)
        if (d.id == id)
            return &d;
    return nullptr;
}

ClassDirectory& ClassDirectory::Get()
{
    static ClassDirectory s_directory;
    return s_directory;
}

bool ClassDirectory::LoadPlugin(const PluginEntry& e)
{
    // LibVersion is called only once the four pointers are known to be set, because the chain
    // stops at the first missing one.
    if (!e.LibDescription || !e.LibNumberClasses || !e.LibClassDesc || !e.LibVersion || e.LibVersion() != kHostSdkVersion)
        return false;
    const char* description = e.LibDescription();
    m_descriptions.push_back(description ? description : "");
    const int n = e.LibNumberClasses();
    for (int i = 0; i < n; ++i)
        AddClass(e.LibClassDesc(i));
    return true;
}

void ClassDirectory::AddClass(ClassDesc* desc)
{
    if (desc && !Find(desc->SuperClassID(), desc->ClassID()))
        m_classes.push_back(desc);
}

ClassDesc* ClassDirectory::Find(SClass_ID sid, const Class_ID& cid) const
{
    for (ClassDesc* d : m_classes)
        if (d->ClassID() == cid && (sid == 0 || d->SuperClassID() == sid))
            return d;
    return nullptr;
}

ClassDesc* ClassDirectory::FindByName(SClass_ID sid, const std::string& name) const
{
    for (ClassDesc* d : m_classes)
        if ((sid == 0 || d->SuperClassID() == sid) && d->ClassName() && Ascii::EqualsNoCase(d->ClassName(), name))
            return d;
    return nullptr;
}

const char* FindPluginString(const PluginString* table, size_t count, int id, char* buffer, size_t size)
{
    if (!buffer || size == 0)
        return nullptr;
    for (size_t i = 0; i < count; ++i)
        if (table[i].id == id) {
            std::strncpy(buffer, table[i].text, size - 1);
            // strncpy adds no terminator when the text fills the space; with size 4, "abcdef" ends
            // as "abc".
            buffer[size - 1] = 0;
            return buffer;
        }
    return nullptr;
}

}  // namespace Zint::Host
