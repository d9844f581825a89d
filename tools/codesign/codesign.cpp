// codesign: our stand-in for Apple's code signer.  It signs an app bundle
// with an identity of the keychain folder (../support/Keychain.h) and checks
// such a signature:
//
//   codesign -f -s <sha1|name> [--entitlements FILE] [-i IDENTIFIER] BUNDLE
//   codesign --verify [--deep] [--strict] [--verbose] BUNDLE
//   codesign -d [-v...] [--entitlements :-] BUNDLE
//
// The signature is a folder "_CodeSignature" in the bundle, in a form of our
// own (Apple's lives inside the Mach-O executable, which our bundles do not
// have):
//   CodeResources    XML property list: "files" (path -> SHA-1) and "files2"
//                    (path -> {hash: SHA-1, hash2: SHA-256}, or {symlink:
//                    target}) for every file of the bundle outside
//                    _CodeSignature, plus Apple's default rules
//   Entitlements.plist  the entitlements the bundle was signed with (XML)
//   CodeDirectory    XML property list: Identifier, TeamIdentifier,
//                    Authority, CertificateSHA1, HashType "sha256",
//                    ExecutableName and the SHA-256 of the executable
//                    (ExecutableHash), of Info.plist (InfoPlistHash), of
//                    CodeResources (CodeResourcesHash) and of the
//                    entitlements (EntitlementsHash)
//   CodeSignature    a detached CMS signature (DER) of CodeDirectory made
//                    with the identity's key, SHA-256, the signer's
//                    certificate included: it verifies with
//                    `openssl cms -verify -binary -inform DER -in CodeSignature
//                     -content CodeDirectory -noverify`
// --verify recomputes every hash, checks the CMS signature (nothing may
// follow its DER) and that the signer is the certificate the code directory
// names, and refuses any other file in _CodeSignature.
#include "Keychain.h"
#include "ToolSupport.h"

#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/x509.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <set>
#include <string>
#include <vector>

using namespace tw::tools;

