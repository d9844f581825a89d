/*
 * Checks the signature of an Android package signed as a JAR. Every entry of the ZIP is read once.
 * Ordinary entries are hashed with SHA-256, and the files directly in META-INF are kept in memory.
 * Three checks follow in order: the manifest lists each entry with the same digest, the signature
 * file's digest covers the whole manifest, and the PKCS#7 block signs the signature file.
 * ParseSections reads both text files, and Base64 and Sha256 give digests as the text those files
 * hold. The result is true or false with a reason, plus an optional SHA-1 fingerprint of the
 * signer.
 */
#include "AndroidSignatureCheck.h"

#include <wx/wfstream.h>
#include <wx/zipstrm.h>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// 64u << 20 is 64 MiB. The limit applies to each signature file and is checked before each chunk
// is appended. Ordinary entries are hashed chunk by chunk and never kept.
constexpr size_t kMaxSignatureFile = 64u << 20; // manifest, signature file, block

// One section's attributes by name. A repeated name keeps its last value, and the map does not
// keep the file's order.
struct Section
{
    std::map<std::string, std::string> attributes;
};

// A manifest or signature file: sections separated by empty lines, each a
// list of "Name: value" lines, long values continued on lines that start
// with one blank.
std::vector<Section> ParseSections(const std::string& text)
{
    // A line ends at CR, LF or CRLF, and the CRLF pair counts as one end, so "a\r\nb" gives "a"
    // and "b" with no empty line between them.
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(line);
            line.clear();
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            line += c;
        }
    }
    if (!line.empty())
        lines.push_back(line);

    // Starts with the main section, so the result is never empty. A run of empty lines opens only
    // one new section. For example, "Manifest-Version: 1.0", "", "Name: a", "SHA-256-Digest: x"
    // gives two sections: the main one and one for a.
    std::vector<Section> sections(1);
    std::string last;
    for (const std::string& l : lines) {
        if (l.empty()) {
            if (!sections.back().attributes.empty())
                sections.emplace_back();
            last.clear();
            continue;
        }
        // A continuation line adds its text, without the leading blank, to the attribute read
        // last. A blank-led line before any attribute, or right after an empty line, is read as an
        // ordinary line instead.
        if (l[0] == ' ' && !last.empty()) {
            sections.back().attributes[last] += l.substr(1);
            continue;
        }
        // Lines without ": " are skipped. The name ends at the first ": ", so "Name: a: b" has the
        // value "a: b".
        const size_t colon = l.find(": ");
        if (colon == std::string::npos)
            continue;
        last = l.substr(0, colon);
        sections.back().attributes[last] = l.substr(colon + 2);
    }
    // Drops the section opened by trailing empty lines but always keeps the first one, even when
    // it is empty.
    if (sections.size() > 1 && sections.back().attributes.empty())
        sections.pop_back();
    return sections;
}

std::string Base64(const unsigned char* data, size_t size)
{
    // Four characters for each started group of 3 bytes, plus one for the NUL that EVP_EncodeBlock
    // writes. A 32-byte SHA-256 digest needs 44 + 1 = 45, and the result is cut back to the 44 the
    // call returns.
    std::string out(4 * ((size + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&out[0]), data, int(size));
    out.resize(size_t(n));
    return out;
}

class Sha256
{
public:
    Sha256() : ctx(EVP_MD_CTX_new()) { EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr); }
    ~Sha256() { EVP_MD_CTX_free(ctx); }
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void Add(const void* data, size_t size) { EVP_DigestUpdate(ctx, data, size); }
    // Finishes the context, so each Sha256 takes one run of Add calls and then gives its digest
    // once.
    std::string Base64Digest()
    {
        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        EVP_DigestFinal_ex(ctx, md, &size);
        return Base64(md, size);
    }

private:
    EVP_MD_CTX* ctx;
};

std::string Base64Sha256(const std::string& bytes)
{
    Sha256 sha;
    sha.Add(bytes.data(), bytes.size());
    return sha.Base64Digest();
}

// Changes ASCII letters only, the same under any C locale.
std::string Upper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return s;
}

