// The scene text form (SceneFile.h describes it).
#include "Platform/modelhost/SceneFile.h"

#include "Platform/modelhost/Interface.h"
#include "Platform/modelhost/Scene.h"
#include "Platform/modelhost/Skin.h"
#include "Platform/win32/AsciiCase.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>

namespace Zint::Host {

namespace {

// Turns degrees into radians: 90 * kDeg is about 1.5708. Node and offset rotations, rotation keys
// and the field of view on a camera's object line are multiplied by it before they reach the
// scene.
constexpr float kDeg = kPi / 180.0f;

// One line of the text after splitting. The number counts from 1 and goes into error messages. raw
// keeps the text without its line ending, because a prop statement is read from raw and not from
// words. A blank line or one that holds only a comment has no words, and Next() skips it.
struct Line {
    int number = 0;
    std::string raw;
    std::vector<std::string> words;
};

// Splits a line into words; false for an unterminated quote.
bool SplitWords(const std::string& raw, std::vector<std::string>& out)
{
    out.clear();
    size_t i = 0;
    while (i < raw.size()) {
        const char c = raw[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        // A bare word also stops at '#', so control comes back here and the rest is dropped: "fps
        // 30#x" gives the words fps and 30. Inside quotes '#' is ordinary text, since the quoted
        // loop does not look for it.
        if (c == '#')
            break;
        std::string w;
        if (c == '"') {
            ++i;
            bool closed = false;
            while (i < raw.size()) {
                // A backslash is an escape only before a quote or another backslash; anywhere else
                // it stays in the word, so "maps\a.png" keeps its single backslash. This test has
                // to come before the closing-quote test, or an escaped quote would end the word.
                if (raw[i] == '\\' && i + 1 < raw.size() && (raw[i + 1] == '"' || raw[i + 1] == '\\')) {
                    w += raw[i + 1];
                    i += 2;
                } else if (raw[i] == '"') {
                    ++i;
                    closed = true;
                    break;
                } else {
                    w += raw[i++];
                }
            }
            if (!closed)
                return false;
        } else {
            while (i < raw.size() && raw[i] != ' ' && raw[i] != '\t' && raw[i] != '\r' && raw[i] != '#')
                w += raw[i++];
        }
        // Empty words are kept: a pair of quotes with nothing between them is one word, which is
        // how a name can be empty without shifting the words after it.
        out.push_back(std::move(w));
    }
    return true;
}

// Accepts a word only when all of it is a number, and writes f only on success, so a caller's
// default survives a refused word.
bool ParseFloat(const std::string& w, float& f)
{
    // Thirteen characters are the five of the prefix and eight hex digits. Each digit shifts the
    // pattern left by four bits, so "bits:3f800000" builds 0x3F800000, which is 1.0. A word with
    // the prefix but another length falls through to strtof, which cannot convert it, and is
    // refused.
    if (w.size() == 13 && Ascii::StartsWithNoCase(w, "bits:")) {
        uint32_t bits = 0;
        for (size_t i = 5; i < 13; ++i) {
            const char c = Ascii::Lower(w[i]);
            const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (d < 0)
                return false;
            bits = bits << 4 | uint32_t(d);
        }
        // The pattern is copied byte for byte, so no decimal rounding comes between the written
        // float and the one read back.
        std::memcpy(&f, &bits, 4);
        return true;
    }
    if (w.empty())
        return false;
    char* end = nullptr;
    const float v = std::strtof(w.c_str(), &end);
    // The end test refuses trailing characters such as "1.5x". The finite test refuses "inf" and
    // "nan" as words, and also "1e99", which strtof turns into infinity because it is too large
    // for a float.
    if (end != w.c_str() + w.size() || !std::isfinite(v))
        return false;
    f = v;
    return true;
}

// Reads a whole number within lo to hi, both included. Unlike ParseFloat it may write v even when
// it returns false, so v counts only after a true result. A number too large for long long is
// clamped by strtoll to its limits and then fails the range test. When hi is below lo, no word is
// accepted; callers rely on this for indices into an empty list.
bool ParseInt(const std::string& w, long long lo, long long hi, long long& v)
{
    if (w.empty())
        return false;
    char* end = nullptr;
    // The base is picked here and not left to strtoll, so a leading zero does not mean octal:
    // "010" is ten, while "0x10" is sixteen.
    const int base = Ascii::StartsWithNoCase(w, "0x") ? 16 : 10;
    v = std::strtoll(w.c_str(), &end, base);
    return end == w.c_str() + w.size() && v >= lo && v <= hi;
}

// A lookup by name that has to wait until the whole text is read, because the name may be defined
// further down. The line is kept beside it so that a failure can still point at the text that
// asked for it.
struct Pending {
    int line;
    std::function<bool()> resolve;
};

// Reads the text in two passes and then settles the open references. Read() first splits the whole
// text into m_lines, then hands each top-level statement to Scene(), which passes blocks on to the
// *Block methods. These draw their own lines through Next(), so the one shared cursor m_pos moves
// through nested blocks without any tree being built. Names that may be defined later are queued
// in m_pending and looked up once all statements are done. Every step returns false on failure,
// and the first Fail() stops the reading.
class TextReader {
public:
    TextReader(HostScene& scene, std::string name) : m_scene(scene), m_name(std::move(name)) {}

    bool Read(std::string_view text, std::string& error);

private:
    // Records the error and returns false, so that callers can write "return Fail(...)" or "test
    // || Fail(...)". Only the first message is kept: an outer caller may fail again with a vaguer
    // text while the reading unwinds, and the innermost reason is the useful one.
    bool Fail(const std::string& why)
    {
        if (m_error.empty()) {
            char buf[32];
            // The number is 0 when no statement has been reached, for example with an empty text.
            std::snprintf(buf, sizeof buf, ":%d: ", m_line ? m_line->number : 0);
            m_error = m_name + buf + why;
        }
        return false;
    }
    const Line* Next()
    {
        // Moves past lines without words and makes the line it returns the current one for error
        // messages. The pointer stays good because m_lines no longer grows once statements are
        // being read. Callers may therefore index words[0] without a check.
        while (m_pos < m_lines.size()) {
            const Line* l = &m_lines[m_pos++];
            if (!l->words.empty()) {
                m_line = l;
                return l;
            }
        }
        return nullptr;
    }
    // The statements of a block until its "end"; f gets each line.
    template <class F> bool Block(const char* what, F f)
    {
        // The current line is still the block's head here; its number is saved because by the time
        // a missing "end" is noticed the current line is the last statement of the text.
        const int start = m_line ? m_line->number : 0;
        while (const Line* l = Next()) {
            // A nested block uses up its own "end" inside f, so the one seen here belongs to this
            // block.
            if (l->words[0] == "end")
                return true;
            if (!f(*l))
                return false;
        }
        char buf[64];
        std::snprintf(buf, sizeof buf, "%s from line %d has no end", what, start);
        return Fail(buf);
    }
    bool Words(const Line& l, size_t n)
    {
        // n counts the keyword too: a statement that takes three numbers asks for 4.
        if (l.words.size() >= n)
            return true;
        return Fail("'" + l.words[0] + "' needs more values");
    }
    bool Float(const std::string& w, float& f) { return ParseFloat(w, f) || Fail("not a number: '" + w + "'"); }
    bool Floats(const Line& l, size_t from, float* out, size_t n)
    {
        // The count is checked once for the whole run, so the loop can index without going past
        // the words. from is the index of the first number; with from 1 and n 3 the line needs
        // four words.
        if (!Words(l, from + n))
            return false;
        for (size_t i = 0; i < n; ++i)
            if (!Float(l.words[from + i], out[i]))
                return false;
        return true;
    }
    bool Int(const std::string& w, long long lo, long long hi, long long& v)
    {
        return ParseInt(w, lo, hi, v) || Fail("not a whole number in range: '" + w + "'");
    }
    bool Time(const std::string& w, TimeValue& t);
    bool Matrix(const Line& l, size_t from, Matrix3& m);

    bool Scene(const Line& l);
    bool MeshBlock(const Line& head);
    bool PolyBlock(const Line& head);
    bool MaterialBlock(const Line& head);
    bool NodeBlock(const Line& head);
    bool ObjectLine(INode* node, const Line& l);
    bool ControllerBlock(INode* node, Object* obj, const Line& head);
    bool KeysBlock(KeyController& c, const char* what);
    bool KeyLine(KeyController& c, const Line& l);
    bool SkinBlock(INode* node, const Line& head);
    bool AttribBlock(Animatable* owner, const Line& head);
    bool ParamBlockBlock(CustAttrib* attrib, const Line& head);
    bool ParamLine(CustAttrib* attrib, ParamBlockDesc2& desc, std::vector<std::vector<ParamValue>>& values, const Line& l);
    bool SetRef(const std::string& name, std::function<void(INode*)> set);

    HostScene& m_scene;
    std::string m_name;
    // Empty means no failure so far; Read() copies it to the caller on both outcomes, so a
    // successful read clears the caller's error text.
    std::string m_error;
    std::vector<Line> m_lines;
    size_t m_pos = 0;
    // The statement being worked on, used for error messages only. It usually points into m_lines,
    // and for a short time at a local Line in Read().
    const Line* m_line = nullptr;
    // What the text has defined so far, by the name used in the text. Meshes, polys, materials and
    // nodes are looked up separately, so a mesh and a material may share a name. The reader does
    // not free what these pointers lead to.
    std::map<std::string, TriObject*> m_meshes;
    std::map<std::string, PolyObject*> m_polys;
    std::map<std::string, Mtl*> m_mtls;
    // Keyed by the node's reference word when its head line gives one, else by its name, so two
    // nodes of the same name can be told apart.
    std::map<std::string, INode*> m_nodes;
    std::vector<Pending> m_pending;
};

// Turns a time word into ticks. If a frame is 160 ticks, "2.5" gives 400 and so does "400t". The
// frame form uses the frame rate in force at this moment, so an fps statement has to come before
// the times that are meant in its frames.
bool TextReader::Time(const std::string& w, TimeValue& t)
{
    if (!w.empty() && (w.back() == 't' || w.back() == 'T')) {
        // Only the part before the "t" is parsed, and as a whole number: "1.5t" and a lone "t" are
        // refused.
        long long v = 0;
        if (!Int(w.substr(0, w.size() - 1), -1000000000, 1000000000, v))
            return false;
        t = TimeValue(v);
        return true;
    }
    float f = 0;
    if (!Float(w, f))
        return false;
    // The product is made in double and its limit tested before rounding, so that the result fits
    // a 32-bit tick count. The limit of 1e9 is the same one that the "t" form has.
    const double ticks = double(f) * GetTicksPerFrame();
    if (std::fabs(ticks) > 1e9)
        return Fail("time out of range: '" + w + "'");
    t = TimeValue(std::lround(ticks));
    return true;
}

bool TextReader::Matrix(const Line& l, size_t from, Matrix3& m)
{
    float v[12];
    if (!Floats(l, from, v, 12))
        return false;
    // The twelve numbers fill the matrix row by row: the first three are row 0 and the last three
    // are row 3.
    for (int r = 0; r < 4; ++r)
        m.m[r] = {v[r * 3], v[r * 3 + 1], v[r * 3 + 2]};
    return true;
}

bool TextReader::Read(std::string_view text, std::string& error)
{
    // Done before any statement is read: GetTicksPerFrame() in Time() takes no scene argument, so
    // the scene being loaded has to be the current one by then.
    m_scene.MakeCurrent();
    size_t pos = 0;
    int number = 0;
    // "<=" lets an empty text and the piece after a final newline through as one empty line; the
    // break below ends the loop there. All lines are split before the first statement runs, so an
    // unterminated quote anywhere is reported before anything has been added to the scene.
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        Line l;
        l.number = ++number;
        l.raw = std::string(text.substr(pos, end - pos));
        // Takes off the carriage return of a CRLF file. SplitWords would skip it as a blank, but a
        // prop statement takes raw as it is and would keep it.
        if (!l.raw.empty() && l.raw.back() == '\r')
            l.raw.pop_back();
        // A property line is taken as it is: its text may hold a lone quote.
        const size_t lead = l.raw.find_first_not_of(" \t");
        // The keyword has to be followed by a blank or the end of the line, so "property" is split
        // like any other line. The word list of a prop line is just the keyword; its text, with
        // any quotes or '#', is taken from raw in NodeBlock.
        const bool prop = lead != std::string::npos && l.raw.compare(lead, 4, "prop") == 0 &&
                          (lead + 4 == l.raw.size() || l.raw[lead + 4] == ' ' || l.raw[lead + 4] == '\t');
        if (prop) {
            l.words = {"prop"};
        } else if (!SplitWords(l.raw, l.words)) {
            // The line is not in m_lines yet, so the local one is made current just long enough
            // for Fail() to read its number.
            m_line = &l;
            Fail("unterminated quote");
            error = m_error;
            return false;
        }
        m_lines.push_back(std::move(l));
        if (end >= text.size())
            break;
        pos = end + 1;
    }
    const Line* first = Next();
    if (!first || first->words[0] != "zintscene" || first->words.size() < 2 || first->words[1] != "1") {
        Fail("not a scene text (the first statement must be \"zintscene 1\")");
        error = m_error;
        return false;
    }
    bool ok = true;
    while (ok) {
        const Line* l = Next();
        if (!l)
            break;
        ok = Scene(*l);
    }
    // Runs the queued lookups in the order they were queued, and only if every statement was read.
    // By now all nodes, materials and parameter blocks exist, so the order of definitions in the
    // text does not matter to them.
    for (size_t i = 0; ok && i < m_pending.size(); ++i) {
        // A stand-alone Line with only a number makes Fail() name the statement that queued the
        // lookup. The pointer is cleared afterwards because this local goes away with each turn of
        // the loop.
        Line at;
        at.number = m_pending[i].line;
        m_line = &at;
        ok = m_pending[i].resolve();
        m_line = nullptr;
    }
    error = m_error;
    return ok;
}

bool TextReader::Scene(const Line& l)
{
    // Top-level statements take effect at once and in text order, so a failure leaves in the scene
    // whatever came before it.
    const std::string& w = l.words[0];
    if (w == "fps") {
        long long v = 0;
        if (!Words(l, 2) || !Int(l.words[1], 1, 4800, v))
            return false;
        m_scene.SetFrameRate(int(v));
        return true;
    }
    if (w == "range") {
        TimeValue a = 0, b = 0;
        if (!Words(l, 3) || !Time(l.words[1], a) || !Time(l.words[2], b))
            return false;
        // A range of a single time is accepted; only an end before the start is refused.
        if (b < a)
            return Fail("the range ends before it starts");
        m_scene.SetAnimRange(Interval(a, b));
        return true;
    }
    if (w == "time") {
        TimeValue t = 0;
        if (!Words(l, 2) || !Time(l.words[1], t))
            return false;
        m_scene.SetTime(t);
        return true;
    }
    if (w == "mesh")
        return MeshBlock(l);
    if (w == "poly")
        return PolyBlock(l);
    if (w == "material")
        return MaterialBlock(l);
    if (w == "node")
        return NodeBlock(l);
    return Fail("unknown statement '" + w + "'");
}

bool TextReader::MeshBlock(const Line& head)
{
    if (!Words(head, 2))
        return false;
    if (m_meshes.count(head.words[1]))
        return Fail("mesh '" + head.words[1] + "' is defined twice");
    // The mesh, its map channels and its face data are gathered in locals, and the object is made
    // only after all checks pass. Statements may come in any order within the block: a face can
    // name a vertex that is given later, because corners are checked only at the end.
    Mesh mesh;
    std::map<int, MeshMap> maps;
    std::vector<std::unique_ptr<FaceValueChannel>> channels;
    bool ok = Block("mesh", [&](const Line& l) {
        const std::string& w = l.words[0];
        if (w == "v") {
            float v[3];
            if (!Floats(l, 1, v, 3))
                return false;
            mesh.verts.push_back({v[0], v[1], v[2]});
            return true;
        }
        if (w == "f") {
            if (!Words(l, 4))
                return false;
            Face f;
            for (int c = 0; c < 3; ++c) {
                long long v = 0;
                if (!Int(l.words[size_t(c) + 1], 0, 0x7FFFFFFF, v))
                    return false;
                f.v[c] = uint32_t(v);
            }
            // Options come as a word and its value, starting after the three corners, so each turn
            // takes two words. In "f 0 1 2 sm 1 mat 3" they start at index 4 and 6.
            for (size_t i = 4; i < l.words.size(); i += 2) {
                if (i + 1 >= l.words.size())
                    return Fail("'" + l.words[i] + "' needs a value");
                long long v = 0;
                if (l.words[i] == "sm") {
                    if (!Int(l.words[i + 1], 0, 0xFFFFFFFFll, v))
                        return false;
                    f.setSmGroup(uint32_t(v));
                } else if (l.words[i] == "mat") {
                    if (!Int(l.words[i + 1], 0, 0xFFFF, v))
                        return false;
                    f.setMatID(MtlID(v));
                } else if (l.words[i] == "vis") {
                    // Each edge is visible if its letter occurs anywhere in the word: "vis ac"
                    // shows edges a and c and hides b. A word with none of the letters hides all
                    // three.
                    const std::string& s = l.words[i + 1];
                    f.setEdgeVisFlags(s.find('a') != std::string::npos, s.find('b') != std::string::npos,
                                      s.find('c') != std::string::npos);
                } else {
                    return Fail("unknown face option '" + l.words[i] + "'");
                }
            }
            mesh.faces.push_back(f);
            return true;
        }
        if (w == "map") {
            long long ch = 0;
            if (!Words(l, 2) || !Int(l.words[1], 0, MAX_MESHMAPS - 1, ch))
                return false;
            if (maps.count(int(ch)))
                return Fail("map channel " + l.words[1] + " is given twice");
            // The reference stays good while the nested block fills it, since entries of a
            // std::map do not move.
            MeshMap& m = maps[int(ch)];
            m.supported = true;
            return Block("map", [&](const Line& ml) {
                if (ml.words[0] == "tv") {
                    float v[3] = {0, 0, 0};
                    // A third number is read only when the line has one; otherwise w stays 0. A
                    // line with a single number asks for two and is refused.
                    if (!Floats(ml, 1, v, ml.words.size() >= 4 ? 3 : 2))
                        return false;
                    m.tv.push_back({v[0], v[1], v[2]});
                    return true;
                }
                if (ml.words[0] == "tf") {
                    TVFace t;
                    for (int c = 0; c < 3; ++c) {
                        long long v = 0;
                        if (!Words(ml, 4) || !Int(ml.words[size_t(c) + 1], 0, 0x7FFFFFFF, v))
                            return false;
                        t.t[c] = uint32_t(v);
                    }
                    m.tf.push_back(t);
                    return true;
                }
                return Fail("unknown map statement '" + ml.words[0] + "'");
            });
        }
        if (w == "facedata") {
            long long a = 0, b = 0, per = 0;
            if (!Words(l, 4) || !Int(l.words[1], 0, 0xFFFFFFFFll, a) || !Int(l.words[2], 0, 0xFFFFFFFFll, b) ||
                !Int(l.words[3], 1, 64, per))
                return false;
            auto chan = std::make_unique<FaceValueChannel>(Class_ID(uint32_t(a), uint32_t(b)), int(per));
            // The pointer is taken before ownership moves into the list. The channel itself does
            // not move when the list grows, so the nested block can go on using it.
            FaceValueChannel* raw = chan.get();
            channels.push_back(std::move(chan));
            return Block("facedata", [&, raw, per](const Line& fl) {
                if (fl.words[0] != "fv")
                    return Fail("unknown facedata statement '" + fl.words[0] + "'");
                if (!Words(fl, size_t(per) + 1))
                    return false;
                std::vector<uint32_t> values(static_cast<size_t>(per));
                for (size_t k = 0; k < values.size(); ++k) {
                    long long v = 0;
                    if (!Int(fl.words[k + 1], 0, 0xFFFFFFFFll, v))
                        return false;
                    values[k] = uint32_t(v);
                }
                raw->AddFace(values);
                return true;
            });
        }
        return Fail("unknown mesh statement '" + w + "'");
    });
    if (!ok)
        return false;
    for (auto& chan : channels) {
        // A channel has to hold one entry for each face. This can be tested only now, because
        // faces may be given after the channel. Errors raised after the block carry the line of
        // its "end", hence the mesh name in the message.
        if (chan->Count() != mesh.faces.size())
            return Fail("face data of mesh '" + head.words[1] + "' has " + std::to_string(chan->Count()) +
                        " faces, the mesh " + std::to_string(mesh.faces.size()));
        mesh.FaceData().AddFaceDataChan(std::move(chan));
    }
    for (auto& [ch, m] : maps) {
        // The same rule for map channels: a mesh of 12 faces needs 12 tf lines in each map block.
        // The channel moves into the mesh only after it has passed.
        if (m.tf.size() != mesh.faces.size())
            return Fail("map channel " + std::to_string(ch) + " of mesh '" + head.words[1] + "' has " +
                        std::to_string(m.tf.size()) + " faces, the mesh " + std::to_string(mesh.faces.size()));
        mesh.Map(ch) = std::move(m);
    }
    if (!mesh.IsValid())
        return Fail("mesh '" + head.words[1] + "' has a corner outside its vertices");
    // The entry holds one object, which every node that names this mesh is given, so those nodes
    // share it.
    m_meshes[head.words[1]] = m_scene.Make<TriObject>(std::move(mesh));
    return true;
}

bool TextReader::PolyBlock(const Line& head)
{
    if (!Words(head, 2))
        return false;
    auto poly = std::make_unique<PolyObject>();
    MNMesh& mm = poly->mm;
    bool ok = Block("poly", [&](const Line& l) {
        if (l.words[0] == "v") {
            float v[3];
            if (!Floats(l, 1, v, 3))
                return false;
            mm.NewVert({v[0], v[1], v[2]});
            return true;
        }
        if (l.words[0] == "f") {
            std::vector<int> corners;
            uint32_t sm = 0;
            MtlID mat = 0;
            for (size_t i = 1; i < l.words.size(); ++i) {
                long long v = 0;
                // The options may stand among the corners: each takes its value word along and the
                // rest are corners. Smoothing groups are 32 bits wide, material ids 16.
                if (l.words[i] == "sm" || l.words[i] == "mat") {
                    const bool smooth = l.words[i] == "sm";
                    if (i + 1 >= l.words.size())
                        return Fail("'" + l.words[i] + "' needs a value");
                    if (!Int(l.words[i + 1], 0, smooth ? 0xFFFFFFFFll : 0xFFFF, v))
                        return false;
                    if (smooth)
                        sm = uint32_t(v);
                    else
                        mat = MtlID(v);
                    ++i;
                    continue;
                }
                // Corners are checked against the vertices read so far, so in a poly block the
                // vertices have to come before the faces that use them. With no vertex yet the
                // upper limit is -1 and no index passes.
                if (!Int(l.words[i], 0, mm.VNum() - 1, v))
                    return false;
                corners.push_back(int(v));
            }
            if (corners.size() < 3)
                return Fail("a polygon needs three corners");
            mm.NewFace(corners, sm, mat);
            return true;
        }
        return Fail("unknown poly statement '" + l.words[0] + "'");
    });
    if (!ok)
        return false;
    // Done once, after the last face, when the vertex and face lists are complete, and before any
    // node can take the object.
    mm.FillInMesh();
    m_polys[head.words[1]] = m_scene.Adopt(std::move(poly));
    return true;
}

// Gives the slot's index, or -1 for an unknown word. A name's place in the table is the slot
// number handed to the material, so the order must match the material's own numbering and the
// table needs an entry for each index below STD_NUM_MAPS. A plain number in that range works as
// well: "1" and "Diffuse" both give 1.
int MapSlot(const std::string& w)
{
    static const char* kSlots[] = {"ambient", "diffuse", "specular", "shininess", "strength", "selfillum",
                                   "opacity", "filter", "bump", "reflection", "refraction", "displacement"};
    for (int i = 0; i < STD_NUM_MAPS; ++i)
        if (Ascii::EqualsNoCase(w, kSlots[i]))
            return i;
    long long v = -1;
    return ParseInt(w, 0, STD_NUM_MAPS - 1, v) ? int(v) : -1;
}

bool TextReader::MaterialBlock(const Line& head)
{
    if (!Words(head, 3))
        return false;
    const std::string name = head.words[1], kind = head.words[2];
    if (m_mtls.count(name))
        return Fail("material '" + name + "' is defined twice");
    Mtl* mtl = nullptr;
    // At most one of std and dx is set, and the statements below test them to see what the
    // material accepts. The variable hides the namespace only in plain uses such as
    // std->SetOpacity; before "::" the compiler looks for namespaces and types, so std::string
    // still works in this function.
    StdMat* std = nullptr;
    DxMaterial* dx = nullptr;
    if (kind == "standard")
        mtl = std = m_scene.Make<StdMat>();
    else if (kind == "multi")
        mtl = m_scene.Make<MultiMtl>();
    else if (kind == "shell")
        mtl = m_scene.Make<ShellMtl>();
    else if (kind == "dx") {
        mtl = dx = m_scene.Make<DxMaterial>();
        if (head.words.size() > 3)
            dx->SetEffectFile(head.words[3]);
    } else
        return Fail("unknown material kind '" + kind + "'");
    mtl->SetName(name);
    // Registered before its block is read, so the name counts as taken from here on and lookups
    // queued inside the block can find this material too.
    m_mtls[name] = mtl;
    m_scene.Materials().Add(mtl);
    return Block("material", [&](const Line& l) {
        const std::string& w = l.words[0];
        float c[3];
        if (std && (w == "diffuse" || w == "ambient" || w == "specular")) {
            if (!Floats(l, 1, c, 3))
                return false;
            const Color col(c[0], c[1], c[2]);
            w == "diffuse" ? std->SetDiffuse(col, 0) : w == "ambient" ? std->SetAmbient(col, 0) : std->SetSpecular(col, 0);
            return true;
        }
        if (std && (w == "shininess" || w == "strength" || w == "opacity" || w == "selfillum")) {
            if (!Floats(l, 1, c, 1))
                return false;
            w == "shininess"  ? std->SetShininess(c[0], 0)
            : w == "strength" ? std->SetShinStr(c[0], 0)
            : w == "opacity"  ? std->SetOpacity(c[0], 0)
                              : std->SetSelfIllum(c[0], 0);
            return true;
        }
        if (std && w == "twosided") {
            std->SetTwoSided(true);
            return true;
        }
        if (std && (w == "map" || w == "mapoff")) {
            if (!Words(l, w == "map" ? 3 : 2))
                return false;
            const int slot = MapSlot(l.words[1]);
            if (slot < 0)
                return Fail("unknown map slot '" + l.words[1] + "'");
            // Only the slot's enabled state is touched here; no bitmap is made, which is why two
            // words are enough.
            if (w == "mapoff") {
                std->EnableMap(slot, false);
                return true;
            }
            auto* bm = m_scene.Make<BitmapTex>();
            bm->SetMapName(l.words[2]);
            if (l.words.size() >= 5 && l.words[3] == "channel") {
                long long ch = 1;
                if (!Int(l.words[4], 0, MAX_MESHMAPS - 1, ch))
                    return false;
                bm->SetMapChannel(int(ch));
            }
            std->SetSubTexmap(slot, bm);
            return true;
        }
        // With std and dx both null the material is a multi or a shell. The index counts from 0.
        if (w == "sub" && !std && !dx) {
            long long i = 0;
            if (!Words(l, 3) || !Int(l.words[1], 0, 999, i))
                return false;
            // The name is copied and looked up after the whole text is read, so a sub-material may
            // be defined below the material that uses it.
            const std::string sub = l.words[2];
            m_pending.push_back({l.number, [this, mtl, i, sub] {
                                     auto it = m_mtls.find(sub);
                                     if (it == m_mtls.end())
                                         return Fail("unknown material '" + sub + "'");
                                     mtl->SetSubMtl(int(i), it->second);
                                     return true;
                                 }});
            return true;
        }
        if (dx && w == "bitmap") {
            if (!Words(l, 3))
                return false;
            IParamBlock2* pb = dx->GetParamBlock(0);
            // A block is built from its description, so adding a parameter means building a new
            // block: copy the description, add the bitmap, carry over the existing values and swap
            // the block in. The old pointer must not be used after the swap, and each statement
            // fetches the block again.
            ParamBlockDesc2 desc = pb->GetDesc();
            // The next id is the current parameter count. That is unused as long as the ids run
            // from 0 without gaps: with ids 0 to 2 in place the new one is 3.
            const ParamID id = ParamID(desc.params.size());
            desc.Add(id, l.words[1], TYPE_BITMAP);
            auto copy = std::make_unique<IParamBlock2>(desc);
            for (int i = 0; i < pb->NumParams(); ++i)
                if (const ParamValue* v = pb->Entry(pb->IndextoID(i), 0))
                    *copy->Entry(pb->IndextoID(i), 0) = *v;
            copy->SetValue(id, 0, l.words[2].c_str());
            dx->SetParamBlock(std::move(copy));
            return true;
        }
        if (dx && w == "effectbitmap") {
            if (!Words(l, 2))
                return false;
            dx->AddEffectBitmap(l.words[1]);
            return true;
        }
        if (w == "attrib")
            return AttribBlock(mtl, l);
        return Fail("unknown material statement '" + w + "'");
    });
}

bool TextReader::SetRef(const std::string& name, std::function<void(INode*)> set)
{
    // Queues a node lookup under the current line. The name and the setter are captured by value
    // because the statement that passed them is long finished when the lookup runs.
    m_pending.push_back({m_line ? m_line->number : 0, [this, name, set] {
                             auto it = m_nodes.find(name);
                             if (it == m_nodes.end())
                                 return Fail("unknown node '" + name + "'");
                             set(it->second);
                             return true;
                         }});
    return true;
}

bool TextReader::NodeBlock(const Line& head)
{
    if (!Words(head, 2))
        return false;
    const std::string name = head.words[1];
    // Other statements refer to the node by its reference word, its name when it has none.
    const std::string ref = head.words.size() >= 3 ? head.words[2] : name;
    if (m_nodes.count(ref))
        return Fail("node '" + ref + "' is defined twice");
    INode* node = m_scene.CreateNode(name);
    // Entered before the block is read, so this node can be found by its own queued lookups and by
    // nodes below it.
    m_nodes[ref] = node;
    Point3 pos;
    Quat rot;
    ScaleValue scale;
    bool ok = Block("node", [&](const Line& l) {
        const std::string& w = l.words[0];
        float v[4];
        if (w == "parent") {
            if (!Words(l, 2))
                return false;
            // The parent is looked up at once, unlike materials, targets and bones, which are
            // queued. A parent named further down is therefore an error.
            auto it = m_nodes.find(l.words[1]);
            if (it == m_nodes.end())
                return Fail("parent '" + l.words[1] + "' must be defined before its children");
            it->second->AttachChild(node);
            return true;
        }
        if (w == "object")
            return ObjectLine(node, l);
        if (w == "objectname") {
            if (!Words(l, 2))
                return false;
            // Needs the object line first, since the name is set on the object and not on the
            // node. If several nodes share a mesh or poly, they share this name as well.
            if (auto* b = dynamic_cast<BaseObject*>(node->GetObjectRef()))
                b->SetObjectName(l.words[1]);
            else
                return Fail("objectname needs an object first");
            return true;
        }
        if (w == "material") {
            if (!Words(l, 2))
                return false;
            // The copy is needed because the lookup runs after this block is done; the material
            // may be defined further down.
            const std::string m = l.words[1];
            m_pending.push_back({l.number, [this, node, m] {
                                     auto it = m_mtls.find(m);
                                     if (it == m_mtls.end())
                                         return Fail("unknown material '" + m + "'");
                                     node->SetMtl(it->second);
                                     return true;
                                 }});
            return true;
        }
        if (w == "pos") {
            if (!Floats(l, 1, v, 3))
                return false;
            pos = {v[0], v[1], v[2]};
            // The value goes to the controller the transform has at this moment. An object line
            // for a target camera replaces the whole transform controller, so it has to come
            // before pos, rot, quat and scale.
            Control* c = node->GetTMController()->GetPositionController();
            if (!c)
                return Fail("the node's transform has no position controller");
            c->SetValue(0, pos);
            return true;
        }
        if (w == "rot" || w == "quat") {
            if (!Floats(l, 1, v, 4))
                return false;
            // Both forms end up as a quaternion: "rot 0 0 1 90" is a quarter turn about z, and
            // "quat 0 0 0 2" is normalized to 0 0 0 1.
            rot = w == "rot" ? QFromAngAxis(v[3] * kDeg, {v[0], v[1], v[2]}) : Quat(v[0], v[1], v[2], v[3]).Normalize();
            Control* c = node->GetTMController()->GetRotationController();
            if (!c)
                return Fail("the node's transform has no rotation controller");
            c->SetValue(0, rot);
            return true;
        }
        if (w == "scale") {
            if (!Floats(l, 1, v, 3))
                return false;
            scale = ScaleValue({v[0], v[1], v[2]});
            Control* c = node->GetTMController()->GetScaleController();
            if (!c)
                return Fail("the node's transform has no scale controller");
            c->SetValue(0, scale);
            return true;
        }
        if (w == "offset") {
            if (!Words(l, 2))
                return false;
            const std::string& what = l.words[1];
            // If the word matches but its numbers do not parse, the chain falls through to the
            // last branch. Its Fail() changes nothing then, because the reason given by Floats()
            // was recorded first.
            if (what == "pos" && Floats(l, 2, v, 3))
                node->SetObjOffsetPos({v[0], v[1], v[2]});
            else if (what == "rot" && Floats(l, 2, v, 4))
                node->SetObjOffsetRot(QFromAngAxis(v[3] * kDeg, {v[0], v[1], v[2]}));
            else if (what == "quat" && Floats(l, 2, v, 4))
                node->SetObjOffsetRot(Quat(v[0], v[1], v[2], v[3]).Normalize());
            else if (what == "scale" && Floats(l, 2, v, 3))
                node->SetObjOffsetScale(ScaleValue({v[0], v[1], v[2]}));
            else
                return Fail("unknown or incomplete offset '" + what + "'");
            return true;
        }
        if (w == "hidden") {
            node->Hide(true);
            return true;
        }
        if (w == "selected") {
            node->SetSelected(true);
            return true;
        }
        if (w == "target") {
            if (!Words(l, 2))
                return false;
            return SetRef(l.words[1], [node](INode* t) { node->SetTarget(t); });
        }
        if (w == "prop") {
            const size_t at = l.raw.find("prop");
            // Only the blanks between the keyword and the text are dropped; blanks at the end are
            // kept. Repeated lines are joined with CRLF, so "prop a = 1" and "prop b = 2" give "a
            // = 1", a line break and "b = 2".
            std::string text = l.raw.substr(at + 4);
            const size_t first = text.find_first_not_of(" \t");
            text = first == std::string::npos ? std::string() : text.substr(first);
            std::string buf;
            node->GetUserPropBuffer(buf);
            if (!buf.empty())
                buf += "\r\n";
            node->SetUserPropBuffer(buf + text);
            return true;
        }
        // The object is passed along for the fov slot, which belongs to the camera and not to the
        // transform. The camera's object line has to come first, and a skin statement before this
        // one would hide the camera behind the derived object.
        if (w == "controller")
            return ControllerBlock(node, node->GetObjectRef(), l);
        if (w == "skin")
            return SkinBlock(node, l);
        if (w == "attrib")
            return AttribBlock(node, l);
        return Fail("unknown node statement '" + w + "'");
    });
    return ok;
}

bool TextReader::ObjectLine(INode* node, const Line& l)
{
    if (!Words(l, 2))
        return false;
    const std::string& kind = l.words[1];
    float v[3] = {0, 0, 0};
    // Reads an optional number into v[0]: the word at i if the line has one, else the default. A
    // word that is there but is no number is an error and does not fall back to the default.
    auto opt = [&](size_t i, float def) {
        if (l.words.size() > i && !Float(l.words[i], v[0]))
            return false;
        if (l.words.size() <= i)
            v[0] = def;
        return true;
    };
    Object* obj = nullptr;
    if (kind == "mesh" || kind == "poly") {
        if (!Words(l, 3))
            return false;
        if (kind == "mesh") {
            auto it = m_meshes.find(l.words[2]);
            if (it == m_meshes.end())
                return Fail("unknown mesh '" + l.words[2] + "'");
            obj = it->second;
        } else {
            auto it = m_polys.find(l.words[2]);
            if (it == m_polys.end())
                return Fail("unknown poly '" + l.words[2] + "'");
            obj = it->second;
        }
    } else if (kind == "dummy") {
        if (!opt(2, 10))
            return false;
        auto* d = m_scene.Make<DummyObject>();
        // The size is the full edge length, centred on the origin: the default 10 gives a cube
        // from -5 to 5 on each axis.
        d->box = Box3{{-v[0] / 2, -v[0] / 2, -v[0] / 2}, {v[0] / 2, v[0] / 2, v[0] / 2}};
        obj = d;
    } else if (kind == "point") {
        obj = m_scene.Make<PointHelperObject>();
    } else if (kind == "bone") {
        if (!opt(2, 10))
            return false;
        auto* b = m_scene.Make<BoneObject>();
        b->length = v[0];
        obj = b;
    } else if (kind == "box" || kind == "sphere" || kind == "cylinder") {
        const Class_ID cid = kind == "box" ? BOXOBJ_CLASS_ID : kind == "sphere" ? SPHERE_CLASS_ID : CYLINDER_CLASS_ID;
        auto* p = m_scene.Make<PrimitiveObject>(cid);
        // The parameter names in the order their numbers stand on the line. A null entry ends the
        // loop early, so a sphere reads one number, a cylinder two and a box three, and each one
        // is required.
        const char* names[3] = {"length", "width", "height"};
        if (kind == "sphere")
            names[0] = "radius", names[1] = nullptr;
        if (kind == "cylinder")
            names[0] = "radius", names[1] = "height", names[2] = nullptr;
        for (int i = 0; i < 3 && names[i]; ++i) {
            if (!Words(l, size_t(i) + 3) || !Float(l.words[size_t(i) + 2], v[i]))
                return false;
            p->SetParam(names[i], v[i]);
        }
        obj = p;
    } else if (kind == "camera") {
        size_t i = 2;
        const bool target = l.words.size() > i && l.words[i] == "target";
        // The field of view follows the optional word "target", so its index is 2 without that
        // word and 3 with it. When it is left out, the camera keeps the value it was made with.
        i += target ? 1 : 0;
        auto* cam = m_scene.Make<GenCamera>(target);
        if (l.words.size() > i) {
            if (!Float(l.words[i], v[0]))
                return false;
            cam->SetFOV(0, v[0] * kDeg);
        }
        // This replaces the node's whole transform controller. Anything set earlier in the block
        // through the old one, such as pos or a controller block, does not carry over, so the
        // object line belongs first.
        if (target)
            node->SetTMController(std::make_unique<LookAtControl>());
        obj = cam;
    } else if (kind == "light") {
        if (!Words(l, 3))
            return false;
        const std::string& t = l.words[2];
        if (t != "omni" && t != "directional" && t != "spot")
            return Fail("unknown light '" + t + "'");
        obj = m_scene.Make<GenLight>(t == "omni" ? LightType::Omni : t == "directional" ? LightType::Directional : LightType::Spot);
    } else if (kind == "target") {
        obj = m_scene.Make<TargetObject>();
    } else {
        return Fail("unknown object kind '" + kind + "'");
    }
    // Reached only when the whole line was accepted, so a faulty line leaves the node's object as
    // it was.
    node->SetObjectRef(obj);
    return true;
}

bool TextReader::ControllerBlock(INode* node, Object* obj, const Line& head)
{
    if (!Words(head, 3))
        return false;
    const std::string& slot = head.words[1];
    const std::string& interp = head.words[2];
    ValueKind kind;
    if (slot == "position")
        kind = ValueKind::Position;
    else if (slot == "rotation")
        kind = ValueKind::Rotation;
    else if (slot == "scale")
        kind = ValueKind::Scale;
    else if (slot == "roll" || slot == "fov")
        kind = ValueKind::Float;
    else
        return Fail("unknown controller slot '" + slot + "'");
    if (interp == "euler") {
        if (kind != ValueKind::Rotation)
            return Fail("euler controllers are rotations");
        // The euler controller is installed first and filled afterwards. The plain pointer is kept
        // because ownership passes to the transform, while the axis blocks still need to reach the
        // controller.
        auto euler = std::make_unique<EulerXYZControl>();
        EulerXYZControl* e = euler.get();
        if (!node->GetTMController()->SetRotationController(std::move(euler)))
            return Fail("the node's transform takes no rotation controller");
        return Block("controller", [&](const Line& l) {
            // Each of x, y and z opens a block of its own with its own interpolation, read as
            // float keys. An axis that is not given gets no controller from here.
            const int axis = l.words[0] == "x" ? 0 : l.words[0] == "y" ? 1 : l.words[0] == "z" ? 2 : -1;
            if (axis < 0 || !Words(l, 2))
                return Fail("an euler controller holds x, y and z blocks");
            const std::string& ai = l.words[1];
            const KeyInterp ki = ai == "tcb" ? KeyInterp::TCB : ai == "bezier" ? KeyInterp::Bezier : KeyInterp::Linear;
            if (ai != "tcb" && ai != "bezier" && ai != "linear")
                return Fail("unknown interpolation '" + ai + "'");
            auto c = std::make_unique<KeyController>(ValueKind::Float, ki);
            if (!KeysBlock(*c, "euler axis"))
                return false;
            e->SetAngleController(axis, std::move(c));
            return true;
        });
    }
    const KeyInterp ki = interp == "tcb" ? KeyInterp::TCB : interp == "bezier" ? KeyInterp::Bezier : KeyInterp::Linear;
    if (interp != "tcb" && interp != "bezier" && interp != "linear")
        return Fail("unknown interpolation '" + interp + "'");
    auto c = std::make_unique<KeyController>(kind, ki);
    // Here the keys are read before the controller is installed, so a faulty key leaves the node's
    // old controller in place. The plain pointer only gives access while c still owns it; c is
    // moved away below.
    KeyController* raw = c.get();
    if (!KeysBlock(*raw, "controller"))
        return false;
    Control* tm = node->GetTMController();
    // Stays false when the transform refuses the controller, or for fov when the object is not a
    // camera. A null object takes the same way, since dynamic_cast of null gives null.
    bool set = false;
    if (slot == "position")
        set = tm->SetPositionController(std::move(c));
    else if (slot == "rotation")
        set = tm->SetRotationController(std::move(c));
    else if (slot == "scale")
        set = tm->SetScaleController(std::move(c));
    else if (slot == "roll")
        set = tm->SetRollController(std::move(c));
    else if (auto* cam = dynamic_cast<GenCamera*>(obj)) {
        cam->SetFOVControl(std::move(c));
        set = true;
    }
    return set || Fail("the node has no " + slot + " controller slot");
}

bool TextReader::KeysBlock(KeyController& c, const char* what)
{
    return Block(what, [&](const Line& l) {
        if (l.words[0] != "key")
            return Fail("a controller holds key lines");
        return KeyLine(c, l);
    });
}

bool TextReader::KeyLine(KeyController& c, const Line& l)
{
    if (!Words(l, 2))
        return false;
    KeyController::Key k;
    if (!Time(l.words[1], k.time))
        return false;
    size_t i = 2;
    const ValueKind kind = c.Kind();
    // The rotation is stored the way the interpolation needs it. A TCB key holds a unit axis in
    // v[0] to v[2] and the angle in radians in v[3]; linear and Bezier keys hold a quaternion.
    // Either notation of the text is converted to whichever is needed.
    if (kind == ValueKind::Rotation) {
        float v[4];
        if (l.words.size() > i && l.words[i] == "q") {
            if (!Floats(l, i + 1, v, 4))
                return false;
            Quat q = Quat(v[0], v[1], v[2], v[3]).Normalize();
            // Past the word "q" and its four numbers; the axis and angle form below has no marker
            // word and moves on by four.
            i += 5;
            if (c.Interp() == KeyInterp::TCB) {
                const AngAxis aa = AngAxisFromQ(q);
                k.v[0] = aa.axis.x, k.v[1] = aa.axis.y, k.v[2] = aa.axis.z, k.v[3] = aa.angle;
            } else {
                k.v[0] = q.x, k.v[1] = q.y, k.v[2] = q.z, k.v[3] = q.w;
            }
        } else {
            if (!Floats(l, i, v, 4))
                return false;
            i += 4;
            const Point3 axis = Point3(v[0], v[1], v[2]).Normalize();
            // A zero axis has no direction, so it is refused even when the angle is 0. A key
            // without any turn still needs some axis, such as "0 0 1 0".
            if (axis.LengthSquared() == 0)
                return Fail("a rotation axis must not be zero");
            if (c.Interp() == KeyInterp::TCB) {
                k.v[0] = axis.x, k.v[1] = axis.y, k.v[2] = axis.z, k.v[3] = v[3] * kDeg;
            } else {
                const Quat q = QFromAngAxis(v[3] * kDeg, axis);
                k.v[0] = q.x, k.v[1] = q.y, k.v[2] = q.z, k.v[3] = q.w;
            }
        }
    } else {
        const size_t n = kind == ValueKind::Float ? 1 : 3;
        if (!Floats(l, i, k.v, n))
            return false;
        i += n;
    }
    // The number of components in a tangent: one for a float key, else three. An unused component
    // stays 0.
    const size_t tn = kind == ValueKind::Float ? 1 : 3;
    while (i < l.words.size()) {
        const std::string& o = l.words[i];
        // Finds the field an option word sets; null means the word is not one of the TCB
        // parameters and may be a tangent. Options may come in any order, and a repeated one
        // replaces the earlier value.
        float* target = o == "t" ? &k.tens : o == "c" ? &k.cont : o == "b" ? &k.bias : o == "ein" ? &k.easeIn : o == "eout" ? &k.easeOut : nullptr;
        if (target) {
            if (c.Interp() != KeyInterp::TCB)
                return Fail("'" + o + "' is a TCB key parameter");
            if (!Floats(l, i + 1, target, 1))
                return false;
            i += 2;
            continue;
        }
        if (o == "in" || o == "out") {
            if (c.Interp() != KeyInterp::Bezier)
                return Fail("'" + o + "' is a Bezier tangent");
            float t[3] = {0, 0, 0};
            if (!Floats(l, i + 1, t, tn))
                return false;
            (o == "in" ? k.inTan : k.outTan) = {t[0], t[1], t[2]};
            i += 1 + tn;
            continue;
        }
        return Fail("unknown key option '" + o + "'");
    }
    // Through the key interface so that the record of the controller's kind is filled.
    ITCBRotKey tr;
    ITCBPoint3Key tp;
    ITCBFloatKey tf;
    ITCBScaleKey ts;
    IBezFloatKey bf;
    IBezPoint3Key bp;
    IBezQuatKey bq;
    IBezScaleKey bs;
    ILinFloatKey lf;
    ILinPoint3Key lp;
    ILinRotKey lr;
    ILinScaleKey ls;
    const Point3 p(k.v[0], k.v[1], k.v[2]);
    const Quat q(k.v[0], k.v[1], k.v[2], k.v[3]);
    // One record of each kind stands ready; the switch fills the one that fits the controller's
    // interpolation and value kind and points rec at it. The default cases are position keys. The
    // records are locals, so rec is good only inside this call.
    IKey* rec = nullptr;
    auto tcb = [&](ITCBKey& r) {
        r.tens = k.tens, r.cont = k.cont, r.bias = k.bias, r.easeIn = k.easeIn, r.easeOut = k.easeOut;
    };
    switch (c.Interp()) {
    case KeyInterp::TCB:
        switch (kind) {
        case ValueKind::Float: tf.val = k.v[0], tcb(tf), rec = &tf; break;
        case ValueKind::Rotation: tr.val = AngAxis(p, k.v[3]), tcb(tr), rec = &tr; break;
        case ValueKind::Scale: ts.val = ScaleValue(p), tcb(ts), rec = &ts; break;
        default: tp.val = p, tcb(tp), rec = &tp; break;
        }
        break;
    case KeyInterp::Bezier:
        switch (kind) {
        case ValueKind::Float: bf.val = k.v[0], bf.intan = k.inTan.x, bf.outtan = k.outTan.x, rec = &bf; break;
        case ValueKind::Rotation: bq.val = q, rec = &bq; break;
        case ValueKind::Scale: bs.val = ScaleValue(p), bs.intan = k.inTan, bs.outtan = k.outTan, rec = &bs; break;
        default: bp.val = p, bp.intan = k.inTan, bp.outtan = k.outTan, rec = &bp; break;
        }
        break;
    case KeyInterp::Linear:
        switch (kind) {
        case ValueKind::Float: lf.val = k.v[0], rec = &lf; break;
        case ValueKind::Rotation: lr.val = q, rec = &lr; break;
        case ValueKind::Scale: ls.val = ScaleValue(p), rec = &ls; break;
        default: lp.val = p, rec = &lp; break;
        }
        break;
    }
    rec->time = k.time;
    // Times must rise strictly: a key at the same tick as the last one is refused too. Two frame
    // times that differ slightly can round to the same tick and then count as equal.
    if (c.NumKeys() > 0 && c.GetKeyTime(c.NumKeys() - 1) >= k.time)
        return Fail("keys must come in rising time order");
    c.AppendKey(rec);
    return true;
}

bool TextReader::SkinBlock(INode* node, const Line& head)
{
    Object* base = node->GetObjectRef();
    if (!base)
        return Fail("skin needs an object first");
    // The modifier is put between the node and its object at once: the node now refers to a
    // derived object that wraps the old one. An object line after the skin would replace that
    // derived object, so skin has to follow object.
    auto* skin = m_scene.Make<SkinModifier>();
    auto* derived = m_scene.Make<IDerivedObject>(base);
    derived->AddModifier(skin);
    derived->SetNode(node);
    node->SetObjectRef(derived);
    std::vector<std::vector<SkinModifier::Weight>> weights;
    std::vector<std::string> bones;
    std::vector<std::pair<bool, Matrix3>> bindTMs;
    bool haveSkinTM = false;
    Matrix3 skinTM;
    bool ok = Block("skin", [&](const Line& l) {
        if (l.words[0] == "bone") {
            if (!Words(l, 2))
                return false;
            Matrix3 m;
            // A bone line carries either no matrix or all twelve numbers. Without one, the bone's
            // own transform is taken later, when all nodes have been read.
            const bool given = l.words.size() > 2;
            if (given && !Matrix(l, 2, m))
                return false;
            bones.push_back(l.words[1]);
            bindTMs.push_back({given, m});
            return true;
        }
        if (l.words[0] == "skintm") {
            haveSkinTM = true;
            return Matrix(l, 1, skinTM);
        }
        if (l.words[0] == "w") {
            std::vector<SkinModifier::Weight> w;
            for (size_t i = 1; i + 1 < l.words.size(); i += 2) {
                long long b = 0;
                float f = 0;
                // A weight names its bone by position among the bone lines so far, counting from
                // 0, so the bones have to come before the weights that use them. With no bone yet
                // the upper limit is -1 and every index is refused.
                if (!Int(l.words[i], 0, (long long)bones.size() - 1, b) || !Float(l.words[i + 1], f))
                    return false;
                w.push_back({int(b), f});
            }
            // The keyword and whole pairs make an odd word count: "w 0 0.75 1 0.25" has five
            // words, while "w 0 0.75 1" has four and is refused. A lone "w" is valid and gives its
            // point an empty list, which keeps the later lines in step with their points.
            if (l.words.size() % 2 == 0)
                return Fail("weights come as bone and weight pairs");
            weights.push_back(std::move(w));
            return true;
        }
        return Fail("unknown skin statement '" + l.words[0] + "'");
    });
    if (!ok)
        return false;
    // The current line is the block's "end" by now, so an unknown bone is reported there; the
    // message therefore names the bone.
    const int line = m_line ? m_line->number : 0;
    // Everything is captured by value, as the locals are gone when this runs; it is mutable so
    // that the weights can be moved out on its single run. Bones are added in the order of their
    // lines, because the weights refer to them by that index.
    m_pending.push_back({line, [this, skin, node, bones, bindTMs, haveSkinTM, skinTM, weights]() mutable {
                             for (size_t i = 0; i < bones.size(); ++i) {
                                 auto it = m_nodes.find(bones[i]);
                                 if (it == m_nodes.end())
                                     return Fail("unknown bone '" + bones[i] + "'");
                                 // The fallback is the node's transform at time 0, which can be
                                 // asked for only here: bones and their parents may be defined
                                 // after the skinned node.
                                 skin->AddBone(it->second, bindTMs[i].first ? bindTMs[i].second : it->second->GetNodeTM(0));
                             }
                             skin->SetSkinInitTM(node, haveSkinTM ? skinTM : node->GetNodeTM(0));
                             skin->SetWeights(node, std::move(weights));
                             return true;
                         }});
    return true;
}

bool TextReader::AttribBlock(Animatable* owner, const Line& head)
{
    if (!Words(head, 4))
        return false;
    long long a = 0, b = 0;
    if (!Int(head.words[2], 0, 0xFFFFFFFFll, a) || !Int(head.words[3], 0, 0xFFFFFFFFll, b))
        return false;
    auto attrib = std::make_unique<GenericCustAttrib>(Class_ID(uint32_t(a), uint32_t(b)), head.words[1]);
    // Queued references keep this plain pointer to the attribute. It stays good because the object
    // itself does not move when the container takes it over. If the block fails, the attribute is
    // destroyed, but then Read() does not run the queue.
    CustAttrib* raw = attrib.get();
    if (!Block("attrib", [&](const Line& l) {
            if (l.words[0] != "block")
                return Fail("an attribute holds parameter blocks");
            return ParamBlockBlock(raw, l);
        }))
        return false;
    owner->AllocCustAttribContainer()->AppendCustAttrib(std::move(attrib));
    return true;
}

bool TextReader::ParamBlockBlock(CustAttrib* attrib, const Line& head)
{
    long long id = 0;
    if (!Words(head, 3) || !Int(head.words[1], 0, 0x7FFF, id))
        return false;
    ParamBlockDesc2 desc;
    desc.id = BlockID(id);
    desc.int_name = head.words[2];
    // Kept in step with desc.params: ParamLine adds one definition and one list of values for each
    // param line, so values[i] belongs to desc.params[i]. The block is made only afterwards, when
    // its description is complete.
    std::vector<std::vector<ParamValue>> values;
    if (!Block("block", [&](const Line& l) { return ParamLine(attrib, desc, values, l); }))
        return false;
    IParamBlock2* pb = attrib->AddParamBlock(desc);
    for (size_t i = 0; i < desc.params.size(); ++i) {
        const ParamDef& d = desc.params[i];
        // A table gets all its values appended in order. A single parameter without a value on its
        // line is left as the new block made it.
        if (d.table)
            pb->Append(d.id, int(values[i].size()), values[i].data());
        else if (!values[i].empty())
            *pb->Entry(d.id, 0) = values[i][0];
    }
    return true;
}

bool TextReader::ParamLine(CustAttrib* attrib, ParamBlockDesc2& desc, std::vector<std::vector<ParamValue>>& values,
                           const Line& l)
{
    if (l.words[0] != "param" || !Words(l, 4))
        return Fail("a parameter block holds param lines");
    long long id = 0;
    if (!Int(l.words[1], 0, 0x7FFF, id))
        return false;
    if (desc.Find(ParamID(id)))
        return Fail("parameter " + l.words[1] + " is given twice");
    const int type = ParamTypeFromName(l.words[3]);
    if (type < 0)
        return Fail("unknown parameter type '" + l.words[3] + "'");
    size_t i = 4;
    const bool table = l.words.size() > i && l.words[i] == "table";
    i += table ? 1 : 0;
    desc.Add(ParamID(id), l.words[2], type, table);
    std::vector<ParamValue> vals;
    const ParamStorage st = StorageOf(type);
    // The number of words one value takes. A table of the Point3 kind with six words after "table"
    // therefore gives two entries; seven words leave a part over, and the check in the loop
    // refuses it.
    const size_t per = st == ParamStorage::Point3 ? 3 : st == ParamStorage::Point4 ? 4 : st == ParamStorage::Matrix ? 12 : 1;
    while (i < l.words.size()) {
        ParamValue v;
        if (i + per > l.words.size())
            return Fail("parameter '" + l.words[2] + "' has an incomplete value");
        switch (st) {
        case ParamStorage::Float:
            if (!Float(l.words[i], v.f))
                return false;
            break;
        case ParamStorage::Int: {
            long long n = 0;
            // The words true and false are taken only for this type, which accepts a plain number
            // as well.
            if (type == TYPE_BOOL && (l.words[i] == "true" || l.words[i] == "false"))
                n = l.words[i] == "true";
            else if (!Int(l.words[i], -0x80000000ll, 0xFFFFFFFFll, n))
                return false;
            // The range covers both the signed and the unsigned 32-bit numbers, so hex flags can
            // be written as they are. The cast keeps the bits: 4294967295 and 0xFFFFFFFF are both
            // stored as -1.
            v.i = int(uint32_t(n));
            break;
        }
        case ParamStorage::Point3:
        case ParamStorage::Point4: {
            float f[4] = {0, 0, 0, 0};
            if (!Floats(l, i, f, per))
                return false;
            v.p = {f[0], f[1], f[2], f[3]};
            break;
        }
        case ParamStorage::String:
            v.s = l.words[i];
            break;
        case ParamStorage::Matrix: {
            Matrix3 m;
            if (!Matrix(l, i, m))
                return false;
            v.m = m;
            break;
        }
        case ParamStorage::Reference: {
            // Set once every node and material is known (the block exists by then).
            const std::string ref = l.words[i];
            const BlockID block = desc.id;
            const ParamID pid = ParamID(id);
            // The entry's index within the parameter, taken before the value is pushed: 0 for a
            // single value, 0, 1, 2 and so on in a table. The value left empty here holds the
            // place, so the queued step fills that same entry.
            const int tab = int(vals.size());
            m_pending.push_back({l.number, [this, attrib, block, pid, tab, ref, type] {
                                     Animatable* target = nullptr;
                                     // Only this type looks among the nodes, by their reference
                                     // word; every other reference type is looked up among the
                                     // materials.
                                     if (type == TYPE_INODE) {
                                         auto it = m_nodes.find(ref);
                                         target = it == m_nodes.end() ? nullptr : it->second;
                                     } else {
                                         auto it = m_mtls.find(ref);
                                         target = it == m_mtls.end() ? nullptr : it->second;
                                     }
                                     IParamBlock2* pb = attrib->GetParamBlockByID(block);
                                     if (!target || !pb)
                                         return Fail("unknown reference '" + ref + "'");
                                     pb->SetValue(pid, 0, target, tab);
                                     return true;
                                 }});
            break;
        }
        }
        vals.push_back(std::move(v));
        i += per;
        // A single parameter stops after its first value, so words left on the line are an error
        // and are not dropped.
        if (!table && !vals.empty() && i < l.words.size())
            return Fail("parameter '" + l.words[2] + "' is not a table but has several values");
    }
    values.push_back(std::move(vals));
    return true;
}

}  // namespace

bool LoadSceneText(std::string_view text, const std::string& name, HostScene& scene, std::string& error)
{
    // Each call has a reader of its own, so names defined in one text cannot be referred to from
    // the next, even for the same scene. The name serves only as the prefix of error messages, as
    // in "name:12: ...".
    TextReader reader(scene, name);
    return reader.Read(text, error);
}

}  // namespace Zint::Host
