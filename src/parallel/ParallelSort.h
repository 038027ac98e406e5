#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace korvani {

// Runs task(0) ... task(tasks - 1) on up to `threads` threads, the caller's among them (the
// others from the crew, see Crew.h), and returns when every one has run. Fewer threads are used
// when the system will not start more. A task must not throw.
void runParallel(std::size_t tasks, unsigned threads, const std::function<void(std::size_t)>& task);

namespace detail {

// Merges the sorted run [a, aEnd) with the sorted run [b, bEnd), handing each item to out; on
// equal items the one from a goes first.
template <class T, class Less, class Out>
void mergeRuns(T* a, T* aEnd, T* b, T* bEnd, Out out, Less& less) {
    while (a != aEnd && b != bEnd) {
        if (less(*b, *a)) {
            out(std::move(*b++));
        } else {
            out(std::move(*a++));
        }
    }
    for (; a != aEnd; ++a) {
        out(std::move(*a));
    }
    for (; b != bEnd; ++b) {
        out(std::move(*b));
    }
}

// Merges the neighbouring sorted runs [first, mid) and [mid, last) in place, stably, through a
// buffer that holds the shorter of the two. Writing never overtakes reading: the unread items
// of the run left in place always lie ahead of the output.
template <class T, class Less>
void mergeNeighbours(T* first, T* mid, T* last, T* buffer, Less& less) {
    if (first == mid || mid == last || !less(*mid, *(mid - 1))) {
        return;  // already in order
    }
    if (mid - first <= last - mid) {
        T* const bufferEnd = std::move(first, mid, buffer);
        T* out = first;
        mergeRuns(
            buffer, bufferEnd, mid, last, [&out](T&& item) { *out++ = std::move(item); }, less);
        return;
    }
    T* b = std::move(mid, last, buffer);
    T* a = mid;
    T* out = last;
    while (a != first && b != buffer) {
        if (less(*(b - 1), *(a - 1))) {
            *--out = std::move(*--a);
        } else {
            *--out = std::move(*--b);
        }
    }
    while (b != buffer) {
        *--out = std::move(*--b);
    }
}

// A stable merge sort of [first, first + n) needing a buffer of n / 2 items.
template <class T, class Less>
void sortRun(T* first, std::size_t n, T* buffer, Less& less) {
    constexpr std::size_t Small = 24;
    if (n <= Small) {
        for (std::size_t i = 1; i < n; ++i) {
            T item = std::move(first[i]);
            std::size_t j = i;
            for (; j > 0 && less(item, first[j - 1]); --j) {
                first[j] = std::move(first[j - 1]);
            }
            first[j] = std::move(item);
        }
        return;
    }
    const std::size_t half = n / 2;
    sortRun(first, half, buffer, less);
    sortRun(first + half, n - half, buffer, less);
    mergeNeighbours(first, first + half, first + n, buffer, less);
}

// How many of the first k items of the merge of a[0, m) and b[0, n) come from a.
template <class T, class Less>
std::size_t takenFromFirst(const T* a, std::size_t m, const T* b, std::size_t n, std::size_t k,
                           Less& less) {
    std::size_t lo = k > n ? k - n : 0;
    std::size_t hi = std::min(k, m);
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (less(b[k - mid - 1], a[mid])) {
            hi = mid;
        } else {
            lo = mid + 1;
        }
    }
    return lo;
}

}  // namespace detail

// Sorts items[0, n) stably (equal items keep their order) on up to `threads` threads and hands
// the sorted items over in order as put(i, item), from several threads at once for distinct i.
// start() is called once before the first put, when the sort's buffer is given back, so
// whatever receives the items can be allocated there without adding to the peak.
//
// Runs of the input are sorted side by side and merged pairwise in place through one buffer of
// half the items; the last merge writes straight to put, each thread taking a slice of the
// output. No second full copy of the items is held. items is left in an unspecified order.
template <class T, class Less, class Start, class Put>
void parallelStableSort(T* items, std::size_t n, unsigned threads, Less less, Start start,
                        Put put) {
    const std::size_t runs = std::max<std::size_t>(1, std::min<std::size_t>(threads, n));
    std::vector<std::size_t> bounds(runs + 1);
    for (std::size_t r = 0; r <= runs; ++r) {
        bounds[r] = n * r / runs;
    }
    {
        const std::unique_ptr<T[]> buffer(new T[n / 2 + runs]);
        runParallel(runs, threads, [&](std::size_t r) {
            // Run r's half of the buffer begins at half its start.
            detail::sortRun(items + bounds[r], bounds[r + 1] - bounds[r],
                            buffer.get() + bounds[r] / 2 + r, less);
        });
        while (bounds.size() > 3) {
            const std::size_t pairs = (bounds.size() - 1) / 2;
            runParallel(pairs, threads, [&](std::size_t p) {
                detail::mergeNeighbours(items + bounds[2 * p], items + bounds[2 * p + 1],
                                        items + bounds[2 * p + 2],
                                        buffer.get() + bounds[2 * p] / 2 + p, less);
            });
            std::vector<std::size_t> next;
            for (std::size_t p = 0; p + 2 < bounds.size(); p += 2) {
                next.push_back(bounds[p]);
            }
            if (bounds.size() % 2 == 0) {
                next.push_back(bounds[bounds.size() - 2]);  // an odd run out waits a round
            }
            next.push_back(bounds.back());
            bounds = std::move(next);
        }
    }
    start();

    // At most two runs left: each thread finds where its slice of the output begins in both.
    T* a = items;
    const std::size_t m = bounds[1];
    T* b = items + m;
    const std::size_t bn = n - m;
    const std::size_t slices = std::max(1u, threads);
    runParallel(slices, threads, [&](std::size_t s) {
        const std::size_t from = n * s / slices;
        const std::size_t to = n * (s + 1) / slices;
        const std::size_t aFrom = detail::takenFromFirst(a, m, b, bn, from, less);
        const std::size_t aTo = detail::takenFromFirst(a, m, b, bn, to, less);
        std::size_t i = from;
        detail::mergeRuns(
            a + aFrom, a + aTo, b + (from - aFrom), b + (to - aTo),
            [&](T&& item) { put(i++, std::move(item)); }, less);
    });
}

}  // namespace korvani
