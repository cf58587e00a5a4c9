// The cut list of the quick update and the one pass that closes its gaps.
#include "archive/run/cuts.h"

#include "archive/run/file_copy.h"

namespace qb {

void cut_member_data(Cuts* cuts, uint32_t offset, uint16_t count) {
    if (count == 0) return;
    cuts->offset[cuts->count] = offset;
    cuts->size[cuts->count] = count;
    ++cuts->count;
}

void sort_cuts(Cuts* cuts) {
    // Insertion sort: at most MAX_CUTS cuts, usually noted in offset order.
    for (uint16_t i = 1; i < cuts->count; ++i) {
        uint32_t o = cuts->offset[i];
        uint16_t z = cuts->size[i];
        uint16_t j = i;
        for (; j > 0 && cuts->offset[j - 1] > o; --j) {
            cuts->offset[j] = cuts->offset[j - 1];
            cuts->size[j] = cuts->size[j - 1];
        }
        cuts->offset[j] = o;
        cuts->size[j] = z;
    }
    uint32_t sum = 0;
    for (uint16_t i = 0; i < cuts->count; ++i) {
        cuts->size_before[i] = sum;
        sum += cuts->size[i];
    }
}

uint32_t cut_before(const Cuts& cuts, uint32_t offset) {
    // The last cut that begins before offset.
    uint16_t lo = 0;
    uint16_t hi = cuts.count;
    while (lo < hi) {
        uint16_t mid = static_cast<uint16_t>((lo + hi) / 2u);
        if (cuts.offset[mid] < offset) {
            lo = static_cast<uint16_t>(mid + 1);
        } else {
            hi = mid;
        }
    }
    if (lo == 0) return 0;
    uint16_t k = static_cast<uint16_t>(lo - 1);
    uint32_t inside = offset - cuts.offset[k];
    return cuts.size_before[k] + (inside < cuts.size[k] ? inside : cuts.size[k]);
}

bool close_gaps(plat::File* archive, Cuts* cuts, uint32_t* data_end) {
    sort_cuts(cuts);
    bool ok = true;
    uint32_t shift = 0;
    for (uint16_t i = 0; i < cuts->count && ok; ++i) {
        uint32_t from = cuts->offset[i] + cuts->size[i];
        uint32_t until = i + 1u < cuts->count ? cuts->offset[i + 1] : *data_end;
        shift += cuts->size[i];
        if (until < from || from > *data_end) {
            ok = false;  // cuts that overlap or pass the member data: not ours to move
            break;
        }
        ok = copy_range(archive, from, archive, from - shift, until - from);
    }
    if (!ok) return false;
    *data_end -= shift;
    cuts->count = 0;
    return true;
}

}  // namespace qb
