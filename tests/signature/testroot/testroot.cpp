// Adds the signature fixtures' test root to the trusted roots of the machine
// (here: the test prefix), or takes it away again. A process caches the root
// store on first use, so this runs as a program of its own before the tests.
//   vc-test-root add|remove     (the root is ..\sigfixtures\root.der)
#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <string>
#include <vector>

#include "handles.h"

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) return 2;
    wchar_t exe[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring path(exe);
    path.erase(path.rfind(L'\\'));
    path = path.substr(0, path.rfind(L'\\')) + L"\\sigfixtures\\root.der";
    std::vector<unsigned char> der;
    DWORD got = 0;
    {
        vorello::unique_handle f(
            CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        if (!f) {
            std::printf("no %ls\n", path.c_str());
            return 3;
        }
        der.resize(GetFileSize(f.get(), nullptr));
        ReadFile(f.get(), der.data(), (DWORD)der.size(), &got, nullptr);
    }
    HCERTSTORE root = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
    if (!root) return 4;
    int rc = 0;
    if (wcscmp(argv[1], L"add") == 0) {
        rc = CertAddEncodedCertificateToStore(root, X509_ASN_ENCODING, der.data(), got, CERT_STORE_ADD_REPLACE_EXISTING,
                                              nullptr)
                 ? 0
                 : 5;
    } else if (wcscmp(argv[1], L"remove") == 0) {
        PCCERT_CONTEXT wanted = CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), got);
        PCCERT_CONTEXT found =
            wanted ? CertFindCertificateInStore(root, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, wanted, nullptr)
                   : nullptr;
        if (found) CertDeleteCertificateFromStore(found);
        if (wanted) CertFreeCertificateContext(wanted);
    } else {
        rc = 2;
    }
    CertCloseStore(root, 0);
    std::printf("%ls %ls: %d\n", argv[1], path.c_str(), rc);
    return rc;
}
