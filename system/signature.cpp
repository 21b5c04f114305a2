// Embedded-signature checks and process memory figures.
#include "signature.h"

// clang-format off
#include <windows.h>
#include <psapi.h>
#include <wincrypt.h>
#include <wintrust.h>
#include <softpub.h>
// clang-format on

#include <string>

#include "buildsettings.h"
#include "handles.h"
#include "loger.h"

namespace {

// Chain states that only say revocation was not looked at, which these
// checks never ask for.
const DWORD kIgnoredChainErrors = CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION;

struct CertContextOwner {
    PCCERT_CONTEXT p = nullptr;
    ~CertContextOwner() {
        if (p) CertFreeCertificateContext(p);
    }
};

struct CertStoreOwner {
    HCERTSTORE p = nullptr;
    ~CertStoreOwner() {
        if (p) CertCloseStore(p, CERT_CLOSE_STORE_FORCE_FLAG);
    }
};

// One verification of an open file with its state kept, closed when it goes.
class TrustState {
public:
    TrustState(const wchar_t* path, HANDLE file) {
        m_file.cbStruct = sizeof(m_file);
        m_file.pcwszFilePath = path;
        m_file.hFile = file;
        m_data.cbStruct = sizeof(m_data);
        m_data.dwUIChoice = WTD_UI_NONE;
        m_data.fdwRevocationChecks = WTD_REVOKE_NONE;
        m_data.dwUnionChoice = WTD_CHOICE_FILE;
        m_data.pFile = &m_file;
        m_data.dwStateAction = WTD_STATEACTION_VERIFY;
        m_data.dwProvFlags = WTD_REVOCATION_CHECK_NONE;
        m_result = WinVerifyTrust(nullptr, &m_action, &m_data);
    }
    ~TrustState() {
        m_data.dwStateAction = WTD_STATEACTION_CLOSE;
        WinVerifyTrust(nullptr, &m_action, &m_data);
    }
    TrustState(const TrustState&) = delete;
    TrustState& operator=(const TrustState&) = delete;

    LONG Result() const { return m_result; }
    // The first signer as the trust provider saw it; null when there is none.
    CRYPT_PROVIDER_DATA* Provider() const { return WTHelperProvDataFromStateData(m_data.hWVTStateData); }
    CRYPT_PROVIDER_SGNR* Signer() const {
        CRYPT_PROVIDER_DATA* provider = Provider();
        return provider ? WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
    }

private:
    GUID m_action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    WINTRUST_FILE_INFO m_file = {};
    WINTRUST_DATA m_data = {};
    LONG m_result = TRUST_E_NOSIGNATURE;
};

// 0 when the signature verifies and the signer's chain is sound, else the
// error. Some trust providers (Wine's) accept a chain that ends in an
// untrusted or missing root, so the chain's own status is checked as well.
LONG VerifyState(const TrustState& state) {
    if (state.Result() != ERROR_SUCCESS) return state.Result();
    CRYPT_PROVIDER_SGNR* signer = state.Signer();
    if (!signer || !signer->pChainContext || signer->csCertChain == 0) return TRUST_E_NOSIGNATURE;
    const DWORD status = signer->pChainContext->TrustStatus.dwErrorStatus & ~kIgnoredChainErrors;
    if (status & CERT_TRUST_IS_UNTRUSTED_ROOT) return CERT_E_UNTRUSTEDROOT;
    if (status & CERT_TRUST_IS_PARTIAL_CHAIN) return CERT_E_CHAINING;
    if (status & CERT_TRUST_IS_NOT_TIME_VALID) return CERT_E_EXPIRED;
    if (status) return TRUST_E_SUBJECT_NOT_TRUSTED;
    return ERROR_SUCCESS;
}

// The certificate the signer information names (issuer and serial number),
// from the certificates of the verified message; it must be the certificate
// whose chain was verified.
LONG SignerCommonName(const TrustState& state, std::wstring& name) {
    CRYPT_PROVIDER_DATA* provider = state.Provider();
    CRYPT_PROVIDER_SGNR* signer = state.Signer();
    if (!provider || !provider->hMsg || !signer || !signer->psSigner || signer->csCertChain == 0)
        return TRUST_E_NOSIGNATURE;
    CertStoreOwner store;
    store.p = CertOpenStore(CERT_STORE_PROV_MSG, X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, 0, 0, provider->hMsg);
    if (!store.p) return (LONG)GetLastError();
    CERT_INFO wanted = {};
    wanted.Issuer = signer->psSigner->Issuer;
    wanted.SerialNumber = signer->psSigner->SerialNumber;
    CertContextOwner cert;
    cert.p = CertGetSubjectCertificateFromStore(store.p, X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, &wanted);
    if (!cert.p) return TRUST_E_NO_SIGNER_CERT;
    if (!CertCompareCertificate(X509_ASN_ENCODING, cert.p->pCertInfo, signer->pasCertChain[0].pCert->pCertInfo))
        return TRUST_E_NO_SIGNER_CERT;
    DWORD length = CertGetNameStringW(cert.p, CERT_NAME_ATTR_TYPE, 0, const_cast<char*>(szOID_COMMON_NAME), nullptr, 0);
    if (length <= 1) return CERT_E_CN_NO_MATCH;
    std::wstring text(length, L'\0');
    CertGetNameStringW(cert.p, CERT_NAME_ATTR_TYPE, 0, const_cast<char*>(szOID_COMMON_NAME), &text[0], length);
    text.resize(length - 1);
    name = text;
    return ERROR_SUCCESS;
}

vorello::unique_handle OpenForCheck(const wchar_t* path) {
    // No sharing for writes or deletes: the file stays what was checked.
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    return vorello::unique_handle(file == INVALID_HANDLE_VALUE ? nullptr : file);
}

}  // namespace

