// Hardware (MAC) addresses of the network adapters.
//
// CMACReader lists every address one of three methods finds (the IP Helper
// adapter list, NetBIOS adapter status, the text of "ipconfig /all"). There
// is one reader per process, counted: get it with GetMACReaderSingleton (or
// "MACReader" of vorello::CreateInstance) and end each use with Release.
//
// The single-address readers fill a 6-byte buffer the caller has zeroed; the
// device sequence id tries them in the order they are declared.
//
// The functions below the readers take what the system would give (an
// adapter list, a Netbios entry point, a captured text), so that each step
// can run on known data.
#pragma once
#include "vcexport.h"

#include <windows.h>

#include <array>
#include <string>
#include <vector>

#include "misc.h"
#include "zvplock.h"

// The system's adapter record (iphlpapi.h) and NetBIOS control block (nb30.h).
struct _IP_ADAPTER_INFO;
typedef struct _IP_ADAPTER_INFO IP_ADAPTER_INFO;
struct _NCB;

// 8 bytes: the address, the rest zero.
typedef std::array<unsigned char, 8> MacRecord;
typedef std::vector<MacRecord> MacRecordList;

struct IMACReader : public IInstance {
    // method: 0 all (each tried only when the one before failed), 1 adapter
    // list, 2 NetBIOS, 3 ipconfig. On failure the list is empty.
    virtual BOOL Read(unsigned long method) = 0;
    virtual int Reset() = 0;
    // Copies the record at the cursor (8 bytes) and advances; past the last
    // one puts the cursor back at the start and returns FALSE.
    virtual BOOL Next(unsigned char* record) = 0;
    // -1 null, 2 "DEST...", 3 "\0SE...", 1 "RAS" anywhere, else 0.
    virtual int GetMacType(const unsigned char* record) = 0;
    virtual ~IMACReader() {}
};

// Read, Reset and Next hold the reader's lock, so two callers never free one
// list; a Reset/Next walk can still see the list of another caller's Read.
class VC_API CMACReader : public IMACReader {
public:
    long Release() override;
    HINSTANCE GetModuleInstance() override;
    BOOL Read(unsigned long method) override;
    int Reset() override;
    BOOL Next(unsigned char* record) override;
    int GetMacType(const unsigned char* record) override;
    ~CMACReader() override;

    // Made only by GetMACReaderSingleton.
    CMACReader();
    CMACReader(const CMACReader&) = delete;
    CMACReader& operator=(const CMACReader&) = delete;

private:
    bool ReadAdapters();
    bool ReadNetbios();
    bool ReadIpconfig();

    HMODULE m_hIpHlpApi;
    IP_ADAPTER_INFO* m_pAdapters;
    MacRecordList m_records;
    unsigned long m_cursor;
    CZVPCritSec m_lock;
};

// The process's reader; each call counts one reference.
VC_API IMACReader* GetMACReaderSingleton();

namespace vorello {

typedef UCHAR(APIENTRY* NetbiosFn)(struct _NCB*);

// The best-ranked adapter of the IP Helper list (a wired adapter replaces an
// earlier pick only when it ranks strictly better).
VC_API bool ReadBestAdapterMac(unsigned char mac[6]);
// The first non-zero transport address of the workstation service; true once
// the list was read, even when every address was zero.
VC_API bool ReadTransportMac(unsigned char mac[6]);
// The first non-zero NetBIOS adapter address, last adapter number first.
VC_API bool ReadNetbiosMac(unsigned char mac[6]);
// 0 best (wired PCI) to 3 worst, from the adapter's network connection key.
VC_API int GetAdapterRank(const char* adapterName);

// ---- the steps, on given data
// The adapter method's four address filters over a list (null: fails).
VC_API bool MacRecordsFromAdapterList(const IP_ADAPTER_INFO* list, MacRecordList& records);
// The best-adapter choice over a list with the given ranking.
VC_API bool PickBestAdapterMac(const IP_ADAPTER_INFO* list, int (*rank)(const char* adapterName),
                               unsigned char mac[6]);
// The NetBIOS method: every adapter number but the last is asked; true when
// the enumeration answered.
VC_API bool MacRecordsFromNetbios(NetbiosFn netbios, MacRecordList& records);
VC_API bool NetbiosMacWith(NetbiosFn netbios, unsigned char mac[6]);
// Transport address texts ("001A2B3C4D5E") in order: the first that parses
// to six non-zero-in-total values; mac keeps the last parsed when none.
VC_API void TransportMacFromAddresses(const std::vector<std::wstring>& addresses, unsigned char mac[6]);
// Address records in ipconfig output: six groups of two hex digits joined by
// '-'. Returns the number of records appended.
VC_API int MacRecordsFromIpconfigText(const std::string& text, MacRecordList& records);
// The output of "<system folder>\ipconfig.exe /all", run hidden; the child
// is ended when it has not finished within timeoutMs. False when it could
// not be started.
VC_API bool RunIpconfigAll(std::string& output, DWORD timeoutMs);

}  // namespace vorello