bool EndsWith(const std::string& s, const char* tail)
{
    const std::string t(tail);
    return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

// Files of the signature itself, which the manifest does not list.
bool IsSignatureFile(const std::string& name)
{
    // 9 is the length of "META-INF/". Only files directly in that folder count, in any case:
    // "META-INF/cert.rsa" does, "META-INF/x/CERT.RSA" does not.
    if (name.rfind("META-INF/", 0) != 0 || name.find('/', 9) != std::string::npos)
        return false;
    const std::string file = Upper(name.substr(9));
    return file == "MANIFEST.MF" || EndsWith(file, ".SF") || EndsWith(file, ".RSA") ||
           EndsWith(file, ".DSA") || EndsWith(file, ".EC") || file.rfind("SIG-", 0) == 0;
}

// Verifies the PKCS#7 block over the signature file: one signer, SHA-256
// with RSA, a signature that holds.  The certificate is self-signed, as
// Android expects: its chain is not checked.
bool VerifyBlock(const std::string& block, const std::string& signatureFile, wxString* signerSha1,
                 wxString& why)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> in(BIO_new_mem_buf(block.data(), int(block.size())),
                                                 &BIO_free);
    std::unique_ptr<PKCS7, decltype(&PKCS7_free)> p7(d2i_PKCS7_bio(in.get(), nullptr), &PKCS7_free);
    if (!p7 || !PKCS7_type_is_signed(p7.get())) {
        why = "the signature block is not a PKCS#7 signature";
        return false;
    }
    STACK_OF(PKCS7_SIGNER_INFO)* infos = PKCS7_get_signer_info(p7.get());
    if (!infos || sk_PKCS7_SIGNER_INFO_num(infos) != 1) {
        why = "the signature block does not have exactly one signer";
        return false;
    }
    PKCS7_SIGNER_INFO* info = sk_PKCS7_SIGNER_INFO_value(infos, 0);
    X509_ALGOR* digest = nullptr;
    X509_ALGOR* encryption = nullptr;
    PKCS7_SIGNER_INFO_get0_algs(info, nullptr, &digest, &encryption);
    const int digestNid = digest ? OBJ_obj2nid(digest->algorithm) : NID_undef;
    const int encryptionNid = encryption ? OBJ_obj2nid(encryption->algorithm) : NID_undef;
    // The digest must be SHA-256. The signer's algorithm may be named by either RSA identifier.
    if (digestNid != NID_sha256 ||
        (encryptionNid != NID_rsaEncryption && encryptionNid != NID_sha256WithRSAEncryption)) {
        why = wxString::Format("the signature is %s with %s, not SHA-256 with RSA",
                               OBJ_nid2sn(digestNid), OBJ_nid2sn(encryptionNid));
        return false;
    }

    std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), &X509_STORE_free);
    std::unique_ptr<BIO, decltype(&BIO_free)> content(
        BIO_new_mem_buf(signatureFile.data(), int(signatureFile.size())), &BIO_free);
    // The signature file is the detached content. The empty store and PKCS7_NOVERIFY skip the
    // certificate checks, and PKCS7_BINARY digests its bytes as they are, without text conversion.
    if (PKCS7_verify(p7.get(), nullptr, store.get(), content.get(), nullptr,
                     PKCS7_NOVERIFY | PKCS7_BINARY) != 1) {
        why = "the signature does not match the signature file";
        return false;
    }

    // The fingerprint is the SHA-1 of the signer's certificate in upper-case hex pairs joined by
    // colons, such as "AB:01:…". It is left as it was when the signer cannot be found or hashed.
    if (signerSha1) {
        STACK_OF(X509)* signers = PKCS7_get0_signers(p7.get(), nullptr, 0);
        if (signers && sk_X509_num(signers) == 1) {
            unsigned char md[EVP_MAX_MD_SIZE];
            unsigned int size = 0;
            if (X509_digest(sk_X509_value(signers, 0), EVP_sha1(), md, &size) == 1) {
                wxString text;
                for (unsigned int i = 0; i < size; ++i)
                    text += wxString::Format(i ? ":%02X" : "%02X", md[i]);
                *signerSha1 = text;
            }
        }
        // Frees only the stack. The get0 call leaves the certificates owned by the PKCS7 object.
        sk_X509_free(signers);
    }
    return true;
}

} // namespace

