// security: our stand-in for Apple's keychain tool, over the keychain folder
// of ../support/Keychain.h.  It speaks the sub-commands and output forms the
// program parses:
//
//   security find-identity [-v] [-p codesigning|basic] [keychain]
//   security find-certificate [-a] [-c name] [-e email] [-m] [-p] [-Z] [keychain]
//   security import FILE [-k keychain] [-f format] [-x] [-A] [-T app]
//
// import reads the passphrase of a protected .p12 from the environment
// (SECURITY_IMPORT_PASSPHRASE) or from standard input, never from the command
// line: a passphrase there would be visible to every user of the machine.
#include "Keychain.h"
#include "ToolSupport.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509v3.h>

#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <string>
#include <vector>

using namespace tw::tools;

namespace {

// The last line tells users where a .p12 passphrase must come from, since -P is refused.
const char* const kUsage =
    "usage: security find-identity [-v] [-p policy] [keychain]\n"
    "       security find-certificate [-a] [-c name] [-e email] [-m] [-p] [-Z] [keychain]\n"
    "       security import file [-k keychain] [-f format] [-x] [-A] [-T app]\n"
    "Passphrases of .p12 files come from SECURITY_IMPORT_PASSPHRASE or standard input.\n";

// Every sub-command returns this status 2 for an option it does not recognize.
int Usage()
{
    std::cerr << kUsage;
    return 2;
}

// A certificate's name as one line: a line end inside it would make the
// listing's reader see a line the keychain does not hold.
std::string OneLine(const std::string& name)
{
    // Only bytes below 0x20 and DEL become '?'. Bytes of 0x80 and above are kept, so multibyte
    // UTF-8 names print unchanged.
    std::string text = name;
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    return text;
}

// An empty folder selects the default keychain path. The keychain's warnings are printed whether
// or not the load succeeded, and only the load result is returned.
bool OpenKeychain(const std::string& folder, Keychain& keychain)
{
    std::string error;
    bool ok = keychain.Load(folder.empty() ? Keychain::DefaultPath() : folder, error);
    if (!ok)
        std::cerr << "security: " << error << "\n";
    for (const std::string& warning : keychain.Warnings())
        std::cerr << "security: warning: " << warning << "\n";
    return ok;
}

// Any option other than -v, -p and -s, or an option missing its value, prints usage. The last
// plain argument names the keychain folder. Only the codesigning and basic policies are accepted,
// and an empty policy behaves like basic.
int FindIdentity(const std::vector<std::string>& args)
{
    bool validOnly = false;
    std::string policy;
    std::string folder;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "-v")
            validOnly = true;
        else if (a == "-p" && i + 1 < args.size())
            policy = args[++i];
        else if (a == "-s" && i + 1 < args.size())
            ++i; // a policy string (an SSL host name); nothing to do for code signing
        else if (!a.empty() && a[0] == '-')
            return Usage();
        else
            folder = a;
    }
    if (!policy.empty() && policy != "codesigning" && policy != "basic") {
        std::cerr << "security: policy \"" << policy << "\" is not known here\n";
        return 2;
    }
    Keychain keychain;
    if (!OpenKeychain(folder, keychain))
        return 1;

    time_t now = time(nullptr);
    std::vector<const KeychainCertificate*> matching, valid;
    // An identity whose key does not match its certificate is warned about and left out of both
    // lists. The codesigning policy also drops certificates that cannot sign code. Valid
    // identities are the matching ones with no time problem at the single moment now.
    for (const KeychainCertificate* item : keychain.Identities()) {
        if (!item->KeyMatches()) {
            std::cerr << "security: warning: " << item->file
                      << ": the private key does not belong to the certificate\n";
            continue;
        }
        if (policy == "codesigning" && !item->CanSignCode())
            continue;
        matching.push_back(item);
        if (item->TimeProblem(now).empty())
            valid.push_back(item);
    }

    // Entries are numbered from 1 and show the SHA-1 and the one-line name. Only the matching list
    // appends each time problem in parentheses.
    auto list = [&](const std::vector<const KeychainCertificate*>& items, bool reasons) {
        int n = 0;
        for (const KeychainCertificate* item : items) {
            std::cout << "  " << ++n << ") " << item->sha1 << " \"" << OneLine(item->name) << "\"";
            std::string problem = reasons ? item->TimeProblem(now) : "";
            if (!problem.empty())
                std::cout << " (" << problem << ")";
            std::cout << "\n";
        }
    };
    // With -v only the valid list and its count are printed. Otherwise the policy header and the
    // matching list come first: with two matching identities, one of them expired, that list shows
    // both plus "2 identities found", then "1 valid identities found" follows.
    if (!validOnly) {
        std::cout << "\nPolicy: " << (policy == "codesigning" ? "Code Signing" : "X.509 Basic") << "\n";
        std::cout << "  Matching identities\n";
        list(matching, true);
        std::cout << "     " << matching.size() << " identities found\n\n";
        std::cout << "  Valid identities only\n";
    }
    list(valid, false);
    std::cout << "     " << valid.size() << " valid identities found\n";
    return 0;
}

