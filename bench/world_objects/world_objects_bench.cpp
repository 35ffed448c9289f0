// Reference fix-up after a load and unique-name registration for 1k, 10k and 100k objects, each beside
// a plain std::unordered_map doing the same lookups (and, for the fix-up, the same attaching), and the
// fix-up's floor: a loop that only touches what any fix-up must touch. Prints the time per object at each size, the
// ratio to the peer and the growth of the time per object from the smallest size, for both. Ours' fix-up
// includes the setting of the objects' keys during the load.
#include "QuietOutput.h"
#include "Kernel/OutputDevice.h"
#include "World/FileStore.h"
#include "World/ObjectClass.h"
#include "World/ObjectRef.h"
#include "World/World.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

using namespace Zint;

namespace {

class BenchObject : public ObjectClass {
public:
    explicit BenchObject(uint32_t classId) : m_classId(classId) {}
    uint32_t GetClassID() const override { return m_classId; }
    std::unique_ptr<ObjectClass> Clone() const override { return std::make_unique<BenchObject>(m_classId); }

private:
    uint32_t m_classId;
};

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

uint32_t Mix(uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x | 1;   // never 0
}

struct Level {
    std::vector<std::unique_ptr<BenchObject>> objects;
    std::vector<uint32_t> refKeys, refClasses;   // what each stored reference names
};

Level MakeLevel(int n)
{
    Level level;
    level.objects.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        level.objects.push_back(std::make_unique<BenchObject>(1 + uint32_t(i % 13)));
        level.objects.back()->SetOldPointer(Mix(uint32_t(i)));
    }
    for (int i = 0; i < n; ++i) {
        const uint32_t target = Mix(uint32_t(i) * 2654435761u) % uint32_t(n);
        const bool missing = i % 16 == 0;   // some references name objects that were not in the file
        level.refKeys.push_back(missing ? Mix(uint32_t(n + i)) ^ 0x80000000u : level.objects[target]->GetOldPointer());
        level.refClasses.push_back(level.objects[target]->GetClassID());
    }
    return level;
}

// A load sets each object's stored key while the object is fresh in cache, and the fix-up reads what
// that leaves, so ours' figure counts it: n objects are made as a load makes them and their keys set in
// batches of objects just made (small enough for the level 1 cache), the clock around each batch counted
// with it. The objects go again before the fix-up runs.
double KeySetOurs(int n)
{
    constexpr int kKeyBatch = 64;
    std::vector<std::unique_ptr<BenchObject>> made;
    made.reserve(size_t(n));
    double seconds = 0;
    for (int first = 0; first < n; first += kKeyBatch) {
        const int end = std::min(n, first + kKeyBatch);
        for (int i = first; i < end; ++i)
            made.push_back(std::make_unique<BenchObject>(1 + uint32_t(i % 13)));
        const auto t0 = Clock::now();
        for (int i = first; i < end; ++i)
            made[size_t(i)]->SetOldPointer(Mix(uint32_t(i)));
        seconds += Seconds(t0, Clock::now());
    }
    return seconds;
}

// Time of one fix-up of every reference (index built from the objects, one lookup per reference).
double FixUpOurs(Level& level, std::vector<ObjectRef>& refs)
{
    FILE* f = std::tmpfile();
    for (size_t i = 0; i < refs.size(); ++i)
        WriteU32(f, level.refKeys[i]), WriteU32(f, level.refClasses[i]);
    std::rewind(f);
    for (ObjectRef& r : refs)
        r.Serialize(f, false);
    std::fclose(f);
    const auto t0 = Clock::now();
    ResolveObjectRefs();   // no World installed: the global object list is searched
    return Seconds(t0, Clock::now());
}

