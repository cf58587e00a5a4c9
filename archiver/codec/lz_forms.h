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

// 20 KB and more selects 4096 entries and codes up to 12 bits.
inline uint16_t table_divisor_for(uint16_t memory_kb) { return memory_kb >= 20 ? 1 : 2; }
inline uint16_t entries_for(uint16_t table_divisor) { return static_cast<uint16_t>(4096 / table_divisor); }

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