bool Android_VerifyJarSignature(const wxString& package, wxString* signerSha1, wxString* whyOut)
{
    wxString why;
    // Every failure returns through here. whyOut and signerSha1 may each be null.
    auto fail = [&](const wxString& reason) {
        if (whyOut)
            *whyOut = reason;
        return false;
    };

    wxFFileInputStream file(package, "rb");
    if (!file.IsOk())
        return fail("the package cannot be read");
    wxZipInputStream zip(file, wxConvUTF8);
    if (!zip.IsOk())
        return fail("the package is no ZIP archive");

    std::map<std::string, std::string> digests; // entry -> Base64 SHA-256
    std::map<std::string, std::string> signatureFiles;
    std::vector<char> buffer(1 << 16);
    for (std::unique_ptr<wxZipEntry> entry(zip.GetNextEntry()); entry;
         entry.reset(zip.GetNextEntry())) {
        if (entry->IsDir())
            continue;
        const std::string name = entry->GetInternalName().utf8_string();
        const bool signature = IsSignatureFile(name);
        // A second entry with a name already read would leave only one copy in the maps, so it
        // fails at once.
        if (digests.count(name) || signatureFiles.count(name))
            return fail("the package holds " + wxString::FromUTF8(name) + " twice");
        Sha256 sha;
        std::string kept;
        // Reads until the entry's end. A failed read, or one that returns nothing before the end,
        // is a damaged entry and also ends the loop.
        for (;;) {
            zip.Read(buffer.data(), buffer.size());
            const size_t got = zip.LastRead();
            sha.Add(buffer.data(), got);
            if (signature) {
                if (kept.size() + got > kMaxSignatureFile)
                    return fail("a signature file is too large");
                kept.append(buffer.data(), got);
            }
            if (zip.Eof())
                break;
            if (!zip.IsOk() || got == 0)
                return fail("the package is damaged at " + wxString::FromUTF8(name));
        }
        if (signature)
            signatureFiles[name] = kept;
        else
            digests[name] = sha.Base64Digest();
    }

    // Needs the manifest and exactly one file ending in .SF, in any case. Its block has the same
    // base name with .RSA or .rsa; when both exist, .rsa is taken, as it is checked last.
    const auto manifest = signatureFiles.find("META-INF/MANIFEST.MF");
    if (manifest == signatureFiles.end())
        return fail("the package is not signed (no META-INF/MANIFEST.MF)");
    std::string sfName, blockName;
    for (const auto& f : signatureFiles) {
        const std::string upper = Upper(f.first);
        if (EndsWith(upper, ".SF")) {
            if (!sfName.empty())
                return fail("the package carries more than one signature");
            sfName = f.first;
        }
    }
    if (sfName.empty())
        return fail("the package is not signed (no signature file)");
    // sfName ends in three characters ".SF" of some case, so "META-INF/CERT.SF" leaves the base
    // "META-INF/CERT".
    const std::string base = sfName.substr(0, sfName.size() - 3);
    for (const char* ext : {".RSA", ".rsa"})
        if (signatureFiles.count(base + ext))
            blockName = base + ext;
    if (blockName.empty())
        return fail("the signature file has no RSA signature block");

    // Every entry is listed in the manifest with the digest it has.
    std::map<std::string, std::string> listed;
    const std::vector<Section> sections = ParseSections(manifest->second);
    // Section 0 is the main section and names no entry. A later section without Name is ignored.
    for (size_t i = 1; i < sections.size(); ++i) {
        const auto& attributes = sections[i].attributes;
        const auto nameIt = attributes.find("Name");
        const auto digestIt = attributes.find("SHA-256-Digest");
        if (nameIt == attributes.end())
            continue;
        if (digestIt == attributes.end())
            return fail("the manifest has no SHA-256 digest for " + wxString::FromUTF8(nameIt->second));
        listed[nameIt->second] = digestIt->second;
    }
    // The check runs both ways. Each ordinary entry must be listed with the same Base64 text, and
    // each listed name must be an ordinary entry. So an added, changed or removed file fails, and
    // the signature files themselves need no listing.
    for (const auto& entry : digests) {
        const auto it = listed.find(entry.first);
        if (it == listed.end())
            return fail("the entry " + wxString::FromUTF8(entry.first) + " is not signed");
        if (it->second != entry.second)
            return fail("the entry " + wxString::FromUTF8(entry.first) + " was changed after signing");
    }
    for (const auto& name : listed)
        if (!digests.count(name.first))
            return fail("the signed entry " + wxString::FromUTF8(name.first) + " is missing");

    // The signature file covers the manifest.
    const std::vector<Section> sf = ParseSections(signatureFiles[sfName]);
    // front() is the main section, which ParseSections always returns. The digest covers the
    // manifest's bytes exactly as read from the package.
    const auto whole = sf.front().attributes.find("SHA-256-Digest-Manifest");
    if (whole == sf.front().attributes.end())
        return fail("the signature file has no SHA-256 digest of the manifest");
    if (whole->second != Base64Sha256(manifest->second))
        return fail("the manifest was changed after signing");

    // The signature is checked only after every digest has matched, and signerSha1 is written only
    // once the signature holds.
    if (!VerifyBlock(signatureFiles[blockName], signatureFiles[sfName], signerSha1, why))
        return fail(why);
    return true;
}
