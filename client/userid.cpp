/*
 * Folds a 16-byte sequence id into two numbers, the first eight bytes making high and the last
 * eight low.
 */
#include "client/userid.h"

#include "seqidgenerator.h"

namespace vorello {
namespace userid {

void FromSequenceId(const unsigned char id[16], unsigned int& high, unsigned int& low) {
    unsigned int word = id[0] | id[1] << 8 | id[2] << 16 | static_cast<unsigned int>(id[3]) << 24;
    unsigned int half1 = id[4] | id[5] << 8, half2 = id[6] | id[7] << 8;
    high = (word + 2u * half1 + 3u * half2) & 0x7FFFFFFFu;
    low = 0;
    // At most 255 * 36 = 9180, so the sum cannot overflow.
    for (int i = 0; i < 8; ++i) low += static_cast<unsigned int>(i + 1) * id[8 + i];
}

void DeviceSequenceId(unsigned char id[16]) { CSeqIDGenerator::GetSequenceID(id); }

}  // namespace userid
}  // namespace vorello
