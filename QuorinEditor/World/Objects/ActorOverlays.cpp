// Actors: the AI overlays of the view (vision cone, links, groups, alert, idle anchors, game info).
#include "World/Objects/ActorObject.h"

#include "World/World.h"

#include "Kernel/FourCC.h"

#include <cmath>

namespace Zint {

namespace {

// Held as a plain pointer and not deleted here, so an installed painter has to outlive its use or
// be replaced with null first.
IActorOverlayPainter* g_ActorOverlayPainter = nullptr;

constexpr float kPi = 3.14159265358979f;
constexpr float kDegToRad = 0.017453292f;
// The angle between neighbouring vision rays, in radians (about 1.15 degrees). A smaller step
// gives a smoother edge but more ray queries when the cone is clipped.
constexpr float kConeStep = 0.02f;
constexpr uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kYellow = 0xFFFFFF00u, kBlack = 0xFF000000u;

Vector3 Up(const Vector3& p, float h) { return {p.x, p.y + h, p.z}; }

// A cone of length 7 and base radius 1 whose tip is the target, along from -> target.
void Arrow(IActorOverlayPainter& painter, const Vector3& from, const Vector3& target, uint32_t color)
{
    // From (0,0,0) to (20,0,0) the axis becomes (1,0,0), the cone's base lands at x = 13 and its
    // tip at x = 20. When both points coincide the division is skipped, which avoids dividing by
    // zero.
    Vector3 axis = target - from;
    const float length = axis.GetLength();
    if (length >= 1e-6f)
        axis = axis * (1.0f / length);
    painter.Cone(target - axis * 7.0f, axis, 7.0f, 1.0f, color);
}

} // namespace

void SetActorOverlayPainter(IActorOverlayPainter* painter) { g_ActorOverlayPainter = painter; }

void ActorObject::RenderOverlays()
{
    if (g_ActorOverlayPainter)
        DrawOverlays(*g_ActorOverlayPainter);
}

// Works on the painter it is given and passes it on to the helpers, so the installed global is
// read only in RenderOverlays. The lines to the return waypoint and the connected actor depend on
// no flag; the other overlays each need their bit.
void ActorObject::DrawOverlays(IActorOverlayPainter& painter)
{
    const uint32_t flags = GetEntityFlags();
    Vector3 position;
    GetPosition(&position);
    if (flags & ACTOR_SHOW_VISION)
        DrawVisionCone(painter);

    Vector3 waypoint;
    if (FindReturnWayPoint(&waypoint))
        painter.Line(Up(position, 2), Up(waypoint, 2), kRed);
    if (ActorObject* connected = FindConnectedActor()) {
        Vector3 other;
        connected->GetPosition(&other);
        painter.Line(Up(position, 4), Up(other, 6), 0xFFFF00FFu);
    }

    if (flags & ACTOR_SHOW_GROUPS) {
        // Flags 3 ask for both actors within the radius and actors sharing a group, at most 255 of
        // them.
        ActorObject* found[255];
        const int n = FindGroupActors(found, 255, 3);
        for (int i = 0; i < n; ++i) {
            const int group = GetCommonGroup(*found[i]);
            Vector3 other;
            found[i]->GetPosition(&other);
            // An actor found by distance alone has no common group (-1) and gets a blue line
            // instead of a group colour.
            painter.Line(Up(position, 18), Up(other, 18), group >= 0 ? GetActorGroupColor(group) : 0xFF0000FFu);
        }
    }
    // An absent parameter reads as -1, so the test above 0 drops both that and group 0.
    if ((flags & ACTOR_SHOW_DISABLE_GROUPS) && GetDisableGroup() > 0 && g_WorldSg) {
        const int group = GetDisableGroup();
        g_WorldSg->ForEachInList(OBJ_CLASSID_ENTITY, [&](ObjectClass* object) {
            if (auto* actor = dynamic_cast<ActorObject*>(object); actor && actor->GetDisableGroup() == group) {
                Vector3 other;
                actor->GetPosition(&other);
                painter.Line(Up(position, 18), Up(other, 18), kYellow);
            }
        });
    }
    if (flags & ACTOR_SHOW_IDLE_GROUP)
        DrawIdleGroup(painter);
    if (flags & ACTOR_SHOW_ALERT)
        DrawAlertInfo(painter);
    if (flags & ACTOR_SHOW_GAME_INFO)
        DrawGameInfo(painter);
}

void ActorObject::DrawVisionCone(IActorOverlayPainter& painter)
{
    Vector3 position;
    GetPosition(&position);
    const Vector3 eye = Up(position, 18);
    const Vector3 d = GetLookDirection();
    // Turns the look direction into the angle h for which (-sin h, -cos h) gives back its x and z.
    // For d = (1,0,0), a is pi/2 and the heading 3pi/2, and -sin(3pi/2) is 1 again. The y part is
    // ignored, so the cone stays level.
    const float a = std::atan2(d.x, -d.z);
    const float heading = a <= 0.0f ? -a : 2.0f * kPi - a;
    const float span = 100.0f * kDegToRad;
    const float radius = 600.0f;
    // 100 degrees are about 1.745 radians; divided by 0.02 and truncated that is 87 steps, hence
    // 88 rays counting the first.
    const int rays = 1 + int(span / kConeStep);
    const bool clip = (GetEntityFlags() & ACTOR_RAYTRACE_VISION) && g_WorldSg;
    std::vector<Vector3> points;
    points.reserve(size_t(rays));
    float previous = radius;
    for (int i = 0; i < rays; ++i) {
        const float h = heading - span * 0.5f + float(i) * kConeStep;
        const Vector3 dir{-std::sin(h), 0.0f, -std::cos(h)};
        float r = radius;
        if (clip) {
            // The vegetation and the level along the ray (entities left out, so the actor does not
            // hide its own cone); the nearer hit shortens it.
            LightRay ray;
            ray.origin = eye;
            ray.vector = dir;
            LightRayHit plant;
            plant.t = radius;
            if (g_WorldSg->GetVegetation().RayCast(ray, radius, false, &plant))
                r = std::min(r, plant.t);
            Vector3 hit;
            // This query returns a hit point, so its distance from the eye is measured before it
            // is compared with the radius.
            if (g_WorldSg->SegmentQuery(eye, eye + dir * radius, &hit, int(~kQueryMask), true, false, 0))
                r = std::min(r, (hit - eye).GetLength());
            r = std::min(r, previous);
            previous = r;
        }
        points.push_back(eye + dir * r);
    }
    painter.Fan(eye, points, 0x8000C800u);
}

void ActorObject::DrawIdleGroup(IActorOverlayPainter& painter)
{
    const int group = GetIdleGroup();
    // Both -1 (absent) and 0 count as having no idle group.
    if (group == -1 || group == 0 || !g_WorldSg)
        return;
    Vector3 position;
    GetPosition(&position);
    const Vector3 start = Up(position, 19);
    g_WorldSg->ForEachInList(OBJ_CLASSID_ENTITY, [&](ObjectClass* object) {
        if (auto* actor = dynamic_cast<ActorObject*>(object); actor && actor->GetIdleGroup() == group) {
            Vector3 other;
            actor->GetPosition(&other);
            painter.Line(start, Up(other, 19), kGreen);
        }
    });
    IActorAIServices* ai = GetActorAIServices();
    if (!ai)
        return;
    const auto* canUse = GetJobParams().FindParam("Can use anchors");
    // A parameter that is missing or not declared as a bool counts as false.
    const bool useAnchors = canUse && canUse->Decl == ITemplateManager::T_BOOL && canUse->value[0] != 0;
    const std::string first = JobText("AnchorQueue0");
    // Without a first queue entry there is no order to show, so each anchor of the group gets a
    // direct line from the actor.
    if (first.empty()) {
        ai->ForEachAnchor([&](const ActorAnchor& anchor) {
            if (anchor.useGroup == group)
                painter.Line(start, Up(anchor.position, 5), kGreen);
        });
        return;
    }
    if (!useAnchors)
        return;
    struct Entry {
        uint32_t id;
        bool found;
        Vector3 position;
    };
    std::vector<Entry> queue;
    for (int i = 0; i < kMaxAnchorQueue; ++i) {
        const std::string text = JobText(("AnchorQueue" + std::to_string(i)).c_str());
        // The queue ends at the first empty slot; names after a gap are not read.
        if (text.empty())
            break;
        queue.push_back({StringToFourCC(text.c_str()), false, {}});
    }
    ai->ForEachAnchor([&](const ActorAnchor& anchor) {
        if (anchor.uniqueId == 0 || anchor.uniqueId == 0xFFFFFFFFu || anchor.useGroup != group)
            return;
        // The search goes on after a match because the same anchor may be queued several times,
        // and each of its entries needs the position.
        for (Entry& e : queue)
            if (e.id == anchor.uniqueId) {
                e.found = true;
                e.position = anchor.position;
            }
    });
    // One unresolved entry suppresses the whole path, so a partial route is not drawn.
    for (const Entry& e : queue)
        if (!e.found)
            return;
    Vector3 previous = start;
    for (size_t j = 0; j < queue.size(); ++j) {
        // Repeat visits to an anchor end 3 units lower each time, which keeps their arrows apart.
        // For the queue A, B, A the heights above the anchors are 5, 5 and 2.
        int earlier = 0;
        for (size_t k = 0; k < j; ++k)
            earlier += queue[k].id == queue[j].id ? 1 : 0;
        const Vector3 target = Up(queue[j].position, 5.0f - 3.0f * float(earlier));
        Arrow(painter, previous, target, kGreen);
        painter.Line(previous, target, kGreen);
        previous = target;
    }
}

void ActorObject::DrawAlertInfo(IActorOverlayPainter& painter)
{
    if (!CanCallAlert())
        return;
    Vector3 position;
    GetPosition(&position);
    const int group = GetAlertGroup();
    const uint32_t color = GetActorGroupColor(group);
    if (group != 0xFF)
        painter.WireSphere(Up(position, 20), 3.5f, color);
    // A telepathic alert needs no anchor: a vertical stroke through the sphere's centre marks it,
    // and the anchor link is skipped.
    if (IsTelepathicAlert()) {
        painter.Line(Up(position, 10), Up(position, 30), color);
        return;
    }
    ActorAnchor anchor;
    if (FindAlertAnchor(&anchor)) {
        const Vector3 from = Up(position, 20), tip = Up(anchor.position, 10);
        painter.Line(from, tip, color);
        Arrow(painter, from, tip, kRed);
    }
}

void ActorObject::DrawGameInfo(IActorOverlayPainter& painter)
{
    Vector3 position;
    GetPosition(&position);
    const std::string room = GetTextParam("AI_GuardRoom");
    const float guardRadius = GetFloatParam("AI_GuardRadius");
    // The radius must be positive and the room named even for an outdoor zone, although only the
    // indoor case looks the room up.
    if (GetParams().FindParam("AI_GuardRoom") && GetParams().FindParam("AI_GuardRadius") && guardRadius > 0.0f &&
        !room.empty()) {
        if (GetBoolParam("AI_GuardOutdoorZone")) {
            painter.WireSphere(position, guardRadius, kRed);
        } else if (g_WorldSg) {
            // Indoors the sphere appears only if the room's FourCC finds a vis area. It is centred
            // on the actor, and the line leads to the area.
            if (ObjectClass* area =
                    g_WorldSg->FindObject(OBJ_CLASSID_VISAREA, 0, StringToFourCC(room.c_str()), nullptr)) {
                Vector3 at;
                area->GetPosition(&at);
                painter.WireSphere(position, guardRadius, kRed);
                painter.Line(position, at, kRed);
            }
        }
    }

    const Vector3 c = Up(position, 20);
    const auto at = [&](float x, float y, float z) { return Vector3{c.x + x, c.y + y, c.z + z}; };
    painter.WireBox(at(-0.25f, -2, -0.25f), at(0.25f, 2, 0.25f), kBlack);
    const int level = GetIntParam("AI_DecamouflageLevel");
    const int alertLevel = GetIntParam("AI_AlertDecamouflageLevel");
    // Maps levels 0 to 3 onto the frame's height from -2 to 2: level 1 gives about -0.67, level 3
    // gives 2.
    const float top = 2.0f - 4.0f * (1.0f - float(level) / 3.0f);
    if (level > 0) {
        painter.SolidBox(at(-0.25f, -2, -0.25f), at(0.25f, top, 0.25f), kRed);
        painter.WireBox(at(-0.25f, -2, -0.25f), at(0.25f, top, 0.25f), kBlack);
    }
    // The green part stacks on the red one up to alertLevel - 1. With level 1 and alert level 3 it
    // spans about -0.67 to 0.67; with alert level 2 nothing is added.
    if (level < alertLevel - 1) {
        const float alertTop = 2.0f - 4.0f * (1.0f - float(alertLevel - 1) / 3.0f);
        painter.SolidBox(at(-0.25f, top, -0.25f), at(0.25f, alertTop, 0.25f), kGreen);
        painter.WireBox(at(-0.25f, top, -0.25f), at(0.25f, alertTop, 0.25f), kBlack);
    }
    const float r1 = GetFloatParam("AI_DecamouflageRadius"), r2 = GetFloatParam("AI_DecamouflagePotentialRadius");
    // An absent inner radius reads as -1 and fails the first test; the outer one must be strictly
    // larger, or neither sphere is drawn.
    if (r1 >= 0.0f && r1 < r2) {
        painter.WireSphere(position, r1, kRed);
        painter.WireSphere(position, r2, kYellow);
    }
}

} // namespace Zint