// The same fix-up on a plain map: the index built from the objects, one lookup per reference, and the
// found target attached to a reference of its own through SetTarget, as ours attaches.
double FixUpPeer(Level& level, std::vector<ObjectRef>& refs)
{
    const auto t0 = Clock::now();
    std::unordered_map<uint64_t, ObjectClass*> index;
    for (ObjectClass* o = ObjectClass::GetFirstObject(); o; o = o->GetNextObject())
        if (o->GetClassID() != OBJ_CLASSID_AREA)   // the point-list base is never searched
            index.try_emplace(uint64_t(o->GetClassID()) << 32 | o->GetOldPointer(), o);
    for (size_t i = 0; i < refs.size(); ++i) {
        const auto it = index.find(uint64_t(level.refClasses[i]) << 32 | level.refKeys[i]);
        if (it != index.end())
            refs[i].SetTarget(it->second);
    }
    return Seconds(t0, Clock::now());
}

// What any fix-up has to touch: the key and class of every object, and the referrer list of every
// target once, in object order (the cheapest order). No lookup, nothing written.
double TouchFloor(const std::vector<ObjectClass*>& targetsInOrder, uint64_t& sink)
{
    const auto t0 = Clock::now();
    for (ObjectClass* o = ObjectClass::GetFirstObject(); o; o = o->GetNextObject())
        sink += o->GetClassID() ^ o->GetOldPointer();
    for (ObjectClass* t : targetsInOrder)
        sink += uint64_t(t->GetNumReferrers());
    return Seconds(t0, Clock::now());
}

void Detach(std::vector<ObjectRef>& refs)
{
    for (ObjectRef& r : refs)
        r.SetTarget(nullptr);
}

std::vector<std::string> MakeNames(int n)
{
    std::vector<std::string> names;
    names.reserve(size_t(n));
    const int bases = std::max(1, n / 4);
    for (int i = 0; i < n; ++i) {
        char text[64];
        std::snprintf(text, sizeof text, "Prop_%u_%02d", Mix(uint32_t(i % bases)) % 1000000u, i / bases);
        names.emplace_back(text);
    }
    return names;
}

double NamesOurs(const std::vector<std::string>& names)
{
    ObjectClass::ClearUniqueNames();
    const auto t0 = Clock::now();
    for (const std::string& name : names)
        ObjectClass::RegisterUniqueName(name.c_str());
    String made;
    for (size_t i = 0; i < names.size(); i += 4) {
        made.Assign(names[i].c_str());
        ObjectClass::MakeUniqueName(made);
    }
    return Seconds(t0, Clock::now());
}