namespace {

// Name of the signature folder inside the bundle. SealFiles leaves it and everything under it out
// of the seal, and Verify lists it to refuse any file that is not one of the four it writes.
const char* const kSignatureFolder = "_CodeSignature";

// Filled by ParseOptions. When several modes are set, main picks verify first, then display, then
// signing. identity is the SHA-1 or name handed to FindSigningIdentity, and keychain falls back to
// Keychain::DefaultPath() when empty.
struct Options
{
    bool force = false;
    bool verify = false;
    bool display = false;
    int verbose = 0;
    std::string identity;
    std::string entitlements;
    std::string identifier;
    std::string keychain;
    std::vector<std::string> bundles;
};

// Exit status 2 marks a bad command line, apart from the 1 that a failed bundle gives.
int Usage()
{
    std::cerr << "Usage: codesign -s identity [-f] [--entitlements file] [-i identifier] path ...\n"
                 "       codesign --verify [--deep] [--strict] [-v] path ...\n"
                 "       codesign -d [-v] [--entitlements :-] path ...\n";
    return 2;
}

// Walks argv once, left to right. Options that take a value consume the next argument. An unknown
// option, or a value option given last, makes the whole parse fail and main prints the usage. Flag
// order matters for -v, see below.
bool ParseOptions(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes argv[i+1] and advances i so the loop does not see the value again. For "codesign
        // -s" alone, i + 1 equals argc and the parse fails.
        auto value = [&](std::string& into) {
            if (i + 1 >= argc)
                return false;
            into = argv[++i];
            return true;
        };
        if (a == "-s" || a == "--sign") {
            if (!value(o.identity))
                return false;
        } else if (a == "--entitlements") {
            if (!value(o.entitlements))
                return false;
        } else if (a == "-i" || a == "--identifier") {
            if (!value(o.identifier))
                return false;
        } else if (a == "--keychain") {
            if (!value(o.keychain))
                return false;
        } else if (a == "--force") {
            o.force = true;
        } else if (a == "--verify") {
            o.verify = true;
        } else if (a == "--display") {
            o.display = true;
        } else if (a.rfind("--verbose", 0) == 0) {
            // "--verbose" has nine characters, so index 10 is just past "--verbose=".
            // "--verbose=3" (size 11) sets 3 outright, while a bare "--verbose" adds one to the
            // count so far.
            o.verbose = a.size() > 10 ? atoi(a.c_str() + 10) : o.verbose + 1;
        } else if (a == "--deep" || a == "--strict" || a.rfind("--timestamp", 0) == 0 ||
                   a.rfind("--preserve-metadata", 0) == 0 || a.rfind("--generate-entitlement-der", 0) == 0) {
            // Our bundles hold no nested code and need no time stamp server.
        } else if (a.size() > 1 && a[0] == '-' && a[1] != '-') {
            // Grouped short flags: -f, -v (verify, or verbosity after -d), -d.
            for (size_t k = 1; k < a.size(); ++k) {
                // Each letter of a group like "-fv" is read on its own. Any letter other than f, d
                // or v fails the parse, so "-s" must stand alone, where the earlier branch takes
                // it with its value.
                char c = a[k];
                if (c == 'f')
                    o.force = true;
                else if (c == 'd')
                    o.display = true;
                else if (c == 'v') {
                    // The meaning of 'v' depends on what came before it, even in the same group.
                    // "-v" alone turns on verify, "-vv" turns on verify and then sets verbosity 1,
                    // and "-dv" displays with verbosity 1. "-v -d" sets both verify and display,
                    // and main then verifies.
                    if (o.display || o.verify || o.identity.size())
                        ++o.verbose;
                    else
                        o.verify = true;
                } else
                    return false;
            }
        } else if (a.size() > 1 && a[0] == '-') {
            // Unknown long options are refused rather than ignored.
            return false;
        } else {
            // Anything not starting with '-' is a bundle path, and so is a lone "-", whose size is
            // 1.
            o.bundles.push_back(a);
        }
    }
    // At least one bundle and one mode are needed. "codesign -f App.app" has no -s, so it gets the
    // usage message.
    return !o.bundles.empty() && (o.verify || o.display || !o.identity.empty());
}

