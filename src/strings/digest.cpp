// The MD5 digest of bytes held in memory, for the answer cache's keys and
// the files that share a provider's request times. Base R hashes files
// only, and a cache key is made from the URL with its credentials: hashing
// it through a temporary file would write the secret to disk. MD5 names
// entries here, it protects nothing; the names stay those of earlier
// versions of the cache, whose keys were the MD5 of the same bytes.
#include "../quax.h"

#include <cstring>

namespace {

// The state of one digest; plain data, so that it may sit in a frame that
// R's errors jump over.
struct md5_state {
  uint32_t a, b, c, d;
  uint64_t length;          // bytes taken so far
  unsigned char block[64];  // the block being filled
  size_t filled;
};

const uint32_t md5_sines[64] = {
  0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
  0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
  0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
  0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
  0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
  0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
  0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
  0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391
};

const int md5_shifts[64] = {
  7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
  5, 9, 14, 20, 5, 9, 14, 20, 5, 9, 14, 20, 5, 9, 14, 20,
  4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
  6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21
};

uint32_t rotate_left(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

void md5_block(md5_state *state, const unsigned char *block) {
  uint32_t words[16];
  // Little-endian words, whatever the machine's order.
  for (int i = 0; i < 16; i++) {
    words[i] = static_cast<uint32_t>(block[i * 4]) | static_cast<uint32_t>(block[i * 4 + 1]) << 8 |
               static_cast<uint32_t>(block[i * 4 + 2]) << 16 | static_cast<uint32_t>(block[i * 4 + 3]) << 24;
  }
  uint32_t a = state->a, b = state->b, c = state->c, d = state->d;
  for (int i = 0; i < 64; i++) {
    uint32_t f;
    int g;
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c);
      g = (5 * i + 1) % 16;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) % 16;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) % 16;
    }
    uint32_t next = d;
    d = c;
    c = b;
    b = b + rotate_left(a + f + md5_sines[i] + words[g], md5_shifts[i]);
    a = next;
  }
  state->a += a;
  state->b += b;
  state->c += c;
  state->d += d;
}

void md5_add(md5_state *state, const unsigned char *bytes, size_t length) {
  state->length += length;
  while (length > 0) {
    size_t take = 64 - state->filled < length ? 64 - state->filled : length;
    memcpy(state->block + state->filled, bytes, take);
    state->filled += take;
    bytes += take;
    length -= take;
    if (state->filled == 64) {
      md5_block(state, state->block);
      state->filled = 0;
    }
  }
}

// The padding and the length in bits, then the digest as 32 hexadecimal
// digits and a terminating NUL in `hex`.
void md5_finish(md5_state *state, char *hex) {
  uint64_t bits = state->length * 8;
  const unsigned char one = 0x80, zero = 0;
  md5_add(state, &one, 1);
  while (state->filled != 56) md5_add(state, &zero, 1);
  unsigned char tail[8];
  for (int i = 0; i < 8; i++) tail[i] = static_cast<unsigned char>(bits >> (8 * i));
  md5_add(state, tail, 8);
  const uint32_t words[4] = {state->a, state->b, state->c, state->d};
  for (int w = 0; w < 4; w++) {
    for (int i = 0; i < 4; i++) snprintf(hex + w * 8 + i * 2, 3, "%02x", (words[w] >> (8 * i)) & 0xffu);
  }
}

}  // namespace

extern "C" {

// The MD5 digest of a raw vector, as one string of 32 hexadecimal digits.
SEXP quax_md5(SEXP bytes) {
  if (TYPEOF(bytes) != RAWSXP) Rf_error("`bytes` must be a raw vector.");
  md5_state state = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0, {0}, 0};
  md5_add(&state, RAW(bytes), static_cast<size_t>(XLENGTH(bytes)));
  char hex[33];
  md5_finish(&state, hex);
  return Rf_mkString(hex);
}

}  // extern "C"
