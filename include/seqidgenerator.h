// The machine's 16-byte device sequence id: MD5 of the adapter address (as
// twelve lower-case hex digits) followed by the first disk's serial number,
// model and firmware revision. Computed once per process.
#pragma once
#include "vcexport.h"

#include <string>

class VC_API CSeqIDGenerator {
public:
    CSeqIDGenerator() {}
    CSeqIDGenerator(const CSeqIDGenerator&) {}
    CSeqIDGenerator& operator=(const CSeqIDGenerator&) { return *this; }
    CSeqIDGenerator& operator=(CSeqIDGenerator&&) { return *this; }

    // Fills id (16 bytes, not null); the first call computes, later calls copy.
    static void GetSequenceID(unsigned char* id);

    // Where the id's parts come from. Each MAC reader fills a zeroed 6-byte
    // buffer; the first that returns true gives the address.
    struct Sources {
        bool (*bestAdapterMac)(unsigned char mac[6]);
        bool (*transportMac)(unsigned char mac[6]);
        bool (*netbiosMac)(unsigned char mac[6]);
        bool (*diskIdentity)(std::string& serial, std::string& model, std::string& revision);
    };
    // The system's readers.
    static Sources SystemSources();
    // One computation from the given sources, without the cache: 16 zero
    // bytes when no MAC reader answers.
    static void ComputeSequenceID(const Sources& sources, unsigned char* id);
};

// Six bytes as twelve lower-case hex digits.
VC_API std::string FormatMacHex(const unsigned char mac[6]);
