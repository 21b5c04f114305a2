// Whole reads and atomic writes of the library's enciphered data files (the
// enciphered data files and the jump-target store): the whole file is the
// buffer cipher's text of the plaintext under the data-file key.
#pragma once
#include <vector>

namespace vorello {

// How a read ended. Only kDataFileDamaged (read whole, but it does not
// decipher) says anything about the content; a file that could not be opened
// or read whole may just be held by another program for a moment.
enum DataFileRead { kDataFileMissing, kDataFileUnreadable, kDataFileDamaged, kDataFileRead };

// The whole file. createMissing: a missing file is made empty (and read as
// empty). Sharing and lock violations are tried again for about half a
// second. A short read is kDataFileUnreadable.
DataFileRead ReadDataFileBytes(const wchar_t* path, bool createMissing, std::vector<unsigned char>& bytes);

// The deciphered plaintext; an empty file is empty content.
DataFileRead ReadEncipheredDataFile(const wchar_t* path, bool createMissing, std::vector<unsigned char>& plain);

// The whole cipher text of n plaintext bytes, under the data-file key; false
// (and nothing) when it cannot be made whole.
bool EncipherDataFile(const void* plain, unsigned long n, std::vector<unsigned char>& cipher);

// Enciphers and writes through the atomic writer: true only when every byte
// reached the file and it replaced the old one.
bool WriteEncipheredDataFile(const wchar_t* path, const void* plain, unsigned long n);

}  // namespace vorello
