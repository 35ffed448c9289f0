// The terrain build's parallel loop over independent parts (leaves, runs of faces).
#pragma once

#include "Platform/win32/HostMemory.h"
#include "World/Terrain/Terrain.h"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

#include <cstddef>
#include <vector>

namespace Zint {

// Runs body(i, serial) for every i below count: on the calling thread alone (serial true) when
// Terrain::s_BuildThreads is 1, else on that many threads (0: those of the current oneTBB arena). The
// parts must be independent, so that what they build does not depend on the count.
template <class Body>
void ForEachPart(size_t count, Body&& body)
{
    const int threads = Terrain::s_BuildThreads;
    if (threads == 1 || count <= 1) {
        for (size_t i = 0; i < count; ++i)
            body(i, true);
        return;
    }
    auto loop = [&] {
        tbb::parallel_for(tbb::blocked_range<size_t>(0, count, 1), [&](const tbb::blocked_range<size_t>& r) {
            for (size_t i = r.begin(); i != r.end(); ++i)
                body(i, false);
        });
    };
    if (threads > 1) {
        tbb::task_arena arena(threads);
        arena.execute(loop);
    } else {
        loop();
    }
}

// Gives the list count value-initialised elements, fresh storage (for the lists of a whole terrain) hinted
// as large pages before it is first written: a million-face terrain's lists fault in far fewer pages.
template <class T>
void SizeTerrainList(std::vector<T>& list, size_t count)
{
    list.clear();
    if (list.capacity() < count) {
        list.reserve(count);
        HostPrepareBulkBuffer(list.data(), list.capacity() * sizeof(T));
    }
    list.resize(count);
}

} // namespace Zint