// Strips trailing slashes but keeps a lone "/". "A.app//" becomes "A.app", so messages and
// JoinPath results carry one form of the path.
std::string Trimmed(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// Filled by OpenBundle from the bundle's Info.plist. executable is a bare name in the bundle root.
// identifier may still be empty here, and Sign checks it only after -i has had its say.
struct Bundle
{
    std::string path;
    PlistDictionary info;
    std::string executable; // its file name
    std::string identifier;
};

// Checks in order that the path is a directory, that Info.plist parses, and that
// CFBundleExecutable names a regular file. The first failure sets error and stops.
bool OpenBundle(const std::string& path, Bundle& bundle, std::string& error)
{
    bundle.path = Trimmed(path);
    if (!IsDirectory(bundle.path)) {
        error = bundle.path + ": No such file or directory";
        return false;
    }
    std::string reason;
    if (!ReadPlist(JoinPath(bundle.path, "Info.plist"), bundle.info, reason)) {
        error = bundle.path + ": bundle format unrecognized, invalid, or unsuitable (Info.plist: " +
                reason + ")";
        return false;
    }
    bundle.executable = StringValue(bundle.info, "CFBundleExecutable");
    bundle.identifier = StringValue(bundle.info, "CFBundleIdentifier");
    // A name with '/' is refused, so the executable always lies directly in the bundle root;
    // "bin/app" fails even if that file exists.
    if (bundle.executable.empty() || bundle.executable.find('/') != std::string::npos ||
        !IsRegularFile(JoinPath(bundle.path, bundle.executable))) {
        error = bundle.path + ": the main executable \"" + bundle.executable +
                "\" named by Info.plist is missing or not a regular file";
        return false;
    }
    return true;
}

// The sealed files: everything of the bundle outside _CodeSignature.
PlistDictionary SealFiles(const std::string& root, PlistDictionary& legacy)
{
    PlistDictionary files2;
    for (const TreeEntry& entry : ListTree(root)) {
        // Matches the folder itself or a path under it with its slash. A sibling such as
        // "_CodeSignatureX" is still sealed.
        if (entry.path == kSignatureFolder || entry.path.rfind(std::string(kSignatureFolder) + "/", 0) == 0)
            continue;
        std::string full = JoinPath(root, entry.path);
        PlistDictionary seal;
        // A symlink is sealed by its target text, not by what it points to, so a link to a missing
        // file still gets a seal.
        if (entry.isSymlink) {
            char target[4096];
            ssize_t n = readlink(full.c_str(), target, sizeof target);
            seal["symlink"] = std::string(target, n > 0 ? n : 0);
        } else {
            std::string sha1, sha256;
            if (!HashFile(full, sha1, sha256))
                continue; // unreadable: left out, so that verify reports it
            seal["hash"] = ToData(sha1);
            seal["hash2"] = ToData(sha256);
            // The "files" list holds only SHA-1 values of regular files. Symlinks appear only in
            // files2, which is the list Verify compares.
            legacy[entry.path] = ToData(sha1);
        }
        files2[entry.path] = seal;
    }
    return files2;
}

// Every path is included, and the signature folder is omitted with weight 2000. The rules are
// written for both "rules" and "rules2", but Verify here does not read them.
PlistDictionary DefaultRules()
{
    PlistDictionary rules;
    rules["^.*"] = true;
    PlistDictionary omit;
    omit["omit"] = true;
    omit["weight"] = 2000LL;
    rules["^_CodeSignature/"] = omit;
    return rules;
}

// Wraps HashFile and keeps only the SHA-256, dropping the SHA-1.
bool FileHash(const std::string& path, std::string& hash)
{
    std::string sha1;
    return HashFile(path, sha1, hash);
}

// Gives an empty string when the key is absent or holds something other than data, so callers need
// no separate presence test.
std::string DataValue(const PlistDictionary& dict, const std::string& key)
{
    auto it = dict.find(key);
    if (it == dict.end())
        return "";
    if (const PlistData* data = boost::any_cast<PlistData>(&it->second))
        return FromData(*data);
    return "";
}

// Makes a detached CMS signature over the exact directory bytes. CMS_PARTIAL keeps CMS_sign from
// finishing, so a signer with SHA-256 can be added before CMS_final reads the content. CMS_BINARY
// keeps the bytes untranslated, matching the flag CheckCms verifies with. Without CMS_NOCERTS, the
// signer's certificate goes into the output.
bool SignDirectory(const std::string& directory, const KeychainCertificate& identity,
                   std::string& signature, std::string& error)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> content(
        BIO_new_mem_buf(directory.data(), static_cast<int>(directory.size())), BIO_free);
    unsigned int flags = CMS_BINARY | CMS_DETACHED | CMS_PARTIAL;
    std::unique_ptr<CMS_ContentInfo, decltype(&CMS_ContentInfo_free)> cms(
        CMS_sign(nullptr, nullptr, nullptr, nullptr, flags), CMS_ContentInfo_free);
    if (!cms || !CMS_add1_signer(cms.get(), identity.cert.get(), identity.key.get(), EVP_sha256(), flags) ||
        !CMS_final(cms.get(), content.get(), nullptr, flags)) {
        error = "cannot sign: " + OpenSSLErrors();
        return false;
    }
    unsigned char* der = nullptr;
    // i2d allocates the DER buffer itself. It is copied into signature and then released with
    // OPENSSL_free.
    int length = i2d_CMS_ContentInfo(cms.get(), &der);
    if (length <= 0) {
        error = "cannot encode the signature: " + OpenSSLErrors();
        return false;
    }
    signature.assign(reinterpret_cast<char*>(der), length);
    OPENSSL_free(der);
    return true;
}

