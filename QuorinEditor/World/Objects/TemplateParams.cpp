// Parameter declarations: loading from VScript blocks, signatures, filling and refreshing sets; the
// sets' level record and game export block.
#include "World/Objects/TemplateParams.h"

#include "World/FileStore.h"

#include "Kernel/IExporter.h"
#include "Kernel/Report.h"
#include "Kernel/TextHelpers.h"
#include "Kernel/VScript.h"

#include <cstring>

namespace Zint {

namespace {

using Decl = ITemplateManager::Declaration;

// Turns VScript blocks into typed parameter declarations and carries them, as flat per-object
// sets, through the level file and the game export. Load reads the common and per-template
// declarations and folds their types and names into a signature. InitParams copies them into a
// set, and UpdateParams rebuilds an older set while keeping the values that still fit. Write and
// Read must agree field by field, because a record holds no lengths that would let a reader skip
// it. Load appends to what the manager holds, so a reload has to start with Clear.
bool NameIs(const char* a, const char* b) { return StringEqualsNoCase(a ? a : "", b ? b : ""); }

uint32_t FloatBits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// A character as the signatures take it: signed 8 bits, a-z as A-Z.
int32_t SignatureChar(char ch)
{
    if (ch >= 'a' && ch <= 'z')
        ch = char(ch - 'a' + 'A');
    // Whether plain char is signed depends on the platform. The cast through int8_t fixes it, so
    // byte 0xE9 counts as -23 everywhere and signatures stay comparable.
    return int32_t(int8_t(ch));
}

// Adds and multiplies in turn, the switch kept across calls.
void MixText(uint32_t& s, bool& multiply, const char* text)
{
    // From s = 0 with the switch off, "ab" gives 0 + 65 = 65, then 65 * 66 = 4290. A text of odd
    // length leaves the switch flipped for the next one. Null or empty text changes nothing.
    for (const char* p = text; p && *p; ++p) {
        const uint32_t c = uint32_t(SignatureChar(*p));
        s = multiply ? s * c : s + c;
        multiply = !multiply;
    }
}

// T_MESHENABLE and T_TEXTSELECTSTRING are left out although they carry text: they also store a
// number, so Write, Read and Export handle them in branches of their own.
bool IsTextType(int32_t type)
{
    switch (type) {
    case ITemplateManager::T_STRING:
    case ITemplateManager::T_FILE:
    case ITemplateManager::T_EQUIPPACK:
    case ITemplateManager::T_OBJECTNAME:
    case ITemplateManager::T_FORMTYPE:
    case ITemplateManager::T_LEVELFUNCTION:
    case ITemplateManager::T_ANIMATION:
    case ITemplateManager::T_ACTIONLIST:
        return true;
    default:
        return false;
    }
}

// The bounds are stored as float bits, so range can only be read correctly together with the type
// in Decl.
void SetFloatRange(Decl& d)
{
    d.range[0] = FloatBits(ITemplateManager::kFloatRangeMin);
    d.range[1] = FloatBits(ITemplateManager::kFloatRangeMax);
}

// One declaration from a key's first value type and its value count; false for a key without values.
bool DeclarationFromKey(const VScriptKey& key, Decl& d)
{
    const int n = key.GetNumValues();
    const VScriptValue* first = key.GetValue(0);
    if (!first)
        return false;
    d.name = key.GetName();
    switch (first->type) {
    case Zint::T_FLOAT: {
        // One number makes a float, two or three a vector, four or more a four-part vector. With
        // two numbers value[2] stays 0, and numbers past the fourth are dropped.
        d.Decl = n == 1 ? ITemplateManager::T_FLOAT : n <= 3 ? ITemplateManager::T_VECTOR : ITemplateManager::T_VECTOR4;
        for (int i = 0; i < n && i < 4; ++i)
            d.value[i] = FloatBits(key.GetFloat(i));
        SetFloatRange(d);
        break;
    }
    case Zint::T_INT:
        // Exactly three integers are taken as a colour and packed with the first in the high byte:
        // 255 128 0 becomes 0xFF8000. The mask keeps the low 8 bits of each, so 256 counts as 0.
        // With another count only the first integer is kept.
        if (n == 3) {
            d.Decl = ITemplateManager::T_COLOR;
            d.value[0] = (uint32_t(key.GetInt(0)) & 0xFF) << 16 | (uint32_t(key.GetInt(1)) & 0xFF) << 8 |
                         (uint32_t(key.GetInt(2)) & 0xFF);
        } else {
            d.Decl = ITemplateManager::T_INT;
            d.value[0] = uint32_t(key.GetInt(0));
            d.range[0] = uint32_t(ITemplateManager::kIntRangeMin);
            d.range[1] = uint32_t(ITemplateManager::kIntRangeMax);
        }
        break;
    case Zint::T_BOOL:
        d.Decl = ITemplateManager::T_BOOL;
        d.value[0] = key.GetBool(0) ? 1u : 0u;
        break;
    // Whatever is not a float, integer or boolean is kept as text, taken from the first value
    // alone.
    default:
        d.Decl = ITemplateManager::T_STRING;
        d.text = first->text.GetText();
        break;
    }
    return true;
}

// Returns the position in the list, so "wav" gives 1; a hint that is not listed gives 5.
int FileKind(const char* hint)
{
    static const char* const kKinds[] = {"zmf", "wav", "tex", "lua", "zintvs"};
    for (int i = 0; i < 5; ++i)
        if (NameIs(hint, kKinds[i]))
            return i;
    return 5;
}

// Refines a declaration from its ui_decl block. The order matters: the ranges and select hints
// test for T_INT, so they must run before a later hint replaces the type.
void ApplyHints(const VScriptBlock& ui, Decl& d)
{
    float f = 0.0f;
    // Bounds are read as floats whatever the type. For an integer parameter 10.7 is cut to 10 and
    // stored as an integer; for other types the float's bits are stored.
    if (ui.ReadFloat("RangeStart", f))
        d.range[0] = d.Decl == ITemplateManager::T_INT ? uint32_t(int32_t(f)) : FloatBits(f);
    if (ui.ReadFloat("RangeEnd", f))
        d.range[1] = d.Decl == ITemplateManager::T_INT ? uint32_t(int32_t(f)) : FloatBits(f);
    String text;
    // The option list goes into text while value[0] keeps the key's integer, which from now on is
    // the index of the chosen option.
    if (d.Decl == ITemplateManager::T_INT && ui.ReadString("TextSelect", text)) {
        d.Decl = ITemplateManager::T_TEXTSELECT;
        d.text = text.GetText();
        return;
    }
    if (d.Decl == ITemplateManager::T_INT && ui.ReadString("TextSelectString", text)) {
        d.Decl = ITemplateManager::T_TEXTSELECTSTRING;
        d.text = text.GetText();
        return;
    }
    bool on = false;
    if (ui.ReadBool("Hidden", on) && on)
        d.flags |= 1;
    static const struct {
        const char* hint;
        int32_t type;
    } kSwitches[] = {{"EquipPack", ITemplateManager::T_EQUIPPACK},
                     {"FormType", ITemplateManager::T_FORMTYPE},
                     {"ActionList", ITemplateManager::T_ACTIONLIST},
                     {"LevelFunction", ITemplateManager::T_LEVELFUNCTION},
                     {"Animation", ITemplateManager::T_ANIMATION}};
    // The first switch that is present and true decides the type, and the hints below are then not
    // looked at.
    for (const auto& s : kSwitches)
        if (ui.ReadBool(s.hint, on) && on) {
            d.Decl = s.type;
            return;
        }
    if (ui.ReadString("MeshEnable", text) && !text.IsEmpty()) {
        d.Decl = ITemplateManager::T_MESHENABLE;
        d.text = text.GetText();
        return;
    }
    if (ui.ReadString("File", text)) {
        d.Decl = ITemplateManager::T_FILE;
        // In a manager, owner holds the file kind of a T_FILE. InitParams overwrites it in the
        // copies, so the kind has to be looked up in the manager's declaration.
        d.owner = FileKind(text.GetText());
    }
    if (ui.ReadString("ObjectName", text)) {
        d.Decl = ITemplateManager::T_OBJECTNAME;
        static const struct {
            const char* name;
            uint32_t kind;
        } kKinds[] = {{"AIArea", 3}, {"WayPoint", 4}, {"Entity", 5}, {"Actor", 6},
                      {"Sound", 0},  {"TagPoint", 1}, {"Trigger", 2}};
        for (const auto& k : kKinds)
            if (NameIs(text.GetText(), k.name)) {
                // The stored number is the table's kind and not the row, so "WayPoint" gives 4.
                // Write does not store it for this type; a set read from a level gets it back
                // through UpdateParams.
                d.value[0] = k.kind;
                break;
            }
    }
}

// Keys are read before the ui_decl blocks, so a hint finds its key wherever the block stands. A
// hint whose id matches no key has no effect. Other child blocks are skipped here; Load makes
// templates of those at the top level.
void ReadDeclarations(const VScriptBlock& block, std::vector<Decl>& out)
{
    for (int k = 0; k < block.GetNumKeys(); ++k) {
        Decl d;
        if (DeclarationFromKey(*block.GetKeyAt(k), d))
            out.push_back(std::move(d));
    }
    for (int b = 0; b < block.GetNumBlocks(); ++b) {
        const VScriptBlock* ui = block.GetBlockAt(b);
        if (!NameIs(ui->GetName(), "ui_decl"))
            continue;
        for (Decl& d : out)
            if (NameIs(d.name.GetText(), ui->GetId()))
                ApplyHints(*ui, d);
    }
}

// Lets a parameter that was a plain string keep its text after a hint gave it a narrower text
// type. It works one way only: an object name that became a plain string again takes the declared
// default.
bool Compatible(int32_t oldType, int32_t freshType)
{
    if (oldType == freshType)
        return true;
    return oldType == ITemplateManager::T_STRING &&
           (freshType == ITemplateManager::T_OBJECTNAME || freshType == ITemplateManager::T_FORMTYPE ||
            freshType == ITemplateManager::T_LEVELFUNCTION || freshType == ITemplateManager::T_ANIMATION ||
            freshType == ITemplateManager::T_ACTIONLIST);
}

constexpr int kTextBuffer = 65536;   // a file string's u16 length never needs more

} // namespace

float Decl::GetFloat(int i) const
{
    float f;
    // The mask wraps the index into the four slots, so index 5 reads slot 1 and not memory past
    // the array.
    std::memcpy(&f, &value[i & 3], 4);
    return f;
}

void Decl::SetFloat(int i, float f) { value[i & 3] = FloatBits(f); }

// ---- manager ----

void ITemplateManager::Clear()
{
    m_Common.clear();
    m_Templates.clear();
    m_Signature = 0;
}

const ITemplateManager::Template* ITemplateManager::GetTemplate(int i) const
{
    return i >= 0 && i < int(m_Templates.size()) ? m_Templates[size_t(i)].get() : nullptr;
}

void ITemplateManager::Load(const VScriptBlock& block)
{
    ReadDeclarations(block, m_Common);
    // The sums run in uint32_t because unsigned overflow wraps by definition, while signed
    // overflow would be undefined.
    uint32_t s = uint32_t(ParamsSignature(m_Common));
    for (int b = 0; b < block.GetNumBlocks(); ++b) {
        const VScriptBlock* child = block.GetBlockAt(b);
        if (NameIs(child->GetName(), "ui_decl"))
            continue;
        auto t = std::make_unique<Template>();
        t->name = child->GetName();
        ReadDeclarations(*child, t->params);
        // A template without parameters is dropped and takes no index. The owner numbers in the
        // sets count only the templates kept here.
        if (!t->params.empty())
            m_Templates.push_back(std::move(t));
    }
    for (size_t i = 0; i < m_Templates.size(); ++i) {
        const uint32_t ts = uint32_t(TemplateSignature(*m_Templates[i]));
        // Adding at even and multiplying at odd positions makes the template order count: from 10,
        // signatures 3 and 4 give (10 + 3) * 4 = 52, swapped (10 + 4) * 3 = 42.
        s = (i & 1) ? s * ts : s + ts;
    }
    m_Signature = int32_t(s);
}

// Only types and names enter the sum, so a changed default, range, flag or option list leaves the
// signature as it was. A single integer parameter "ab" gives 2 + 65 = 67, then 67 * 66 = 4422. The
// switch runs on from one name to the next.
int32_t ITemplateManager::ParamsSignature(const std::vector<Declaration>& params)
{
    uint32_t s = 0;
    bool multiply = false;
    for (const Declaration& d : params) {
        s += uint32_t(d.Decl);
        MixText(s, multiply, d.name.GetText());
    }
    return int32_t(s);
}

// The template's name is mixed with a switch of its own and then added, so its length does not
// shift how the parameter names are mixed.
int32_t ITemplateManager::TemplateSignature(const Template& t)
{
    uint32_t s = 0;
    bool multiply = false;
    MixText(s, multiply, t.name.GetText());
    return int32_t(s + uint32_t(ParamsSignature(t.params)));
}

const ITemplateManager::Declaration* ITemplateManager::FindParam(const char* name, int templateIndex) const
{
    const std::vector<Declaration>* list = &m_Common;
    // Only -1 selects the common list; other indexes go through GetTemplate, which returns null
    // outside its range.
    if (templateIndex != -1) {
        const Template* t = GetTemplate(templateIndex);
        if (!t)
            return nullptr;
        list = &t->params;
    }
    for (const Declaration& d : *list)
        if (NameIs(d.name.GetText(), name))
            return &d;
    return nullptr;
}

const ITemplateManager::Declaration* ITemplateManager::FindDeclaration(const char* name) const
{
    if (const Declaration* d = FindParam(name, -1))
        return d;
    for (int i = 0; i < GetTemplateCount(); ++i)
        if (const Declaration* d = FindParam(name, i))
            return d;
    return nullptr;
}

void ITemplateManager::InitParams(TemplateParams& params) const
{
    // Only the parameters and the signature are replaced; the set's custom params, change callback
    // and template name stay.
    params.m_Params.clear();
    params.m_Signature = m_Signature;
    for (const Declaration& d : m_Common) {
        params.m_Params.push_back(d);
        params.m_Params.back().owner = -1;
    }
    // Two common parameters and templates with three and one give six entries with owners -1, -1,
    // 0, 0, 0, 1. Common entries come first, so a lookup by name in the set meets them first.
    for (size_t j = 0; j < m_Templates.size(); ++j)
        for (const Declaration& d : m_Templates[j]->params) {
            params.m_Params.push_back(d);
            params.m_Params.back().owner = int32_t(j);
        }
}

void ITemplateManager::UpdateParams(TemplateParams& params) const
{
    TemplateParams fresh;
    InitParams(fresh);
    for (const Declaration& old : params.m_Params) {
        // Read keeps type codes it does not know, so codes outside the enum are sorted out here.
        if (old.Decl < T_FLOAT || old.Decl > T_ACTIONLIST)
            continue;
        for (Declaration& f : fresh.m_Params) {
            // Owner is a template's index and not its name, so a value is carried over only while
            // its template keeps its position.
            if (f.owner != old.owner || !NameIs(f.name.GetText(), old.name.GetText()) || !Compatible(old.Decl, f.Decl))
                continue;
            switch (old.Decl) {
            case T_FLOAT:
            case T_VECTOR:
            case T_VECTOR4:
                std::memcpy(f.value, old.value, sizeof f.value);
                break;
            case T_INT:
            case T_BOOL:
            case T_TEXTSELECT:
            case T_TEXTSELECTSTRING:
            case T_COLOR:
                // For the select types only the number is carried over; the option list in text
                // stays the freshly declared one.
                f.value[0] = old.value[0];
                break;
            case T_MESHENABLE:
                f.text = old.text;
                f.value[0] = old.value[0];
                break;
            case T_NOVALUE:
                break;
            // Text types take over the text alone, so the kind that an object name holds in
            // value[0] comes from the new declaration.
            default:
                f.text = old.text;
                break;
            }
            break;
        }
    }
    // Only the list is moved across. Assigning the whole fresh set would wipe the custom params,
    // callback and template name.
    params.m_Params = std::move(fresh.m_Params);
    params.m_Signature = m_Signature;
}

// ---- option lists ----

std::string GetSelectListItem(const std::string& options, int index)
{
    if (options.empty() || index < 0)
        return {};
    size_t start = 0;
    for (int i = 0;; ++i) {
        const size_t bar = options.find('|', start);
        // For "a|b|c" and index 1, start is 2 and bar is 3, so one character, "b", is returned.
        // The last option has no bar and runs to the end.
        if (i == index)
            return options.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        if (bar == std::string::npos)
            return {};
        start = bar + 1;
    }
}

int FindSelectListItem(const char* text, const std::string& options)
{
    // Without this test an empty list would count as one empty option, and empty or null text
    // would be found at index 0.
    if (options.empty())
        return -1;
    size_t start = 0;
    for (int i = 0;; ++i) {
        const size_t bar = options.find('|', start);
        const std::string item = options.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        if (NameIs(item.c_str(), text))
            return i;
        if (bar == std::string::npos)
            return -1;
        start = bar + 1;
    }
}

// ---- sets ----

void TemplateParams::Clear()
{
    m_Params.clear();
    m_Signature = 0;
    m_CustomParams = nullptr;
    m_ChangeCallback = nullptr;
    m_ChangeContext = nullptr;
}

// The pointer leads into the vector, so it dangles once Clear, Read, InitParams or UpdateParams
// replaces the parameters.
TemplateParams::Declaration* TemplateParams::FindParam(const char* name)
{
    for (Declaration& d : m_Params)
        if (NameIs(d.name.GetText(), name))
            return &d;
    return nullptr;
}

const TemplateParams::Declaration* TemplateParams::FindParam(const char* name) const
{
    return const_cast<TemplateParams*>(this)->FindParam(name);
}

bool TemplateParams::Write(FILE* file) const
{
    // The newest tag is written whatever tag the set was read with. Ranges are not part of a
    // record, so after Read they are zero until UpdateParams fills them in.
    bool ok = WriteU32(file, kTagF) && WriteI32(file, m_Signature) && WriteI32(file, int32_t(m_Params.size()));
    for (const Declaration& d : m_Params) {
        if (!ok)
            break;
        ok = WriteI32(file, d.Decl) && WriteI32(file, d.owner) && WriteI32(file, d.flags) &&
             WriteFileString(file, d.name.GetText());
        switch (d.Decl) {
        case ITemplateManager::T_FLOAT:
        case ITemplateManager::T_INT:
        case ITemplateManager::T_BOOL:
        case ITemplateManager::T_COLOR:
        case ITemplateManager::T_TEXTSELECT:
            ok = ok && WriteU32(file, d.value[0]);
            break;
        case ITemplateManager::T_VECTOR:
            ok = ok && WriteU32(file, d.value[0]) && WriteU32(file, d.value[1]) && WriteU32(file, d.value[2]);
            break;
        case ITemplateManager::T_VECTOR4:
            for (uint32_t v : d.value)
                ok = ok && WriteU32(file, v);
            break;
        case ITemplateManager::T_MESHENABLE:
            ok = ok && WriteFileString(file, d.text.c_str()) && WriteU32(file, d.value[0]);
            break;
        case ITemplateManager::T_TEXTSELECTSTRING:
            // The number goes before the text here, the reverse of T_MESHENABLE; Read depends on
            // both orders.
            ok = ok && WriteU32(file, d.value[0]) && WriteFileString(file, d.text.c_str());
            break;
        default:
            if (IsTextType(d.Decl))
                ok = ok && WriteFileString(file, d.text.c_str());
            break;
        }
    }
    return ok;
}

bool TemplateParams::Read(FILE* file)
{
    uint32_t tag = 0;
    if (!ReadU32(file, tag))
        return false;
    if (tag != kTagD && tag != kTagE && tag != kTagF) {
        LogPrint("WARNING: Invalid template params version");
        return false;
    }
    int32_t signature = 0, count = 0;
    if (!ReadI32(file, signature) || !ReadI32(file, count) || count < 0)
        return false;   // a negative count is a corrupt record; the set stays as it was
    // Every record is read before it is kept, so a count past the file's bytes ends at the file's end.
    m_Signature = signature;
    // From here on the old contents are gone, so a later failure leaves a partly filled set.
    m_Params.clear();
    String text;
    for (int32_t i = 0; i < count; ++i) {
        Declaration d;
        if (!ReadI32(file, d.Decl) || !ReadI32(file, d.owner) || (tag != kTagD && !ReadI32(file, d.flags)) ||
            !ReadFileString(file, d.name, kFileStringBuffer))
            return false;
        bool ok = true;
        switch (d.Decl) {
        case ITemplateManager::T_FLOAT:
        case ITemplateManager::T_INT:
        case ITemplateManager::T_BOOL:
        case ITemplateManager::T_COLOR:
        case ITemplateManager::T_TEXTSELECT:
            ok = ReadU32(file, d.value[0]);
            break;
        case ITemplateManager::T_VECTOR:
            ok = ReadU32(file, d.value[0]) && ReadU32(file, d.value[1]) && ReadU32(file, d.value[2]);
            break;
        case ITemplateManager::T_VECTOR4:
            for (uint32_t& v : d.value)
                ok = ok && ReadU32(file, v);
            break;
        case ITemplateManager::T_MESHENABLE:
            ok = ReadFileString(file, text, kTextBuffer) && ReadU32(file, d.value[0]);
            d.text = text.GetText();
            break;
        case ITemplateManager::T_TEXTSELECTSTRING:
            ok = ReadU32(file, d.value[0]);
            // The two older tags hold only the number. The option list then stays empty until
            // UpdateParams supplies it from the declarations.
            if (ok && tag == kTagF) {
                ok = ReadFileString(file, text, kTextBuffer);
                d.text = text.GetText();
            }
            break;
        default:
            if (IsTextType(d.Decl)) {
                ok = ReadFileString(file, text, kTextBuffer);
                d.text = text.GetText();
            }
            break;
        }
        // A record cut off in its value is still kept, with what was read of it; one cut off in
        // its head is not.
        m_Params.push_back(std::move(d));
        if (!ok)
            return false;   // the file ended inside the record
    }
    return true;
}

void TemplateParams::Export(IExporter& exporter) const
{
    std::string pool;
    std::vector<uint32_t> offsets;
    for (const Declaration& d : m_Params) {
        // The offset marks the name, and a text follows straight after the name's terminator. An
        // integer "Speed" and a string "Name" holding "Bob" get offsets 0 and 6 in a pool of 15
        // bytes.
        offsets.push_back(uint32_t(pool.size()));
        pool.append(d.name.GetText());
        pool.push_back('\0');
        if (IsTextType(d.Decl) || d.Decl == ITemplateManager::T_MESHENABLE) {
            pool.append(d.text);
            pool.push_back('\0');
        } else if (d.Decl == ITemplateManager::T_TEXTSELECTSTRING) {
            // The chosen option's text is exported in place of its index. An index outside the
            // list gives an empty string, which still gets its terminator.
            pool.append(GetSelectListItem(d.text, d.GetInt()));
            pool.push_back('\0');
        }
    }
    exporter.WriteUInt(kExportTag);
    exporter.WriteInt(int32_t(m_Params.size()));
    exporter.WriteUInt(uint32_t(pool.size()));
    if (!pool.empty())
        exporter.WriteArray(pool.data(), 1, pool.size(), "b");
    for (size_t i = 0; i < m_Params.size(); ++i) {
        const Declaration& d = m_Params[i];
        exporter.WriteUInt(uint32_t(d.Decl));
        exporter.WriteUInt(offsets[i]);
        // The length includes the terminator, so offset plus length is where a text begins: 6 + 5
        // = 11 for "Bob" in the example above.
        exporter.WriteUInt(uint32_t(std::strlen(d.name.GetText()) + 1));
        switch (d.Decl) {
        case ITemplateManager::T_FLOAT:
            exporter.WriteFloat(d.GetFloat(0));
            break;
        case ITemplateManager::T_INT:
        case ITemplateManager::T_BOOL:
        case ITemplateManager::T_TEXTSELECT:
        case ITemplateManager::T_MESHENABLE:
            exporter.WriteInt(d.GetInt());
            break;
        case ITemplateManager::T_VECTOR:
            for (int k = 0; k < 3; ++k)
                exporter.WriteFloat(d.GetFloat(k));
            break;
        case ITemplateManager::T_VECTOR4:
            for (int k = 0; k < 4; ++k)
                exporter.WriteFloat(d.GetFloat(k));
            break;
        case ITemplateManager::T_COLOR:
            exporter.WriteUInt(d.value[0]);
            break;
        // The remaining types add nothing to the record, since their text, if they have one, is
        // already in the pool.
        default:
            break;
        }
    }
}

} // namespace Zint
