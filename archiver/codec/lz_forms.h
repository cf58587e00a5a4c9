// The two forms of the codec's work: the plain one, whose memory stays within
// the small figures the DOS build needs (child lists searched one by one, an
// expansion stack), and the fast one the host build uses (a direct child
// table in the thread's own area, strings copied in place from the output).
// Both produce the same streams and results; the build picks one of them for lz.h's calls, and the
// tests and the benchmark reach both by these names.
#pragma once

#include <cstdint>

#include "lz.h"

namespace lz_plain {
bool open_encoder(lz_encoder* area, uint16_t memory_kb);
int32_t encode(lz_encoder* area);
void close_encoder(lz_encoder* area);
bool open_decoder(lz_decoder* area, uint16_t memory_kb);
bool reopen_decoder(lz_decoder* area, uint16_t memory_kb);
int32_t decode(lz_decoder* area);
void close_decoder(lz_decoder* area);
}  // namespace lz_plain

namespace lz_fast {
bool open_encoder(lz_encoder* area, uint16_t memory_kb);
int32_t encode(lz_encoder* area);
void close_encoder(lz_encoder* area);
bool open_decoder(lz_decoder* area, uint16_t memory_kb);
bool reopen_decoder(lz_decoder* area, uint16_t memory_kb);
int32_t decode(lz_decoder* area);
void close_decoder(lz_decoder* area);
}  // namespace lz_fast

namespace lz_detail {

// The widest code memory_kb selects: 12 bits from 20 KB on, else 11.
inline uint16_t max_width_for(uint16_t memory_kb) { return memory_kb >= 20 ? 12 : 11; }

// The entries of a dictionary whose codes are up to max_width bits.
inline constexpr uint32_t entries_for(uint32_t max_width) { return uint32_t{1} << max_width; }

// Starting values of every field; blocks are obtained by the caller.
void init_encoder(lz_encoder* area, uint16_t memory_kb);
void init_decoder(lz_decoder* area, uint16_t memory_kb);

// Releases the blocks an area holds and makes it unusable.
void release_encoder(lz_encoder* area);
void release_decoder(lz_decoder* area);

// Opens an area whose dictionary (and, for the decoder, stack) take the given
// numbers of bytes. False, with nothing held, when a block cannot be had.
bool open_encoder_with(lz_encoder* area, uint16_t memory_kb, uint32_t dictionary_bytes);
bool open_decoder_with(lz_decoder* area, uint16_t memory_kb, uint32_t dictionary_bytes, uint32_t stack_bytes);

// The same for an open area, whose blocks are kept where they hold as many
// bytes (lz_reopen_decoder).
bool reopen_decoder_with(lz_decoder* area, uint16_t memory_kb, uint32_t dictionary_bytes, uint32_t stack_bytes);

}  // namespace lz_detail