// Opens the bundle, settles the identifier, finds the identity, reads the entitlements, clears any
// old signature, seals the files, builds and signs the code directory, and only then writes the
// folder. Any failure returns 1 with a message on stderr.
int Sign(const Options& o, const std::string& path)
{
    Bundle bundle;
    std::string error;
    if (!OpenBundle(path, bundle, error)) {
        std::cerr << error << "\n";
        return 1;
    }
    // -i replaces the Info.plist identifier in the code directory. Verify compares the signed
    // identifier with CFBundleIdentifier, so a different -i value later shows up there as a
    // problem.
    if (!o.identifier.empty())
        bundle.identifier = o.identifier;
    if (bundle.identifier.empty()) {
        std::cerr << bundle.path << ": Info.plist has no CFBundleIdentifier\n";
        return 1;
    }

    Keychain keychain;
    if (!keychain.Load(o.keychain.empty() ? Keychain::DefaultPath() : o.keychain, error)) {
        std::cerr << "error: " << error << "\n";
        return 1;
    }
    for (const std::string& warning : keychain.Warnings())
        std::cerr << "warning: " << warning << "\n";
    const KeychainCertificate* identity = keychain.FindSigningIdentity(o.identity, time(nullptr), error);
    if (!identity) {
        std::cerr << error << "\n";
        return 1;
    }

    std::string entitlements;
    if (!o.entitlements.empty()) {
        std::string bytes;
        PlistDictionary parsed;
        std::string reason;
        if (!ReadFile(o.entitlements, bytes)) {
            std::cerr << o.entitlements << ": cannot read entitlement data\n";
            return 1;
        }
        if (!ReadPlistBytes(bytes, parsed, reason)) {
            std::cerr << o.entitlements << ": failed to parse entitlements: " << reason << "\n";
            return 1;
        }
        // Kept as XML; a binary file is converted.
        if (bytes.rfind("bplist", 0) == 0 && !PlistToXML(parsed, bytes, reason)) {
            std::cerr << o.entitlements << ": " << reason << "\n";
            return 1;
        }
        entitlements = bytes;
    }

    std::string folder = JoinPath(bundle.path, kSignatureFolder);
    // A regular file in the folder's place is removed too; otherwise MakeDirectories could not
    // create the folder.
    if (IsDirectory(folder) || IsRegularFile(folder)) {
        if (!o.force) {
            std::cerr << bundle.path << ": is already signed\n";
            return 1;
        }
        std::cerr << bundle.path << ": replacing existing signature\n";
        // The old folder must go before the new one is written. Leftover files from it would sit
        // beside the new ones, and Verify refuses anything extra there.
        if (!RemoveTree(folder)) {
            std::cerr << bundle.path << ": cannot remove the old signature\n";
            return 1;
        }
    }

    PlistDictionary legacy;
    PlistDictionary resources;
    // SealFiles fills legacy as it goes, so files2 must be computed before legacy is stored under
    // "files".
    resources["files2"] = SealFiles(bundle.path, legacy);
    resources["files"] = legacy;
    resources["rules"] = DefaultRules();
    resources["rules2"] = DefaultRules();
    std::string resourcesBytes;
    if (!PlistToXML(resources, resourcesBytes, error)) {
        std::cerr << bundle.path << ": " << error << "\n";
        return 1;
    }

    std::string executableHash, infoHash;
    if (!FileHash(JoinPath(bundle.path, bundle.executable), executableHash) ||
        !FileHash(JoinPath(bundle.path, "Info.plist"), infoHash)) {
        std::cerr << bundle.path << ": cannot read the executable or Info.plist\n";
        return 1;
    }
    PlistDictionary directory;
    directory["Format"] = std::string("Tomewright code directory");
    directory["Version"] = 1LL;
    directory["Identifier"] = bundle.identifier;
    directory["TeamIdentifier"] = identity->TeamIdentifier();
    directory["Authority"] = identity->name;
    directory["CertificateSHA1"] = identity->sha1;
    directory["HashType"] = std::string("sha256");
    directory["ExecutableName"] = bundle.executable;
    directory["ExecutableHash"] = ToData(executableHash);
    directory["InfoPlistHash"] = ToData(infoHash);
    // Hashes the very bytes written as CodeResources below. Verify hashes the file on disk, so the
    // list must not be serialised a second time.
    directory["CodeResourcesHash"] = ToData(Sha256(resourcesBytes));
    // The key is present only when entitlements were given. Verify uses its presence to decide
    // whether an Entitlements.plist may exist.
    if (!entitlements.empty())
        directory["EntitlementsHash"] = ToData(Sha256(entitlements));
    char now[32];
    time_t t = time(nullptr);
    // UTC in ISO 8601 form with a trailing Z: 20 characters, which fit the 32-byte buffer.
    strftime(now, sizeof now, "%Y-%m-%dT%H:%M:%SZ", gmtime(&t));
    directory["SigningTime"] = std::string(now);
    std::string directoryBytes, signature;
    // The directory is serialised once. These same bytes are signed and then written, since the
    // CMS signature covers bytes, not the parsed dictionary.
    if (!PlistToXML(directory, directoryBytes, error) ||
        !SignDirectory(directoryBytes, *identity, signature, error)) {
        std::cerr << bundle.path << ": " << error << "\n";
        return 1;
    }

    // Stops at the first write that fails. Entitlements.plist is written only when entitlements
    // were given.
    if (!MakeDirectories(folder, 0755) ||
        !WriteFileAtomically(JoinPath(folder, "CodeResources"), resourcesBytes) ||
        (!entitlements.empty() &&
         !WriteFileAtomically(JoinPath(folder, "Entitlements.plist"), entitlements)) ||
        !WriteFileAtomically(JoinPath(folder, "CodeDirectory"), directoryBytes) ||
        !WriteFileAtomically(JoinPath(folder, "CodeSignature"), signature)) {
        std::cerr << bundle.path << ": cannot write the signature\n";
        return 1;
    }
    return 0;
}