// X509_get1_email returns null when the certificate has no addresses, which yields an empty list.
// The strings are copied before the stack is freed.
std::vector<std::string> EmailAddresses(X509* cert)
{
    std::vector<std::string> result;
    STACK_OF(OPENSSL_STRING)* emails = X509_get1_email(cert);
    for (int i = 0; emails && i < sk_OPENSSL_STRING_num(emails); ++i)
        result.push_back(sk_OPENSSL_STRING_value(emails, i));
    X509_email_free(emails);
    return result;
}

// -c keeps certificates whose name contains the text as a substring, while -e needs an exact match
// among the certificate's addresses. Without -a only the first match in keychain order is printed.
// -Z and -m lines come before the PEM text or the attribute block.
int FindCertificate(const std::vector<std::string>& args)
{
    bool all = false, pem = false, hashes = false, showEmail = false;
    std::string name, email, folder;
    bool byName = false, byEmail = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "-a")
            all = true;
        else if (a == "-p")
            pem = true;
        else if (a == "-Z")
            hashes = true;
        else if (a == "-m")
            showEmail = true;
        else if (a == "-c" && i + 1 < args.size())
            name = args[++i], byName = true;
        else if (a == "-e" && i + 1 < args.size())
            email = args[++i], byEmail = true;
        else if (!a.empty() && a[0] == '-')
            return Usage();
        else
            folder = a;
    }
    Keychain keychain;
    if (!OpenKeychain(folder, keychain))
        return 1;

    int found = 0;
    for (const KeychainCertificate& item : keychain.Certificates()) {
        if (byName && item.name.find(name) == std::string::npos)
            continue;
        std::vector<std::string> emails = EmailAddresses(item.cert.get());
        if (byEmail && std::find(emails.begin(), emails.end(), email) == emails.end())
            continue;
        ++found;
        if (hashes) {
            std::cout << "SHA-256 hash: " << item.sha256 << "\n";
            std::cout << "SHA-1 hash: " << item.sha1 << "\n";
        }
        if (showEmail) {
            std::cout << "email addresses:";
            for (const std::string& e : emails)
                std::cout << " " << e;
            std::cout << "\n";
        }
        if (pem) {
            std::cout << item.Pem();
        } else {
            // The attribute block has fixed version and class lines and repeats the one-line name
            // as both alis and labl.
            std::cout << "keychain: \"" << keychain.Folder() << "\"\n"
                      << "version: 512\n"
                      << "class: 0x80001000 \n"
                      << "attributes:\n"
                      << "    \"alis\"<blob>=\"" << OneLine(item.name) << "\"\n"
                      << "    \"labl\"<blob>=\"" << OneLine(item.name) << "\"\n";
        }
        if (!all)
            break;
    }
    // Status 44 with the item-not-found message is returned whenever nothing matched, whichever
    // filters were given.
    if (found == 0) {
        std::cerr << "security: SecKeychainSearchCopyNext: The specified item could not be found in the keychain.\n";
        return 44;
    }
    return 0;
}