namespace vorello {

int VerifyEmbeddedSignature(const wchar_t* path) {
    if (!path) return 0;
    unique_handle file = OpenForCheck(path);
    if (!file) return 0;
    TrustState state(path, file.get());
    return VerifyState(state) == ERROR_SUCCESS ? 1 : 0;
}

int IsFileSignedByHalvern(const wchar_t* pwszSourceFile) {
    if (!pwszSourceFile) {
        WriteLog(1, 4, L"IsFileSignedByHalvern() failed, pwszSourceFile == NULL");
        return 0;
    }
    LONG error = ERROR_SUCCESS;
    unique_handle file = OpenForCheck(pwszSourceFile);
    if (!file) {
        error = (LONG)GetLastError();
    } else {
        TrustState state(pwszSourceFile, file.get());
        error = VerifyState(state);
        std::wstring name;
        if (error == ERROR_SUCCESS) error = SignerCommonName(state, name);
        if (error == ERROR_SUCCESS && _wcsicmp(name.c_str(), VC_SIGNER_NAME) != 0) error = CERT_E_CN_NO_MATCH;
    }
    if (error == ERROR_SUCCESS) return 1;
    SetLastError((DWORD)error);
    WriteLog(1, 4, L"IsFileSignedByHalvern() failed, 安装文件未签名，err = %u", (unsigned)GetLastError());
    return 0;
}

void GetVorelloMemInfo(DWORD processId, _PROCESS_MEMORY_INFO* info) {
    if (!info) return;
    info->PageFaultCount = 0;
    info->PeakWorkingSetSize = 0;
    info->WorkingSetSize = 0;
    WriteLog(1, 2, L"GetVorelloMemInfo(), Process ID: %u", (unsigned)processId);
    unique_handle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, processId));
    if (!process) return;
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof(counters);
    if (GetProcessMemoryInfo(process.get(), &counters, sizeof(counters))) {
        info->PageFaultCount = counters.PageFaultCount;
        info->PeakWorkingSetSize = (unsigned int)counters.PeakWorkingSetSize;
        info->WorkingSetSize = (unsigned int)counters.WorkingSetSize;
    } else {
        WriteLog(1, 4, L"GetVorelloMemInfo(), GetProcessMemoryInfo failed, err = %d", (int)GetLastError());
    }
}

}  // namespace vorello