// Filled by ReadSignature. directoryBytes stays raw because CheckCms verifies those exact bytes
// against the CMS signature.
struct Signature
{
    Bundle bundle;
    PlistDictionary directory;
    std::string directoryBytes;
    std::string entitlements;
};

// An unreadable CodeDirectory is reported as "not signed at all". A CodeDirectory that is present
// but does not parse is reported as an invalid signature.
bool ReadSignature(const std::string& path, Signature& s, std::string& error)
{
    if (!OpenBundle(path, s.bundle, error))
        return false;
    std::string folder = JoinPath(s.bundle.path, kSignatureFolder);
    if (!ReadFile(JoinPath(folder, "CodeDirectory"), s.directoryBytes)) {
        error = s.bundle.path + ": code object is not signed at all";
        return false;
    }
    std::string reason;
    if (!ReadPlistBytes(s.directoryBytes, s.directory, reason)) {
        error = s.bundle.path + ": invalid signature (the code directory cannot be read: " + reason + ")";
        return false;
    }
    // The result is ignored on purpose: without the file, entitlements stays empty. Verify decides
    // from the directory's EntitlementsHash whether the file had to be there.
    ReadFile(JoinPath(folder, "Entitlements.plist"), s.entitlements);
    return true;
}

bool CheckCms(const Signature& s, std::string& error)
{
    std::string signature;
    std::string folder = JoinPath(s.bundle.path, kSignatureFolder);
    if (!ReadFile(JoinPath(folder, "CodeSignature"), signature)) {
        error = "the CMS signature is missing";
        return false;
    }
    // d2i moves p past the bytes it consumed. For 1500 DER bytes followed by 4 appended ones, p
    // stops 4 short of the end and the check below refuses it.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(signature.data());
    std::unique_ptr<CMS_ContentInfo, decltype(&CMS_ContentInfo_free)> cms(
        d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(signature.size())), CMS_ContentInfo_free);
    if (!cms) {
        error = "the CMS signature cannot be read";
        return false;
    }
    // The DER names its own length; anything behind it was put there later.
    if (p != reinterpret_cast<const unsigned char*>(signature.data()) + signature.size()) {
        error = "the CMS signature has bytes after its end";
        return false;
    }
    std::unique_ptr<BIO, decltype(&BIO_free)> content(
        BIO_new_mem_buf(s.directoryBytes.data(), static_cast<int>(s.directoryBytes.size())), BIO_free);
    // The chain of trust is Apple's business; here the signature itself and
    // the signer that the code directory names are checked.
    if (CMS_verify(cms.get(), nullptr, nullptr, content.get(), nullptr,
                   CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY) != 1) {
        error = "the CMS signature does not match the code directory (" + OpenSSLErrors() + ")";
        return false;
    }
    // The stack's certificates belong to cms, so only the stack itself is freed below.
    STACK_OF(X509)* signers = CMS_get0_signers(cms.get());
    bool named = false;
    // Exactly one signer is required. Its SHA-1 in upper-case hex is compared as a plain string
    // with CertificateSHA1, so a value stored in any other case never matches.
    if (signers && sk_X509_num(signers) == 1) {
        std::string sha1 = HexUpper(CertificateDigest(sk_X509_value(signers, 0), EVP_sha1()));
        named = sha1 == StringValue(s.directory, "CertificateSHA1");
    }
    sk_X509_free(signers);
    if (!named) {
        error = "the signer is not the certificate the code directory names";
        return false;
    }
    return true;
}