// The same base split and counter updates on a plain map of std::string keys.
double NamesPeer(const std::vector<std::string>& names, size_t& sink)
{
    std::unordered_map<std::string, int> counters;
    auto split = [](const std::string& text, std::string& base) {
        size_t i = text.size();
        while (i > 0 && text[i - 1] >= '0' && text[i - 1] <= '9')
            --i;
        base.assign(text, 0, i);
        return std::atoi(text.c_str() + i);
    };
    const auto t0 = Clock::now();
    std::string base;
    for (const std::string& name : names) {
        const int value = split(name, base);
        auto [it, added] = counters.try_emplace(base, value + 1);
        if (!added && value >= it->second)
            it->second = value + 1;
    }
    for (size_t i = 0; i < names.size(); i += 4) {
        split(names[i], base);
        sink += size_t(counters[base]++);
    }
    return Seconds(t0, Clock::now());
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The fix-up as the editor's load runs it: the objects in a World's class lists (nine searched classes,
// made class by class), the World installed, so its lists are searched. Medians of the fix-up (with the key
// setting, timed as above) and of the same lookups on a plain map filled by a visit of the lists, and
// whether both found the same targets.
struct WorldRow {
    int n;
    double ours, peer;
    bool agree;
};

WorldRow FixUpInWorld(int n, int repeats)
{
    // The classes without visibility work on attach (no areas, portals or occluders), outdoor only.
    static const uint32_t kListClasses[] = {OBJ_CLASSID_BRUSH,   OBJ_CLASSID_ENTITY,   OBJ_CLASSID_SOUND,
                                            OBJ_CLASSID_TAGPOINT, OBJ_CLASSID_WAYPOINT, OBJ_CLASSID_TRIGGER,
                                            OBJ_CLASSID_AIAREA,  OBJ_CLASSID_EFFECT,   OBJ_CLASSID_LIGHT};
    auto world = std::make_unique<World>();
    std::vector<uint32_t> keys, classes;
    for (int i = 0; i < n; ++i) {
        // Class by class, as a level file's object chunks are read.
        const uint32_t classId = kListClasses[size_t(i) * std::size(kListClasses) / size_t(n)];
        auto object = std::make_unique<BenchObject>(classId);
        object->SetFlag(OBJ_FLAG_OUTDOOR_ONLY, true);
        object->SetOldPointer(Mix(uint32_t(i)));
        keys.push_back(object->GetOldPointer());
        classes.push_back(classId);
        if (world->AttachObject(object.get()))
            object.release();
    }
    std::vector<uint32_t> refKeys, refClasses;
    for (int i = 0; i < n; ++i) {
        const size_t target = Mix(uint32_t(i) * 2654435761u) % uint32_t(n);
        const bool missing = i % 16 == 0;
        refKeys.push_back(missing ? Mix(uint32_t(n + i)) ^ 0x80000000u : keys[target]);
        refClasses.push_back(classes[target]);
    }
    std::vector<ObjectRef> refs(static_cast<size_t>(n)), peerRefs(static_cast<size_t>(n));
    std::vector<double> ours, peer;
    bool agree = true;
    for (int r = 0; r < repeats; ++r) {
        FILE* f = std::tmpfile();
        for (size_t i = 0; i < refs.size(); ++i)
            WriteU32(f, refKeys[i]), WriteU32(f, refClasses[i]);
        std::rewind(f);
        for (ObjectRef& ref : refs)
            ref.Serialize(f, false);
        std::fclose(f);
        auto t0 = Clock::now();
        ResolveObjectRefs();
        ours.push_back(Seconds(t0, Clock::now()) + KeySetOurs(n));

        t0 = Clock::now();
        std::unordered_map<uint64_t, ObjectClass*> index;
        world->ForEachLevelObject([&](ObjectClass* o) {
            if (o->GetOldPointer() != 0)
                index.try_emplace(uint64_t(o->GetClassID()) << 32 | o->GetOldPointer(), o);
        });
        for (size_t i = 0; i < peerRefs.size(); ++i) {
            const auto it = index.find(uint64_t(refClasses[i]) << 32 | refKeys[i]);
            if (it != index.end())
                peerRefs[i].SetTarget(it->second);
        }
        peer.push_back(Seconds(t0, Clock::now()));
        for (size_t i = 0; i < refs.size(); ++i)
            agree = agree && refs[i].GetPtr() == peerRefs[i].GetPtr();
        Detach(refs);
        Detach(peerRefs);
    }
    refs.clear();
    peerRefs.clear();
    return {n, Median(ours) / n, Median(peer) / n, agree};
}

} // namespace

int main(int argc, char** argv)
{
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    // A count measures that size alone (for a cache profile); the growth columns are then 1.00.
    std::vector<int> sizes = {1000, 10000, 100000};
    if (argc > 2)
        sizes = {std::max(1, std::atoi(argv[2]))};
    struct Row {
        int n;
        double fixOurs, fixPeer, nameOurs, namePeer, floor, keySet;
    };
    std::vector<Row> rows;
    size_t sink = 0;
    uint64_t touched = 0;
    for (int n : sizes) {
        Level level = MakeLevel(n);
        std::vector<ObjectRef> refs(static_cast<size_t>(n)), peerRefs(static_cast<size_t>(n));
        std::vector<ObjectClass*> oursOut(static_cast<size_t>(n)), peerOut(static_cast<size_t>(n));
        const std::vector<std::string> names = MakeNames(n);
        std::vector<double> fo, ks, fp, no, np, fl;
        std::vector<ObjectClass*> targetsInOrder;
        for (int r = 0; r < repeats; ++r) {
            // Each side starts from the same state: no reference registered, the lists' storage kept.
            fo.push_back(FixUpOurs(level, refs));
            ks.push_back(KeySetOurs(n));
            for (size_t i = 0; i < refs.size(); ++i)
                oursOut[i] = refs[i].GetPtr();
            Detach(refs);
            fp.push_back(FixUpPeer(level, peerRefs));
            if (targetsInOrder.empty()) {
                for (const auto& o : level.objects)
                    if (o->GetNumReferrers() > 0)
                        targetsInOrder.push_back(o.get());
            }
            for (size_t i = 0; i < peerRefs.size(); ++i)
                peerOut[i] = peerRefs[i].GetPtr();
            Detach(peerRefs);
            fl.push_back(TouchFloor(targetsInOrder, touched));
            no.push_back(NamesOurs(names));
            np.push_back(NamesPeer(names, sink));
        }
        size_t agree = 0;
        for (size_t i = 0; i < refs.size(); ++i)
            agree += oursOut[i] == peerOut[i];
        if (agree != refs.size()) {
            std::fprintf(stderr, "fix-up and peer disagree on %zu of %zu references\n", refs.size() - agree, refs.size());
            return 1;
        }
        const double keySet = Median(ks) / n;
        rows.push_back({n, Median(fo) / n + keySet, Median(fp) / n, Median(no) / n, Median(np) / n, Median(fl) / n, keySet});
        refs.clear();   // references leave their targets' lists before the objects go
        peerRefs.clear();
    }
    ObjectClass::ClearUniqueNames();
    std::vector<WorldRow> worldRows;
    {
        Bench::QuietOutput quiet;
        OutputDevice* previous = GetOutputDevice();
        SetOutputDevice(&quiet);
        for (int n : sizes)
            worldRows.push_back(FixUpInWorld(n, repeats));
        SetOutputDevice(previous);
    }
    std::printf("| case | objects | ours (ns/object) | peer (ns/object) | ours / peer | ours per object vs 1k | peer per object vs 1k |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    for (const char* which : {"reference fix-up", "unique-name registration"}) {
        const bool fix = which[0] == 'r';
        const double base = fix ? rows[0].fixOurs : rows[0].nameOurs;
        const double peerBase = fix ? rows[0].fixPeer : rows[0].namePeer;
        for (const Row& r : rows) {
            const double ours = fix ? r.fixOurs : r.nameOurs, peer = fix ? r.fixPeer : r.namePeer;
            std::printf("| %s | %d | %.1f | %.1f | %.2f | %.2f | %.2f |\n", which, r.n, ours * 1e9, peer * 1e9, ours / peer,
                        ours / base, peer / peerBase);
        }
    }
    std::printf("\n| counted in ours' fix-up | objects | ns/object |\n|---|---|---|\n");
    for (const Row& r : rows)
        std::printf("| keys set as a load sets them | %d | %.1f |\n", r.n, r.keySet * 1e9);
    std::printf("\n| reference fix-up, objects in a World's lists | objects | ours (ns/object) | peer (ns/object) | ours / peer | ours per object vs 1k | peer per object vs 1k | same targets |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");
    for (const WorldRow& r : worldRows)
        std::printf("| with the World installed | %d | %.1f | %.1f | %.2f | %.2f | %.2f | %s |\n", r.n, r.ours * 1e9,
                    r.peer * 1e9, r.ours / r.peer, r.ours / worldRows[0].ours, r.peer / worldRows[0].peer,
                    r.agree ? "yes" : "NO");
    for (const WorldRow& r : worldRows)
        if (!r.agree)
            return 1;
    std::printf("\n| floor (touch only) | objects | ns/object | per object vs 1k | ours / floor | peer / floor |\n");
    std::printf("|---|---|---|---|---|---|\n");
    for (const Row& r : rows)
        std::printf("| read every object, touch every target's list | %d | %.1f | %.2f | %.2f | %.2f |\n", r.n,
                    r.floor * 1e9, r.floor / rows[0].floor, r.fixOurs / r.floor, r.fixPeer / r.floor);
    return sink == 42 && touched == 42 ? 2 : 0;
}
