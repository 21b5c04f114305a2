// The user id's two halves from the 16-byte device sequence id.
#pragma once

namespace vorello {
namespace userid {

// high: (LE32 of bytes 0-3 + 2 * LE16 of 4-5 + 3 * LE16 of 6-7) mod 2^32,
// top bit cleared; low: bytes 8-15 weighted 1 to 8. Both 0 is left to the
// caller.
void FromSequenceId(const unsigned char id[16], unsigned int& high, unsigned int& low);

// The device sequence id of this machine (CSeqIDGenerator); all zero on a
// machine without a readable adapter address.
void DeviceSequenceId(unsigned char id[16]);

}  // namespace userid
}  // namespace vorello