// CheckCms comes first, and a failure there ends the check at once. After that, every problem is
// collected and they are printed together, so one run names all changed files. Returns 0 only when
// the list stays empty.
int Verify(const Options& o, const std::string& path)
{
    Signature s;
    std::string error;
    if (!ReadSignature(path, s, error)) {
        std::cerr << error << "\n";
        return 1;
    }
    const std::string& root = s.bundle.path;
    std::string folder = JoinPath(root, kSignatureFolder);
    if (!CheckCms(s, error)) {
        std::cerr << root << ": invalid signature (code or signature have been modified): " << error << "\n";
        return 1;
    }

    std::vector<std::string> problems;
    // A file that cannot be hashed counts as missing. A hash that differs from the signed one
    // counts as modified.
    auto check = [&](const std::string& file, const std::string& key, const char* what) {
        std::string hash;
        if (!FileHash(file, hash))
            problems.push_back(std::string(what) + " missing: " + file);
        else if (hash != DataValue(s.directory, key))
            problems.push_back(std::string(what) + " modified: " + file);
    };
    // ExecutableName and Identifier are compared with the bundle's current Info.plist. Info.plist
    // itself is also checked by hash.
    if (StringValue(s.directory, "ExecutableName") != s.bundle.executable)
        problems.push_back("the main executable is not the one that was signed");
    check(JoinPath(root, s.bundle.executable), "ExecutableHash", "main executable");
    check(JoinPath(root, "Info.plist"), "InfoPlistHash", "Info.plist");
    // CodeResources is hashed against the signed directory before it is parsed below, so the file
    // list compared next is itself covered by the signature.
    check(JoinPath(folder, "CodeResources"), "CodeResourcesHash", "sealed resource list");
    if (StringValue(s.directory, "Identifier") != s.bundle.identifier)
        problems.push_back("the identifier \"" + s.bundle.identifier + "\" is not the signed one \"" +
                           StringValue(s.directory, "Identifier") + "\"");
    bool hasEntitlements = s.directory.count("EntitlementsHash") > 0;
    if (hasEntitlements)
        check(JoinPath(folder, "Entitlements.plist"), "EntitlementsHash", "entitlements");
    else if (IsRegularFile(JoinPath(folder, "Entitlements.plist")))
        problems.push_back("entitlements added: " + JoinPath(folder, "Entitlements.plist"));
    // The resource list leaves the signature folder out, so the signature
    // answers for it: nothing else may stand there.
    for (const TreeEntry& entry : ListTree(folder)) {
        // Only these four names may stand in the folder. A symlink is refused even under one of
        // them, and any nested path such as "x/y" also counts as added.
        static const std::set<std::string> kSigned = {"CodeResources", "CodeDirectory", "CodeSignature",
                                                      "Entitlements.plist"};
        if (!kSigned.count(entry.path) || entry.isSymlink)
            problems.push_back("file added: " + JoinPath(folder, entry.path));
    }

    PlistDictionary resources;
    std::string reason;
    // Only files2 is compared. An entry matches when its hash, hash2 and symlink target all agree,
    // so a file replaced by a symlink counts as modified.
    if (ReadPlist(JoinPath(folder, "CodeResources"), resources, reason)) {
        PlistDictionary sealed;
        auto it = resources.find("files2");
        if (it != resources.end())
            if (const PlistDictionary* files = boost::any_cast<PlistDictionary>(&it->second))
                sealed = *files;
        PlistDictionary ignored;
        // The tree is sealed again as it is now. SealFiles leaves out files it cannot read, so
        // such a file is reported as missing here.
        PlistDictionary now = SealFiles(root, ignored);
        for (const auto& [name, seal] : sealed) {
            auto found = now.find(name);
            if (found == now.end()) {
                problems.push_back("file missing: " + JoinPath(root, name));
                continue;
            }
            const PlistDictionary* was = boost::any_cast<PlistDictionary>(&seal);
            const PlistDictionary* is = boost::any_cast<PlistDictionary>(&found->second);
            bool same = was && is && DataValue(*was, "hash2") == DataValue(*is, "hash2") &&
                        DataValue(*was, "hash") == DataValue(*is, "hash") &&
                        StringValue(*was, "symlink") == StringValue(*is, "symlink");
            if (!same)
                problems.push_back("file modified: " + JoinPath(root, name));
        }
        for (const auto& entry : now)
            if (!sealed.count(entry.first))
                problems.push_back("file added: " + JoinPath(root, entry.first));
    } else {
        problems.push_back("sealed resource list unreadable: " + reason);
    }

    if (!problems.empty()) {
        std::cerr << root << ": a sealed resource is missing or invalid\n";
        for (const std::string& p : problems)
            std::cerr << p << "\n";
        return 1;
    }
    // These lines appear only on success and only with -v.
    if (o.verbose) {
        std::cerr << root << ": valid on disk\n";
        std::cerr << root << ": satisfies its Designated Requirement\n";
    }
    return 0;
}

