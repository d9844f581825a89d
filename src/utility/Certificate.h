// The keychain's distribution signing identities ("iPhone Distribution: ..."),
// read once through `security` and `openssl` and kept for the whole run.
#pragma once

#include <wx/string.h>

#include <vector>

// One signing identity.
class CertificateItem
{
public:
    CertificateItem() = default;
    CertificateItem(const CertificateItem&) = default;
    CertificateItem& operator=(const CertificateItem&) = default;
    ~CertificateItem() = default;

    int index = 0;   // position among the listed identities, from 0
    wxString name;   // "iPhone Distribution: ...", as security prints it
    wxString sha1;   // 40 hex digits: what the code signer's -s receives
    wxString pem;    // base64 body of the certificate, line ends kept; empty when unreadable
    wxString label;  // name + " " + expiry date ("%b %d, %Y"); name alone when unknown
};

class Certificate
{
public:
    // The process-wide list, read on the first call (blocks on the tools).
    static Certificate* Get();

    // Reads the keychain now: Load() then Verify().  The program uses the
    // one instance of Get(); tests build their own against their keychain.
    Certificate();

    int GetCount();
    // Copies entry index into item; an index out of range leaves item alone.
    void GetItem(int index, CertificateItem& item);
    // The first entry whose field equals the argument exactly (whole text,
    // case-sensitive) is copied into item; false leaves item alone.
    bool FindItemBySha1(const wxString& sha1, CertificateItem& item);
    bool FindItemByName(const wxString& name, CertificateItem& item);
    bool FindItemBy509(const wxString& pem, CertificateItem& item);

    // The steps of the constructor.
    void Load();
    void Verify();
    // Writes pem (its line ends removed: the argument changes) as a PEM file
    // in the temporary root and has openssl print it as text.
    bool ExtractPemInfo(wxString& pem, wxString& text);
    // The "Not After : " date of a certificate text, up to "GMT".
    bool ExtractPemValidity(const wxString& text, wxString& date);

private:
    std::vector<CertificateItem> items;
};
