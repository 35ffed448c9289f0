// The closest-hit walk of a WideRayTree, nearest children first. WideRayTree.cpp includes it once for
// each way of testing a node's boxes (NodeLanes, with the ray's boxes setup Boxes), each in a namespace of
// its own and compiled for the instructions that way needs.

inline bool Walk(const WideRayTree::Node* nodes, const WideRayTree::Pack* packs, uint32_t root, bool prefetch,
                 const WideRayQuery& query, WideRayHit& hit)
{
    using Node = WideRayTree::Node;
    RayLanes r;
    const float o[3] = {query.Origin.x, query.Origin.y, query.Origin.z};
    const float d[3] = {query.Direction.x, query.Direction.y, query.Direction.z};
    float inv[3];
    int nearPlane[3], farPlane[3];
    for (int axis = 0; axis < 3; ++axis) {
        r.O[axis] = _mm_set1_ps(o[axis]);
        r.D[axis] = _mm_set1_ps(d[axis]);
        // A zero component stands for a tiny one: the slabs stay finite and keep their sides.
        inv[axis] = 1.0f / (std::fabs(d[axis]) < 1e-30f ? std::copysign(1e-30f, d[axis]) : d[axis]);
        nearPlane[axis] = (inv[axis] < 0.0f ? 3 + axis : axis) * WideRayTree::kWidth;
        farPlane[axis] = (inv[axis] < 0.0f ? axis : 3 + axis) * WideRayTree::kWidth;
    }
    const NodeLanes lanes(o, inv, nearPlane, farPlane);
    Search s(query, hit);
    struct Pending {
        uint32_t Ref;
        float Entry;
    };
    Pending stack[kWalkStack + 1];  // the one more holds the nearest child while a node's are sorted
    int top = 0;
    // Every line of a child: a node's four, each line a leaf's packs touch.
    auto PrefetchChild = [&](uint32_t child) {
        if (child & 0x80000000u) {
            const char* at = reinterpret_cast<const char*>(packs + (child & 0xFFFFFFu));
            const char* end = reinterpret_cast<const char*>(packs + (child & 0xFFFFFFu) + ((child >> 24) & 0x7Fu) + 1);
            for (; at < end; at += 64)
                Prefetch(at);
            Prefetch(end - 1);
        } else {
            const char* at = reinterpret_cast<const char*>(nodes + child);
            Prefetch(at);
            Prefetch(at + 64);
            Prefetch(at + 128);
            Prefetch(at + 192);
        }
    };
    uint32_t ref = root;
    for (;;) {
        while (!(ref & 0x80000000u)) {
            const Node& node = nodes[ref];
            alignas(32) float entries[WideRayTree::kWidth];
            int mask = lanes.Enter(node, s.Reach, entries);
            if (!mask)
                goto pop;
            // What every entered child leads to is asked for at once; the nearest is read next.
            if (prefetch)
                for (int m = mask; m; m &= m - 1)
                    PrefetchChild(node.Child[__builtin_ctz(unsigned(m))]);
            if ((mask & (mask - 1)) == 0) {
                ref = node.Child[__builtin_ctz(unsigned(mask))];
                continue;
            }
            // Nearest first: the others go on the stack, the farthest deepest.
            const int a = __builtin_ctz(unsigned(mask)), rest = mask & (mask - 1);
            if ((rest & (rest - 1)) == 0) {
                const int b = __builtin_ctz(unsigned(rest));
                const bool bFirst = entries[b] <= entries[a];
                const int first = bFirst ? b : a, second = bFirst ? a : b;
                stack[top++] = {node.Child[second], entries[second]};
                ref = node.Child[first];
                continue;
            }
            // Sorted in place on the stack's top; the nearest, last, is taken off at once.
            Pending* hits = stack + top;
            int n = 0;
            while (mask) {
                const int lane = __builtin_ctz(unsigned(mask));
                mask &= mask - 1;
                Pending p{node.Child[lane], entries[lane]};
                int at = n++;
                while (at > 0 && hits[at - 1].Entry < p.Entry) {
                    hits[at] = hits[at - 1];
                    --at;
                }
                hits[at] = p;
            }
            top += n - 1;
            ref = hits[n - 1].Ref;
        }
        TestLeaf(r, packs + (ref & 0xFFFFFFu), ((ref >> 24) & 0x7Fu) + 1, s);
    pop:
        for (;;) {
            if (top == 0) {
                if (s.Found)
                    for (int k = 0; k < 3; ++k)
                        hit.Corners[k] = Vector3(s.BestPack->P[k][0][s.BestLane], s.BestPack->P[k][1][s.BestLane],
                                                 s.BestPack->P[k][2][s.BestLane]);
                return s.Found;
            }
            const Pending p = stack[--top];
            if (p.Entry <= s.Reach) {
                ref = p.Ref;
                break;
            }
        }
    }
}
