// The two forms of the codec's work: the plain one, whose memory stays within
// the small figures the DOS build needs (child lists searched one by one, an
// expansion stack), and the fast one the host build uses (a hash table of
// strings in the thread's own area, strings copied in place from the output).
// Both produce the same streams and results; the build picks one of them for lz.h's calls, and the
// tests and the benchmark reach both by these names.
#pragma once

#include <cstdint>
#include <type_traits>

#include "lz.h"

namespace lz_plain {
bool open_encoder(lz_encoder* area, uint16_t max_bits);
int32_t encode(lz_encoder* area);
void close_encoder(lz_encoder* area);
bool open_decoder(lz_decoder* area, uint16_t max_bits);
bool reopen_decoder(lz_decoder* area, uint16_t max_bits);
int32_t decode(lz_decoder* area);
void close_decoder(lz_decoder* area);
}  // namespace lz_plain

namespace lz_fast {
bool open_encoder(lz_encoder* area, uint16_t max_bits);
int32_t encode(lz_encoder* area);
void close_encoder(lz_encoder* area);
bool open_decoder(lz_decoder* area, uint16_t max_bits);
bool reopen_decoder(lz_decoder* area, uint16_t max_bits);
int32_t decode(lz_decoder* area);
void close_decoder(lz_decoder* area);
}  // namespace lz_fast

namespace lz_detail {

// The entries of a dictionary whose codes are up to max_bits bits.
inline constexpr uint32_t entries_for(uint32_t max_bits) { return uint32_t{1} << max_bits; }

// Calls run with the widest code as a constant, std::integral_constant<
// uint32_t, max_bits>, for the loops made for one width (an area's max_bits
// is one that its open took).
template <typename Run>
[[gnu::always_inline]] inline auto with_max_bits(uint16_t max_bits, Run run) {
    switch (max_bits) {
    case 9: return run(std::integral_constant<uint32_t, 9>{});
    case 10: return run(std::integral_constant<uint32_t, 10>{});
    case 11: return run(std::integral_constant<uint32_t, 11>{});
    default: return run(std::integral_constant<uint32_t, MAX_BITS>{});
    }
}
static_assert(MIN_BITS == 9 && MAX_BITS == 12, "with_max_bits names every width");

// Releases the blocks an area holds and makes it unusable.
void release_encoder(lz_encoder* area);
void release_decoder(lz_decoder* area);

// Opens an area for codes up to max_bits whose dictionary takes entry_bytes
// for each of its entries (and the decoder's stack stack_bytes). False, with
// nothing held, when max_bits is refused or a block cannot be had.
bool open_encoder_with(lz_encoder* area, uint16_t max_bits, uint32_t entry_bytes);
bool open_decoder_with(lz_decoder* area, uint16_t max_bits, uint32_t entry_bytes, uint32_t stack_bytes);

// The same for an open area, whose blocks are kept where they hold as many
// bytes (lz_reopen_decoder).
bool reopen_decoder_with(lz_decoder* area, uint16_t max_bits, uint32_t entry_bytes, uint32_t stack_bytes);

}  // namespace lz_detail