// One line from standard input without its line end; asks on the terminal
// with echo off when there is one.
std::string ReadPassphrase()
{
    // On a terminal the prompt goes to standard error and echo is switched off, then restored
    // after the line is read. Input that is not a terminal is read as is, and end of input yields
    // an empty passphrase.
    bool terminal = isatty(STDIN_FILENO);
    termios saved{};
    if (terminal) {
        std::cerr << "Passphrase: " << std::flush;
        tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~ECHO;
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string line;
    std::getline(std::cin, line);
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::cerr << "\n";
    }
    // Drops a carriage return left by CRLF input, which would otherwise become part of the
    // passphrase.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

// One certificate with its private key, or with a null key for chain certificates and certificates
// read without a matching key.
struct Imported
{
    std::shared_ptr<X509> cert;
    std::shared_ptr<EVP_PKEY> key;
};

// First tries the MAC with an empty and with an absent password to detect a file without a
// passphrase. Only then is the environment variable, or else standard input, consulted. The leaf
// certificate with its key is appended first, then each chain certificate without a key.
bool ReadPkcs12(const std::string& path, const std::string& bytes, std::vector<Imported>& out)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::unique_ptr<PKCS12, decltype(&PKCS12_free)> p12(
        d2i_PKCS12(nullptr, &p, static_cast<long>(bytes.size())), PKCS12_free);
    if (!p12) {
        std::cerr << "security: " << path << ": not a PKCS#12 file\n";
        return false;
    }
    std::string passphrase;
    // PKCS#12 treats an empty password and an absent one as different, so a file without a
    // passphrase may verify under either form.
    bool plain = PKCS12_verify_mac(p12.get(), "", 0) || PKCS12_verify_mac(p12.get(), nullptr, 0);
    if (!plain) {
        const char* fromEnv = getenv("SECURITY_IMPORT_PASSPHRASE");
        passphrase = fromEnv ? fromEnv : ReadPassphrase();
        if (!PKCS12_verify_mac(p12.get(), passphrase.c_str(), -1)) {
            ERR_clear_error();
            std::cerr << "security: SecKeychainItemImport: MAC verification failed during PKCS12 import (wrong password?)\n";
            return false;
        }
    }
    ERR_clear_error();
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    STACK_OF(X509)* chain = nullptr;
    const char* pass = plain ? "" : passphrase.c_str();
    // Parsing uses the same password form that passed the MAC check, retrying with null for a file
    // without a passphrase.
    bool parsed = PKCS12_parse(p12.get(), pass, &key, &cert, &chain) ||
                  (plain && PKCS12_parse(p12.get(), nullptr, &key, &cert, &chain));
    // The passphrase bytes are wiped right after parsing, whether or not it succeeded.
    OPENSSL_cleanse(passphrase.data(), passphrase.size());
    if (!parsed) {
        std::cerr << "security: " << path << ": cannot be read (" << OpenSSLErrors() << ")\n";
        return false;
    }
    // A key with no certificate has nothing to pair with, so it is freed here and not stored.
    if (cert)
        out.push_back({OwnX509(cert), OwnKey(key)});
    else
        EVP_PKEY_free(key);
    for (int i = 0; chain && i < sk_X509_num(chain); ++i)
        out.push_back({OwnX509(X509_dup(sk_X509_value(chain, i))), nullptr});
    sk_X509_pop_free(chain, X509_free);
    return true;
}

// Builds the stored file's contents: the certificate in PEM, then the private key as unencrypted
// PEM when present.
std::string ToPem(const Imported& item)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_X509(bio.get(), item.cert.get());
    if (item.key)
        PEM_write_bio_PrivateKey(bio.get(), item.key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, length);
}