// Reads the signature but does not check it; use --verify for that. The fields come from the code
// directory, except Executable, which comes from the current Info.plist.
int Display(const Options& o, const std::string& path)
{
    Signature s;
    std::string error;
    if (!ReadSignature(path, s, error)) {
        std::cerr << error << "\n";
        return 1;
    }
    const std::string& root = s.bundle.path;
    std::cerr << "Executable=" << JoinPath(root, s.bundle.executable) << "\n";
    std::cerr << "Identifier=" << StringValue(s.directory, "Identifier") << "\n";
    std::cerr << "Format=app bundle\n";
    if (o.verbose) {
        std::cerr << "CodeDirectory v=1 size=" << s.directoryBytes.size()
                  << " flags=0x0(none) hashes=sha256\n";
        std::cerr << "Authority=" << StringValue(s.directory, "Authority") << "\n";
        std::cerr << "Signed Time=" << StringValue(s.directory, "SigningTime") << "\n";
    }
    std::cerr << "TeamIdentifier=" << StringValue(s.directory, "TeamIdentifier") << "\n";
    if (!o.entitlements.empty()) {
        // A leading colon is dropped, so ":-" sends the entitlements to stdout and ":file" writes
        // them to file. Without entitlements the output is empty.
        std::string target = o.entitlements[0] == ':' ? o.entitlements.substr(1) : o.entitlements;
        if (target == "-")
            std::cout << s.entitlements;
        else if (!WriteFileAtomically(target, s.entitlements)) {
            std::cerr << target << ": cannot be written\n";
            return 1;
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    EnableLegacyAlgorithms();
    Options o;
    if (!ParseOptions(argc, argv, o))
        return Usage();
    int status = 0;
    for (const std::string& bundle : o.bundles) {
        // Every bundle is handled even after one fails. status keeps the last nonzero result: with
        // three bundles where only the second fails, main returns 1.
        int result = o.verify ? Verify(o, bundle) : o.display ? Display(o, bundle) : Sign(o, bundle);
        if (result != 0)
            status = result;
    }
    return status;
}
