// Device sequence id.
#include "seqidgenerator.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "hddfetcher.h"
#include "macreader.h"
#include "md5.h"

namespace {

// Adapts the static call to the plain function pointer that Sources holds, next to the address
// readers.
bool DiskIdentity(std::string& serial, std::string& model, std::string& revision) {
    return CHddFetcher::GetPhysicsDriveIdentify(serial, model, revision);
}

// Filled once, under the system's one-time initialisation: concurrent first
// callers wait for the one computation instead of racing on the bytes.
INIT_ONCE g_once = INIT_ONCE_STATIC_INIT;
// Written only by ComputeOnce and copied out after InitOnceExecuteOnce has returned, so reading it
// needs no lock.
unsigned char g_id[16];

BOOL CALLBACK ComputeOnce(PINIT_ONCE, PVOID, PVOID*) {
    CSeqIDGenerator::ComputeSequenceID(CSeqIDGenerator::SystemSources(), g_id);
    // TRUE marks the work as done even when no address was found, so an all-zero id stays for the
    // life of the process.
    return TRUE;
}

}  // namespace

std::string FormatMacHex(const unsigned char mac[6]) {
    // Each snprintf writes two digits and a terminator that the next pair overwrites; the bytes 00
    // 1a begin the text as "001a".
    char text[13] = {};
    for (int i = 0; i < 6; ++i) snprintf(text + 2 * i, 3, "%02x", mac[i]);
    return std::string(text, 12);
}

CSeqIDGenerator::Sources CSeqIDGenerator::SystemSources() {
    Sources s = {&vorello::ReadBestAdapterMac, &vorello::ReadTransportMac, &vorello::ReadNetbiosMac, &DiskIdentity};
    return s;
}

void CSeqIDGenerator::ComputeSequenceID(const Sources& sources, unsigned char* id) {
    if (!id) return;
    unsigned char mac[6] = {};
    bool haveMac = false;
    bool (*readers[])(unsigned char*) = {sources.bestAdapterMac, sources.transportMac, sources.netbiosMac};
    for (auto reader : readers) {
        // Every reader starts from zeros, so nothing a failed one wrote gets into the digest.
        memset(mac, 0, sizeof(mac));
        if (reader && reader(mac)) {
            haveMac = true;
            break;
        }
    }
    // The disk is asked whether or not an address was found.
    std::string serial, model, revision;
    bool haveDisk = sources.diskIdentity && sources.diskIdentity(serial, model, revision);
    if (!haveMac) {
        memset(id, 0, 16);
        return;
    }
    std::string text = FormatMacHex(mac);
    // The strings are joined without separators, and their order is part of the id: changing
    // either gives the same machine another id.
    if (haveDisk) text += serial + model + revision;
    MD5Digest(id, text.data(), static_cast<unsigned int>(text.size()));
}

void CSeqIDGenerator::GetSequenceID(unsigned char* id) {
    if (!id) return;
    InitOnceExecuteOnce(&g_once, &ComputeOnce, nullptr, nullptr);
    memcpy(id, g_id, 16);
}