// Exactly one file is accepted, and -P is refused outright. -f, -t and -T skip their values and -x
// and -A are ignored. Without -k the default keychain folder is used.
int Import(const std::vector<std::string>& args)
{
    std::string file, folder;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "-k" && i + 1 < args.size())
            folder = args[++i];
        else if ((a == "-f" || a == "-t" || a == "-T") && i + 1 < args.size())
            ++i; // format, type and allowed applications: the file itself says what it is
        else if (a == "-x" || a == "-A")
            continue;
        else if (a == "-P") {
            std::cerr << "security: a passphrase on the command line is not accepted: "
                         "set SECURITY_IMPORT_PASSPHRASE or give it on standard input\n";
            return 2;
        } else if (!a.empty() && a[0] == '-')
            return Usage();
        else if (file.empty())
            file = a;
        else
            return Usage();
    }
    if (file.empty())
        return Usage();
    if (folder.empty())
        folder = Keychain::DefaultPath();

    std::string bytes;
    if (!ReadFile(file, bytes)) {
        std::cerr << "security: " << file << ": cannot be read\n";
        return 1;
    }
    std::vector<Imported> items;
    auto endsWith = [&](const char* ext) {
        size_t n = strlen(ext);
        return file.size() > n && file.compare(file.size() - n, n, ext) == 0;
    };
    // Files containing PEM markers, or whose names end in .cer or .der, are read as certificates
    // plus an optional key. The key is attached only to certificates whose public key equals it.
    // Every other file is read as PKCS#12.
    if (bytes.find("-----BEGIN") != std::string::npos || endsWith(".cer") || endsWith(".der")) {
        std::vector<std::shared_ptr<X509>> certs = ParseCertificates(bytes);
        std::shared_ptr<EVP_PKEY> key = ParsePrivateKey(bytes);
        for (const auto& cert : certs) {
            bool owns = key && EVP_PKEY_eq(X509_get0_pubkey(cert.get()), key.get()) == 1;
            items.push_back({cert, owns ? key : nullptr});
        }
        if (items.empty()) {
            std::cerr << "security: " << file << ": holds no certificate\n";
            return 1;
        }
    } else if (!ReadPkcs12(file, bytes, items)) {
        return 1;
    }

    std::string error;
    // Missing parent folders and the keychain folder itself are created with mode 0700.
    if (!MakeDirectories(DirName(folder), 0700) ||
        (!IsDirectory(folder) && mkdir(folder.c_str(), 0700) != 0)) {
        std::cerr << "security: cannot create the keychain folder " << folder << "\n";
        return 1;
    }
    Keychain keychain;
    if (!keychain.Load(folder, error)) {
        std::cerr << "security: " << error << "\n";
        return 1;
    }

    int identities = 0, certificates = 0;
    // Each certificate is stored as its uppercase SHA-1 hex plus .pem. It counts as known when a
    // stored copy has a key or the incoming item lacks one, so importing its key later rewrites a
    // key-less copy. A known identity aborts the import, and files already written stay.
    for (const Imported& item : items) {
        std::string sha1 = HexUpper(CertificateDigest(item.cert.get(), EVP_sha1()));
        bool known = false;
        for (const KeychainCertificate& existing : keychain.Certificates())
            if (existing.sha1 == sha1 && (existing.key || !item.key))
                known = true;
        if (known) {
            if (item.key) {
                std::cerr << "security: SecKeychainItemImport: The specified item already exists in the keychain.\n";
                return 1;
            }
            continue;
        }
        std::string target = JoinPath(folder, sha1 + ".pem");
        // Files holding a private key are written 0600, and certificate-only files 0644.
        if (!WriteFileAtomically(target, ToPem(item), item.key ? 0600 : 0644)) {
            std::cerr << "security: cannot write " << target << "\n";
            return 1;
        }
        (item.key ? identities : certificates)++;
    }
    if (identities)
        std::cout << identities << (identities == 1 ? " identity" : " identities") << " imported.\n";
    if (certificates)
        std::cout << certificates << (certificates == 1 ? " certificate" : " certificates") << " imported.\n";
    // When every item was already present, the output is "0 certificates imported.".
    if (!identities && !certificates)
        std::cout << "0 certificates imported.\n";
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Legacy algorithms are enabled before any sub-command runs. The first argument selects the
    // sub-command, which receives the remaining arguments.
    EnableLegacyAlgorithms();
    if (argc < 2)
        return Usage();
    std::string command = argv[1];
    std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "find-identity")
        return FindIdentity(args);
    if (command == "find-certificate")
        return FindCertificate(args);
    if (command == "import")
        return Import(args);
    std::cerr << "security: unknown command \"" << command << "\"\n";
    return Usage();
}
