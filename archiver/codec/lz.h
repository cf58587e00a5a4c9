// The LZW codec of the archiver: whole members compressed from one block into
// another with codes that grow from 9 bits to at most 12, and decompressed
// again. The codec prints nothing and makes no system call besides obtaining
// and releasing its memory blocks (and, in the host build, its thread's string
// table, obtained once and left zeroed by every call); every call starts from
// an empty dictionary and keeps nothing.
#pragma once

#include <cstdint>

#include "platform/memory.h"

// Codes 0 to 255 are the byte values themselves.
inline constexpr uint16_t CLEAR_CODE = 256;       // empty the dictionary, back to 9 bits
inline constexpr uint16_t END_CODE = 257;         // end of the data (never written by us)
inline constexpr uint16_t FIRST_FREE_CODE = 258;  // the first string added to the dictionary
inline constexpr uint16_t MIN_BITS = 9;           // the width of the codes after a clear
inline constexpr uint16_t MAX_BITS = 12;          // the widest max_bits a work area takes

// Every call names max_bits, the widest code of its stream: codes grow from
// MIN_BITS to max_bits bits over a dictionary of 1 << max_bits entries. A
// max_bits below MIN_BITS or above MAX_BITS is refused (the call gives -1,
// an open false).

// The max_bits a caller with memory_kb kilobytes to spare for the work area
// can afford: 12 from 20 KB on, else 11.
inline constexpr uint16_t lz_max_bits_for(uint16_t memory_kb) { return memory_kb >= 20 ? 12 : 11; }

// Compresses source_length bytes of source into dest. Returns the number of
// bytes of the stream, or -1 when the work area cannot be had, when a buffer
// is null, source_length is 0, dest_capacity is below 2, or the stream does
// not fit in dest_capacity bytes. Nothing is ever written past dest_capacity.
int32_t lz_compress(plat::FarBytes source, uint16_t source_length, plat::FarBytes dest, uint16_t dest_capacity,
                    uint16_t max_bits);

// Decompresses the stream of source_length bytes in source into dest.
// Returns the number of bytes written, or -1 when the work area cannot be had,
// when the arguments fail the same checks as above, when the output would pass
// dest_capacity, or when the stream is damaged (a code that names no string,
// codes past a full dictionary, a string too long for the expansion stack).
// After -1 the bytes in dest are not meaningful; after success those past the
// result, up to dest_capacity, may have been written too.
int32_t lz_decompress(plat::FarBytes source, uint16_t source_length, plat::FarBytes dest, uint16_t dest_capacity,
                      uint16_t max_bits);

// The encoder's work area. It lives in the caller's frame; its dictionary
// comes from a memory block. Usable only while signature holds "LZ".
struct lz_encoder {
    char signature[2];
    plat::FarBytes source;   // the bytes to compress
    uint32_t source_length;  // their number (high half zero)
    plat::FarBytes dest;     // the output buffer
    uint32_t dest_capacity;  // its size in bytes (high half zero)
    uint16_t link;           // node in which the next new string will be linked
    uint32_t bit_position;   // bits of output written so far
    plat::Block dictionary;  // the string table
    uint32_t read_ptr;       // offset in source of the next input byte
    uint32_t write_ptr;      // offset in dest of the byte where the current code begins
    uint16_t code;           // the string matched so far, which is also the code written next
    uint16_t next_code;      // the next free code
    uint16_t last_code;      // the code most recently given out, or attempted when full
    uint16_t code_limit;     // 1 << width
    uint16_t max_bits;       // the widest code, MIN_BITS to MAX_BITS: the dictionary has 1 << max_bits entries
    uint16_t width;          // the current code width in bits
    uint16_t no_child;       // 1 when the matched string had no extension
    uint8_t ch;              // the input byte just read
};

// The decoder's work area; dictionary and expansion stack come from blocks.
struct lz_decoder {
    char signature[2];
    plat::FarBytes source;   // the compressed bytes
    uint32_t source_length;  // their number (high half zero)
    plat::FarBytes dest;     // the output buffer
    uint32_t dest_capacity;  // its size in bytes (high half zero)
    uint16_t entry;          // the dictionary entry last visited or written
    uint32_t bit_position;   // bits of input consumed so far
    plat::Block dictionary;  // the string table
    plat::Block stack;       // the expansion stack (null where a form needs none)
    uint32_t read_ptr;       // offset in source where codes are read from (0)
    uint32_t write_ptr;      // offset in dest of the next output byte
    uint16_t next_code;      // the next free code
    uint16_t prev_code;      // the code read before the current one
    uint16_t code_limit;     // 1 << width
    uint16_t max_bits;       // as in the encoder
    uint16_t width;          // the current code width in bits
    uint16_t code;           // the code being decoded
    uint16_t in_code;        // the code as it was read
    uint16_t depth;          // bytes on the expansion stack
    uint8_t new_char;        // first byte of the string just decoded
    uint8_t first_char;      // the same byte, kept for a code not yet in the dictionary
};

// Opens a work area in *area with the dictionary of codes up to max_bits.
// Returns true with every field at its starting value; false when max_bits
// is refused or a block cannot be had, with nothing held and the area
// unusable.
bool lz_open_encoder(lz_encoder* area, uint16_t max_bits);
bool lz_open_decoder(lz_decoder* area, uint16_t max_bits);

// Sets an area that lz_open_decoder opened, and that was not closed, back to
// its starting values for max_bits, keeping its blocks where they are large
// enough, so that one area serves member after member. Results as
// lz_open_decoder; after false nothing is held.
bool lz_reopen_decoder(lz_decoder* area, uint16_t max_bits);

// 1 when the area may be run: both buffers set, source_length at least 1,
// dest_capacity at least 2, a dictionary held and the signature intact.
int lz_check_encoder(const lz_encoder* area);
int lz_check_decoder(const lz_decoder* area);

// Runs the area over its buffers, from an empty dictionary. Results as
// lz_compress/lz_decompress.
int32_t lz_encode(lz_encoder* area);
int32_t lz_decode(lz_decoder* area);

// Releases every block the area holds. A null area is accepted.
void lz_close_encoder(lz_encoder* area);
void lz_close_decoder(lz_decoder* area);
